/*
 * Follows photons by Monte Carlo through air above a plane of soil and gives the dose on detector
 * rings at a fixed height, or the energy left in the two media. The three public computations
 * share one path: MakeMedia and CommonSetup prepare the data, RunAll spreads the histories over
 * threads, and RunHistory follows one source photon with all its banked descendants. Setup.source
 * decides how a photon starts and what its collisions add to. Beam runs tally by cells of angle
 * from the beam; FoldBeamResponse divides by the share of beams in a cell and adds the
 * first-collision quadrature. One GridPosition is used for air and soil alike, which rests on
 * MakeMedia's check that their energy grids agree.
 */
#include "tools/lbrf/transport/ground_beam.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "model/constants.h"
#include "model/response_grids.h"
#include "tools/lbrf/physics/klein_nishina.h"
#include "tools/lbrf/transport/line_beam.h"
#include "tools/lbrf/transport/photon_steps.h"
#include "tools/lbrf/transport/ring_estimator.h"
#include "transport/random.h"

namespace doril::lbrf {

namespace {

constexpr int kBeamRingSamples = 4;  // points on each ring per collision, for the phi cells
constexpr double kLowElevationFrom = 0.1 * kPi / 180.0;  // rad
// The other half of the beams follows the natural density. The log-uniform half puts as many beams
// between 0.1 and 1 degree as between 1 and 10, where the natural density would put few.
constexpr double kLowElevationShare = 0.5;

// Beam tallies from the second collision on, Silo from the first, and Balance records deposited
// energy in place of ring scores.
enum class Source { Beam, Silo, Balance };

// StartPhoton fills this by position, so a change in the order of the fields must be made there as
// well.
struct Photon {
  double x, y, z;  // cm, z above the ground
  double u, v, w;
  double energy;
  double weight;
  double pairProbability;
  // Collisions so far; 0 marks a source photon before its first flight.
  int order;
  // Set for a photon that has its collision behind it and still needs its channel drawn:
  // RunHistory then skips the flight, the scoring and the window.
  bool atCollision;
  // Kept beside z because a photon at z = 0 exactly may belong to either medium.
  bool inSoil;
};

// Interaction data of both media on the same energy grid; air once per
// scoring quantity (the attenuation of every copy is the same).
struct Media {
  // The front copy serves for the transport; the others differ from it in the response they score.
  // There must be at least one.
  std::vector<AirPhysics> air;
  AirPhysics soil;
};

// The lower node of an energy interval and the fraction of the way to the next node.
struct GridPosition {
  int i;
  double t;
};

// A position of 3.25 gives node 3 and fraction 0.25. Energies outside the grid are held at its
// ends, and the upper end is returned as the last interval with t = 1, so that readers may take
// node i + 1 without a check.
GridPosition PositionOf(const AirPhysics& physics, double e) {
  const double position = (std::log(e) - physics.lnEnergyMin) * physics.inverseStep;
  const int last = static_cast<int>(physics.points.size()) - 1;
  if (position <= 0.0) {
    return {0, 0.0};
  }
  if (position >= last) {
    return {last - 1, 1.0};
  }
  const int i = static_cast<int>(position);
  return {i, position - i};
}

double MuAt(const AirPhysics& physics, GridPosition g) {
  const AirPoint& p = physics.points[g.i];
  return p.muTotal + g.t * (physics.points[g.i + 1].muTotal - p.muTotal);
}

double ResponseAt(const AirPhysics& physics, GridPosition g) {
  const AirPoint& p = physics.points[g.i];
  return p.response + g.t * (physics.points[g.i + 1].response - p.response);
}

// Read-only during the run and shared by the threads. What differs between the kinds of source is
// set by the public functions after CommonSetup; the defaults of one cell and one ring sample are
// the ones the silo runs with.
struct Setup {
  Source source = Source::Beam;
  double energy = 1.0;
  int quantities = 1;
  double sourceZ = 200.0, detectorZ = 100.0;                 // cm
  // The slant is the distance from the source to the ring, the radius its distance from the
  // vertical axis.
  std::vector<double> ringRadius, ringNeighbourhood, slant;  // cm, per distance
  int ringSamples = 1;
  int cells = 1;
  // Cell c holds the angles from cellFrom to cellTo (as cosines).
  std::vector<double> cellCosFrom, cellCosTo;
  double cosHalfAngle = 0.0;          // silo
  double startU = 0.0, startW = 1.0;  // balance
  // Per centimetre; the window's target weight is exp(-importanceRate * distance from the source).
  double importanceRate = 0.0;
  double beamLengthCm = 0.0;
  double uniformShare = 0.0;
  // Annihilation photons share one energy, so their attenuation and response are looked up once
  // for the whole run.
  double annihilationMuAir = 0.0, annihilationMuSoil = 0.0;
  std::vector<double> annihilationResponse;  // per quantity
};

// Sums of the history totals and of their squares. The unit of the statistics is the history,
// because collisions and split photons of the same history are correlated.
struct Tallies {
  std::vector<double> sum, sumSquares;
  double air = 0, airSquares = 0, soil = 0, soilSquares = 0, cutoff = 0;
  std::int64_t collisions = 0;
};

// Next-event estimate from a collision at p to every ring, at ringSamples
// points per ring (stratified; ring_estimator.h); each point's score goes to
// the phi cell of its direction from the source relative to the beam
// (cosElevation, sinElevation of the beam, which lies in the x-z plane).
void ScoreCollision(const Setup& setup, const Media& media, double cutoff, const Photon& p,
                    const AirPoint& here, double cosElevation, double sinElevation,
                    JumpedStreamRandom& random, double* score) {
  const double k = p.energy / kElectronRestEnergyCodata;
  const double inverseTotal = 1.0 / KleinNishinaTotal(k);
  // The scattering density is one in the cosine alone; dividing by 2 pi spreads it evenly over the
  // azimuth.
  const double incoherentWeight = p.weight * here.incoherentFraction / (2.0 * kPi);
  // Two annihilation photons leave isotropically, which is 2 / (4 pi) = 1 / (2 pi) per steradian.
  const double pairWeight = p.weight * here.pairFraction / (2.0 * kPi);
  const RingOrigin origin = RingOriginOf(p.x, p.y);
  const std::size_t nd = setup.ringRadius.size();
  const int samples = setup.ringSamples;
  const double dz = setup.detectorZ - p.z;
  const double dz2 = dz * dz;
  const double heightDrop = setup.detectorZ - setup.sourceZ;
  double pairAttenuation = 0.0;
  for (std::size_t j = 0; j < nd; ++j) {
    const double radius = setup.ringRadius[j];
    const RingSpan span = RingSpanOf(origin, radius, dz2);
    const double geometry = RingGeometryFactor(span, setup.ringNeighbourhood[j]) / samples;
    for (int s = 0; s < samples; ++s) {
      // With 4 samples the second one draws from 0.25 to 0.5, so the points are spread over the
      // whole span at each collision.
      const double uniform = (s + NextRandom(random)) / samples;
      const RingPoint point = RingPointFor(origin, span, radius, uniform);
      const double px = point.x, py = point.y;
      const double dx = px - p.x, dy = py - p.y;
      const double r = std::sqrt(dx * dx + dy * dy + dz2);
      const double mu = (p.u * dx + p.v * dy + p.w * dz) / r;
      // The Compton energy for the angle that leads to the ring point: 1 MeV scattered through 90
      // degrees has k = 1.957 and arrives with 1 / 2.957 = 0.338 MeV.
      const double scattered = p.energy / (1.0 + k * (1.0 - mu));
      int cell = 0;
      if (setup.cells > 1) {
        // The scalar product of the beam direction and the unit vector from the source to the ring
        // point. The y component drops out because the beam has none.
        const double cosPhi = (px * cosElevation + heightDrop * sinElevation) / setup.slant[j];
        // Cells ascend in angle and so descend in cosine. The search moves on while the point's
        // angle lies beyond the far edge of the cell.
        while (cell < setup.cells && cosPhi < setup.cellCosTo[cell]) {
          ++cell;
        }
        if (cell == setup.cells || cosPhi > setup.cellCosFrom[cell]) {
          continue;  // between two cells
        }
      }
      // Scores are laid out as [quantity][cell][distance], the order in which the public functions
      // read them back.
      double* out = score + static_cast<std::size_t>(cell) * nd + j;
      const std::size_t quantityStride = static_cast<std::size_t>(setup.cells) * nd;
      // The cut-off applies to the scattered photon. The annihilation term below does not depend
      // on that energy and is added separately.
      if (scattered >= cutoff) {
        const GridPosition g = PositionOf(media.air.front(), scattered);
        // The detectors lie above the ground, so the path crosses soil just when the collision
        // lies below it.
        const double muSoil = p.z < 0.0 ? MuAt(media.soil, g) : 0.0;
        const double attenuation = std::exp(
            -OpticalDepthToDetector(p.z, setup.detectorZ, r, MuAt(media.air.front(), g), muSoil));
        const double common =
            geometry * incoherentWeight * KleinNishinaDensity(k, mu, inverseTotal) * attenuation;
        // The quantities differ in the response alone; they share the geometry, the attenuation
        // and the random points, so one set of histories serves them all.
        for (int q = 0; q < setup.quantities; ++q) {
          out[q * quantityStride] += common * ResponseAt(media.air[q], g);
        }
      }
      if (pairWeight > 0.0) {
        pairAttenuation = std::exp(-OpticalDepthToDetector(
            p.z, setup.detectorZ, r, setup.annihilationMuAir, setup.annihilationMuSoil));
        for (int q = 0; q < setup.quantities; ++q) {
          out[q * quantityStride] +=
              geometry * pairWeight * setup.annihilationResponse[q] * pairAttenuation;
        }
      }
    }
  }
}

// Density of the beam elevation drawn (a mixture of the natural cos e of
// the upper hemisphere and a log-uniform density above kLowElevationFrom),
// relative to the natural one: the history's starting weight is its inverse.
double ElevationWeight(double elevation) {
  // At 1 degree the log-uniform density is 1 / (0.01745 * ln 900) = 8.42, and the weight is 1.00 /
  // (0.5 + 4.21) = 0.21. Below 0.1 degree just the natural half contributes and the weight is 2,
  // its largest value, so rare directions cannot bring in large weights.
  const double natural = std::cos(elevation);
  const double logRange = std::log(0.5 * kPi / kLowElevationFrom);
  const double low = elevation >= kLowElevationFrom ? 1.0 / (elevation * logRange) : 0.0;
  return natural / ((1.0 - kLowElevationShare) * natural + kLowElevationShare * low);
}

// The source photon of a history: a beam direction upward (its elevation
// drawn from the mixture ElevationWeight weighs back; cosElevation and
// sinElevation are set), a direction in the silo's cone, or the balance's
// fixed beam.
Photon StartPhoton(const Setup& setup, JumpedStreamRandom& random, double& cosElevation,
                   double& sinElevation) {
  // The photon starts on the axis pointing straight up. The y component of its direction stays 0
  // for all three sources, which ScoreCollision relies on for the beam.
  Photon start{0, 0, setup.sourceZ, 0, 0, 1, setup.energy, 1.0, 0.0, 0, false, false};
  if (setup.source == Source::Beam) {
    double elevation;
    if (NextRandom(random) < kLowElevationShare) {
      // Uniform in the logarithm of the elevation: a random number of 0.5 gives 0.1 * sqrt(900) =
      // 3 degrees.
      elevation = kLowElevationFrom *
                  std::exp(NextRandom(random) * std::log(0.5 * kPi / kLowElevationFrom));
    } else {
      // The density cos e makes sin e uniform, as for directions spread evenly over the upper
      // hemisphere.
      elevation = std::asin(NextRandom(random));
    }
    cosElevation = std::cos(elevation);
    sinElevation = std::sin(elevation);
    start.u = cosElevation;
    start.w = sinElevation;
    start.weight = ElevationWeight(elevation);
  } else if (setup.source == Source::Silo) {
    // Isotropic in the cone; its azimuth is immaterial for rings about the axis.
    start.w = 1.0 - NextRandom(random) * (1.0 - setup.cosHalfAngle);
    start.u = std::sqrt(std::max(0.0, 1.0 - start.w * start.w));
  } else {
    // The caller's u and w must form a unit vector, since flights are projected on them as they
    // stand.
    start.u = setup.startU;
    start.w = setup.startW;
    start.inSoil = start.z < 0.0;
  }
  return start;
}

// The length of the photon's next flight (cm), across the ground plane when
// it gets there (p.inSoil tells where it ends). The first collision of an
// upward source photon (all in the air) comes from the mixture of the natural
// and a uniform density.
double DrawGroundFlight(const Setup& setup, const Media& media, Photon& p,
                        JumpedStreamRandom& random) {
  const AirPhysics& from = p.inSoil ? media.soil : media.air.front();
  const double muHere = MuAt(from, PositionOf(from, p.energy));
  // Such a photon cannot reach the ground, so one attenuation coefficient holds for its whole
  // path. The weight is passed along because the ratio of the natural density to the mixture goes
  // into it.
  if (p.order == 0 && setup.uniformShare > 0.0 && !p.inSoil && p.w >= 0.0) {
    return MixedFirstFlight(muHere, setup.beamLengthCm, setup.uniformShare, p.weight, random);
  }
  const GridPosition g = PositionOf(media.air.front(), p.energy);
  // Minus the logarithm of a uniform number is an exponentially distributed optical depth of mean
  // 1. TraceFlight turns it into a length in one or both media.
  const FlightEnd end = TraceFlight(p.inSoil, p.z, p.w, -std::log(NextRandom(random)),
                                    MuAt(media.air.front(), g), MuAt(media.soil, g));
  p.inSoil = end.inSoil;
  return end.length;
}

// The energy given to the medium at a collision of p, where `here` holds:
// Klein-Nishina transfer, photoelectric absorption and pair production less
// 2 mc^2.
double CollisionDeposit(const Photon& p, const AirPoint& here) {
  // The three fractions sum to 1. The expected deposit over the channels is taken instead of that
  // of a drawn channel, which lowers the scatter. For pair production at 2 MeV it is 2 - 1.022 =
  // 0.978 MeV, the rest leaving with the annihilation photons.
  const double photoelectric = 1.0 - here.incoherentFraction - here.pairFraction;
  return p.weight * (photoelectric * p.energy +
                     here.incoherentFraction * p.energy * MeanTransferFraction(p.energy) +
                     here.pairFraction * std::max(0.0, p.energy - 2.0 * kElectronRestEnergyCodata));
}

// One history runs until the bank is empty. At a collision the order matters: tally with the
// incoming weight, reduce the weight by the absorbed part, apply the window, then draw the
// channel. The bank and score buffers belong to the thread and are cleared here, so their memory
// is reused between histories.
void RunHistory(const Setup& setup, const Media& media, const BeamSettings& settings,
                JumpedStreamRandom& random, std::vector<Photon>& bank, std::vector<double>& score,
                Tallies& tallies) {
  const double cutoff = settings.cutoffEnergy;
  std::fill(score.begin(), score.end(), 0.0);
  double cosElevation = 1.0, sinElevation = 0.0;
  const Photon start = StartPhoton(setup, random, cosElevation, sinElevation);
  double depositAir = 0.0, depositSoil = 0.0;
  bank.clear();
  bank.push_back(start);
  while (!bank.empty()) {
    Photon p = bank.back();
    bank.pop_back();
    for (;;) {
      if (!p.atCollision) {
        const double flight = DrawGroundFlight(setup, media, p, random);
        p.x += flight * p.u;
        p.y += flight * p.v;
        // Rounding could leave a photon that crossed the plane slightly on the wrong side of it.
        // The bounds keep z in agreement with inSoil, on which the choice of medium and the
        // distance to the plane depend.
        p.z = p.inSoil ? std::min(0.0, p.z + flight * p.w) : std::max(0.0, p.z + flight * p.w);
        ++p.order;
        ++tallies.collisions;
        const AirPhysics& medium = p.inSoil ? media.soil : media.air.front();
        const AirPoint here = LookUp(medium, p.energy);
        // A beam's first collision is left out here because the quadrature supplies it; scoring it
        // as well would count it twice. The silo has no such quadrature and scores from the first
        // collision.
        if (setup.source == Source::Balance) {
          (p.inSoil ? depositSoil : depositAir) += CollisionDeposit(p, here);
        } else if (p.order > 1 || setup.source == Source::Silo) {
          ScoreCollision(setup, media, cutoff, p, here, cosElevation, sinElevation, random,
                         score.data());
        }
        // Photoelectric absorption takes weight away instead of ending the photon. With fractions
        // 0.90 incoherent and 0.06 pair the weight falls to 0.96, and the pair channel is then
        // drawn with 0.06 / 0.96 = 0.0625, the probability given survival.
        const double survival = here.incoherentFraction + here.pairFraction;
        p.weight *= survival;
        p.pairProbability = here.pairFraction / survival;
        const double radius =
            std::sqrt(p.x * p.x + p.y * p.y + (p.z - setup.sourceZ) * (p.z - setup.sourceZ));
        const double target = std::exp(-setup.importanceRate * radius);
        // A false result ends this photon, and the next one is taken from the bank.
        if (!ApplyWeightWindow(p, target, random, bank)) {
          break;
        }
      }
      // Cleared before the channel is drawn, so that the following pass of the loop starts with a
      // flight.
      p.atCollision = false;
      if (!DrawCollisionChannel(p, random, bank, cutoff, tallies.cutoff)) {
        break;
      }
    }
  }
  // Squares are taken of the finished history totals, once the bank is empty; squaring single
  // contributions would understate the uncertainty.
  for (std::size_t i = 0; i < score.size(); ++i) {
    tallies.sum[i] += score[i];
    tallies.sumSquares[i] += score[i] * score[i];
  }
  tallies.air += depositAir;
  tallies.airSquares += depositAir * depositAir;
  tallies.soil += depositSoil;
  tallies.soilSquares += depositSoil * depositSoil;
}

// At least one kind is needed, as the front copy of the air physics carries the transport.
Media MakeMedia(const AirTable& air, const AirTable& soil, const BeamSettings& settings,
                const GroundSettings& ground, const std::vector<ResponseKind>& kinds) {
  Media media;
  for (ResponseKind kind : kinds) {
    media.air.push_back(MakeAirPhysics(air, settings.density, kind));
  }
  // Without the ground the lower half-space is air as well.
  media.soil = ground.ground ? MakeAirPhysics(soil, ground.soilDensity, ResponseKind::AbsorbedDose)
                             : media.air.front();
  // Positions found on the air grid are used directly in the soil table. Tables of different size
  // or range would give wrong coefficients, or an index out of range, without any other sign.
  if (media.soil.points.size() != media.air.front().points.size() ||
      media.soil.lnEnergyMin != media.air.front().lnEnergyMin ||
      media.soil.lnEnergyMax != media.air.front().lnEnergyMax) {
    throw std::runtime_error("the soil table must span the energies of the air table");
  }
  return media;
}

// Sets what the three sources have in common; the caller still has to add the source kind, the
// rings and, where the mixed first flight is used, the beam length.
Setup CommonSetup(const Media& media, const BeamSettings& settings, const GroundSettings& ground,
                  int quantities, double energy) {
  Setup setup;
  setup.energy = energy;
  setup.quantities = quantities;
  setup.sourceZ = kCentimetresPerMetre * ground.sourceHeightM;
  setup.detectorZ = kCentimetresPerMetre * ground.detectorHeightM;
  if (setup.sourceZ <= 0.0 || setup.detectorZ <= 0.0) {
    throw std::runtime_error("the source and the detectors must lie above the ground");
  }
  const GridPosition g = PositionOf(media.air.front(), kElectronRestEnergyCodata);
  setup.annihilationMuAir = MuAt(media.air.front(), g);
  setup.annihilationMuSoil = MuAt(media.soil, g);
  for (const AirPhysics& physics : media.air) {
    setup.annihilationResponse.push_back(ResponseAt(physics, g));
  }
  // The rate uses the attenuation at the source energy and stays the same as the photon loses
  // energy. The window depends on the distance from the source alone.
  setup.importanceRate = settings.importanceFactor * LookUp(media.air.front(), energy).muTotal;
  setup.uniformShare = settings.uniformShare;
  return setup;
}

// Runs `histories` of each setup on the threads; tallies[thread][setup].
std::vector<std::vector<Tallies>> RunAll(const std::vector<Setup>& setups,
                                         const std::vector<std::int64_t>& histories,
                                         const Media& media, const BeamSettings& settings,
                                         std::atomic<std::int64_t>* historiesDone,
                                         std::vector<double>* seconds) {
  const int threads = std::max(1, settings.threads);
  // A thread writes to its own row, so the tallies need no locks; the callers add the rows up
  // afterwards.
  std::vector<std::vector<Tallies>> tallies(threads, std::vector<Tallies>(setups.size()));
  auto worker = [&](int t) {
    // The stream is seeded once per thread and runs on from setup to setup. The results therefore
    // depend on the number of threads and on the order of the setups as well as on the seed.
    JumpedStreamRandom random = SeedJumpedStream(settings.seed, t);
    std::vector<Photon> bank;
    bank.reserve(kBankCapacity);
    std::vector<double> score;
    for (std::size_t p = 0; p < setups.size(); ++p) {
      const std::size_t n = static_cast<std::size_t>(setups[p].quantities) * setups[p].cells *
                            setups[p].ringRadius.size();
      Tallies& mine = tallies[t][p];
      mine.sum.assign(n, 0.0);
      mine.sumSquares.assign(n, 0.0);
      score.assign(n, 0.0);
      const double wallTime = RunHistories(ShareOf(histories[p], threads, t), historiesDone, [&] {
        RunHistory(setups[p], media, settings, random, bank, score, mine);
      });
      // One thread alone reports its time, which keeps the shared vector free of concurrent
      // writes.
      if (t == 0 && seconds != nullptr) {
        (*seconds)[p] = wallTime;
      }
    }
  };
  RunOnThreads(threads, worker);
  return tallies;
}

}  // namespace

// A straight path meets the plane at most once, so two pieces are enough. From z = 100 cm with w =
// -0.5 the plane is 200 cm away; with 0.0001 per cm in air and 0.1 in soil, an optical depth of
// 0.05 spends 0.02 in the air and 0.03 / 0.1 = 0.3 cm in the soil, a length of 200.3 cm.
// Horizontal flights and those leading away from the plane stay in their medium.
FlightEnd TraceFlight(bool inSoil, double z, double w, double opticalDepth, double muAir,
                      double muSoil) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  const double toPlane = inSoil ? (w > 0.0 ? -z / w : kNever) : (w < 0.0 ? z / -w : kNever);
  const double muHere = inSoil ? muSoil : muAir, muThere = inSoil ? muAir : muSoil;
  if (toPlane == kNever || opticalDepth <= muHere * toPlane) {
    return {opticalDepth / muHere, inSoil};
  }
  return {toPlane + (opticalDepth - muHere * toPlane) / muThere, !inSoil};
}

// The set merges the two angle lists, drops duplicates and sorts. MakeAngleCells and the cell
// search in ScoreCollision depend on the ascending order.
std::vector<double> GroundAngleCells() {
  std::set<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());
  angles.insert(lbrfHighAngles.begin(), lbrfHighAngles.end());
  return {angles.begin(), angles.end()};
}

// The result is the fraction of the upward hemisphere's solid angle, found by the midpoint rule,
// whose points avoid the zero of sin(phi) at 0 and 180 degrees. For a level detector it reduces to
// (cos from - cos to) / 2: from 60 to 90 degrees, 0.25. The depression is positive when the
// detector lies below the source.
double UpwardShareInAngle(double depressionRad, double fromDeg, double toDeg) {
  // For the angle phi to the direction d, the beam azimuths about d that
  // point upward are those with cos(psi) > tan(depression) / tan(phi).
  constexpr int kSteps = 400;
  if (toDeg <= fromDeg) {
    return 0.0;
  }
  const double a = fromDeg * kPi / 180.0, b = toDeg * kPi / 180.0;
  const double h = (b - a) / kSteps, tanDepression = std::tan(depressionRad);
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    const double phi = a + (i + 0.5) * h;
    // A value held at 1 means that no azimuth points upward, as for angles below the depression;
    // one held at -1 means that all of them do.
    const double c = std::clamp(tanDepression * std::cos(phi) / std::sin(phi), -1.0, 1.0);
    sum += std::sin(phi) * std::acos(c) / kPi;
  }
  return sum * h;
}

namespace {

// The phi cells of the beam responses. Each cell is centred on its angle and
// reaches half the nearer gap to a neighbour (or to 0 or 180 degrees) on
// either side, so that its mean is that of its angle up to the curvature of
// the response.
struct AngleCells {
  std::vector<double> anglesDeg, fromDeg, toDeg;
  std::vector<double> levelShares;  // of every cell, for a level detector
};

AngleCells MakeAngleCells() {
  AngleCells cells;
  const std::vector<double> cellAngles = GroundAngleCells();
  cells.anglesDeg = cellAngles;
  std::vector<double>& fromDeg = cells.fromDeg;
  std::vector<double>& toDeg = cells.toDeg;
  for (std::size_t i = 0; i < cellAngles.size(); ++i) {
    // For angles 1, 3 and 7 the cell of 3 has gaps 2 and 4 and runs from 2 to 4. At the ends the
    // distance to 0 or 180 is doubled, so the halving lets the cell of 1 reach from 0 to 2. Where
    // gaps are unequal, a strip between neighbouring cells may belong to neither, and points there
    // are not scored.
    const double below = i > 0 ? cellAngles[i] - cellAngles[i - 1] : 2.0 * cellAngles[i];
    const double above = i + 1 < cellAngles.size() ? cellAngles[i + 1] - cellAngles[i]
                                                   : 2.0 * (180.0 - cellAngles[i]);
    const double half = 0.5 * std::min(below, above);
    fromDeg.push_back(cellAngles[i] - half);
    toDeg.push_back(cellAngles[i] + half);
  }
  for (std::size_t c = 0; c < cellAngles.size(); ++c) {
    cells.levelShares.push_back(UpwardShareInAngle(0.0, fromDeg[c], toDeg[c]));
  }
  return cells;
}

// The setup of one beam problem, and the share of the upward beam directions
// in each cell at each distance ([cell * nd + distance]).
Setup MakeBeamSetup(const BeamProblem& problem, const Media& media, const BeamSettings& settings,
                    const GroundSettings& ground, int quantities, const AngleCells& cells,
                    std::vector<double>& share) {
  const std::vector<double>& fromDeg = cells.fromDeg;
  const std::vector<double>& toDeg = cells.toDeg;
  Setup setup = CommonSetup(media, settings, ground, quantities, problem.energy);
  setup.source = Source::Beam;
  const double drop = setup.sourceZ - setup.detectorZ;
  for (double distance : problem.distancesM) {
    // Distances of a beam problem are measured along the slant from the source, unlike the silo's,
    // which are horizontal. With a drop of 1 m a slant of 100 m gives a ring radius of 99.995 m.
    const double slant = kCentimetresPerMetre * distance;
    // At or below the drop there is no ring of positive radius at the detector height.
    if (slant <= std::abs(drop)) {
      throw std::runtime_error("a distance over the ground is shorter than the height drop");
    }
    setup.slant.push_back(slant);
    setup.ringRadius.push_back(std::sqrt(slant * slant - drop * drop));
    setup.ringNeighbourhood.push_back(settings.ringNeighbourhood * slant);
  }
  setup.ringSamples = kBeamRingSamples;
  setup.cells = static_cast<int>(cells.anglesDeg.size());
  for (int c = 0; c < setup.cells; ++c) {
    setup.cellCosFrom.push_back(std::cos(fromDeg[c] * kPi / 180.0));
    setup.cellCosTo.push_back(std::cos(toDeg[c] * kPi / 180.0));
  }
  const std::size_t nd = problem.distancesM.size();
  share.assign(setup.cells * nd, 0.0);
  for (int c = 0; c < setup.cells; ++c) {
    for (std::size_t j = 0; j < nd; ++j) {
      share[c * nd + j] =
          UpwardShareInAngle(std::asin(drop / setup.slant[j]), fromDeg[c], toDeg[c]);
    }
  }
  // 100 cm per metre times 1.1, so that first collisions are also drawn a little beyond the
  // farthest ring. The problem must have at least one distance.
  setup.beamLengthCm =
      110.0 * *std::max_element(problem.distancesM.begin(), problem.distancesM.end());
  return setup;
}

// The first-collision quadrature at every ring and angle, for each quantity:
// [quantity][problem][angle * nd + distance].
std::vector<std::vector<std::vector<double>>> FirstCollisionQuadratures(
    const Media& media, const std::vector<BeamProblem>& problems, const BeamSettings& settings,
    int quantities) {
  std::vector<std::vector<std::vector<double>>> first(
      quantities, std::vector<std::vector<double>>(problems.size()));
  const int threads = std::max(1, settings.threads);
  // All storage is sized before the threads start, so the workers write to separate elements and
  // nothing is reallocated under them.
  for (int q = 0; q < quantities; ++q) {
    for (std::size_t p = 0; p < problems.size(); ++p) {
      first[q][p].assign(problems[p].anglesDeg.size() * problems[p].distancesM.size(), 0.0);
    }
  }
  auto worker = [&](int t) {
    std::size_t item = 0;
    for (int q = 0; q < quantities; ++q) {
      for (std::size_t p = 0; p < problems.size(); ++p) {
        const std::size_t nd = problems[p].distancesM.size();
        for (std::size_t i = 0; i < first[q][p].size(); ++i, ++item) {
          // Every thread counts through the same sequence of items and computes its own: of 4
          // threads, thread 1 takes items 1, 5, 9 and so on. Neighbouring angles and distances are
          // thus shared out evenly.
          if (static_cast<int>(item % threads) != t) {
            continue;
          }
          // Air physics is enough here, since the first collision of an upward beam lies in the
          // air.
          first[q][p][i] =
              FirstCollisionDose(media.air[q], problems[p].energy, problems[p].anglesDeg[i / nd],
                                 problems[p].distancesM[i % nd], settings.cutoffEnergy);
        }
      }
    }
  };
  RunOnThreads(threads, worker);
  return first;
}

// One quantity's response of one problem: the quadrature plus, per angle and
// distance, the Monte Carlo mean over the beam directions of its cell (the
// tally divided by the cell's share of them).
BeamResponse FoldBeamResponse(const std::vector<std::vector<Tallies>>& tallies, std::size_t p,
                              int q, const BeamProblem& problem, const Setup& setup,
                              const AngleCells& cells, const std::vector<double>& share,
                              const std::vector<double>& firstCollision) {
  const std::vector<double>& cellAngles = cells.anglesDeg;
  const std::vector<double>& levelShares = cells.levelShares;
  const std::size_t nd = problem.distancesM.size();
  // At least 1, so that a problem without histories does not divide by zero.
  const std::int64_t n = std::max<std::int64_t>(1, problem.histories);
  BeamResponse r;
  std::vector<double> mean(setup.cells * nd, 0.0), sigma(setup.cells * nd, 0.0);
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const std::size_t index = q * mean.size() + i;
    double sum = 0.0, sumSquares = 0.0;
    for (const std::vector<Tallies>& thread : tallies) {
      sum += thread[p].sum[index];
      sumSquares += thread[p].sumSquares[index];
    }
    MeanAndSigma(sum, sumSquares, n, mean[i], sigma[i]);
  }
  for (std::size_t a = 0; a < problem.anglesDeg.size(); ++a) {
    // The angles are compared exactly, so a problem must take its angles from GroundAngleCells; a
    // rounded copy is refused.
    const int cell = static_cast<int>(
        std::find(cellAngles.begin(), cellAngles.end(), problem.anglesDeg[a]) - cellAngles.begin());
    if (cell == setup.cells) {
      throw std::runtime_error("angle not on the cells of the ground response");
    }
    for (std::size_t j = 0; j < nd; ++j) {
      // Angles below the detectors' depression are reached by no upward
      // beam: the nearest cell of larger angle that upward beams reach
      // over at least a tenth of it gives the Monte Carlo part.
      int c = cell;
      // The level detector's share serves as the measure of a full cell. If upward beams fill less
      // than a tenth of the cell, the few histories in it would give a poor mean, so the search
      // moves to larger angles and stops at the last cell.
      while (c + 1 < setup.cells && share[c * nd + j] < 0.1 * levelShares[c]) {
        ++c;
      }
      // The tally is a mean over all beams, of which just this share points into the cell: a mean
      // of 2e-20 with a share of 0.01 is 2e-18 per beam of the cell.
      const double s = share[c * nd + j];
      const double quadrature = firstCollision[a * nd + j];
      // The quadrature belongs to the angle asked for, even when the Monte Carlo part comes from a
      // neighbouring cell.
      r.dose.push_back(quadrature + mean[c * nd + j] / s);
      r.doseSigma.push_back(sigma[c * nd + j] / s);
      r.firstCollision.push_back(quadrature);
      r.firstCollisionMc.push_back(0.0);
      r.firstCollisionMcSigma.push_back(0.0);
    }
  }
  for (const std::vector<Tallies>& thread : tallies) {
    r.cutoffEnergyLoss += thread[p].cutoff / n;
    r.collisions += thread[p].collisions;
  }
  return r;
}

}  // namespace

// The result is indexed [quantity][problem]. All quantities come from the same histories, so their
// statistical errors are correlated. The setups are built first, so that bad heights or distances
// throw before the long computations begin.
std::vector<std::vector<BeamResponse>> ComputeGroundBeamResponses(
    const AirTable& air, const AirTable& soil, const std::vector<BeamProblem>& problems,
    const BeamSettings& settings, const GroundSettings& ground,
    const std::vector<ResponseKind>& kinds, std::atomic<std::int64_t>* historiesDone) {
  const Media media = MakeMedia(air, soil, settings, ground, kinds);
  const int quantities = static_cast<int>(kinds.size());
  const AngleCells cells = MakeAngleCells();
  std::vector<Setup> setups;
  std::vector<std::int64_t> histories;
  std::vector<std::vector<double>> shares(problems.size());  // [problem][cell * nd + distance]
  for (std::size_t p = 0; p < problems.size(); ++p) {
    setups.push_back(
        MakeBeamSetup(problems[p], media, settings, ground, quantities, cells, shares[p]));
    histories.push_back(problems[p].histories);
  }
  const std::vector<std::vector<std::vector<double>>> first =
      FirstCollisionQuadratures(media, problems, settings, quantities);
  std::vector<double> seconds(problems.size(), 0.0);
  const std::vector<std::vector<Tallies>> tallies =
      RunAll(setups, histories, media, settings, historiesDone, &seconds);
  std::vector<std::vector<BeamResponse>> out(quantities,
                                             std::vector<BeamResponse>(problems.size()));
  for (std::size_t p = 0; p < problems.size(); ++p) {
    for (int q = 0; q < quantities; ++q) {
      out[q][p] =
          FoldBeamResponse(tallies, p, q, problems[p], setups[p], cells, shares[p], first[q][p]);
      // The quantities of a problem were scored together, so they carry the same time, which must
      // not be added up over them.
      out[q][p].seconds = seconds[p];
    }
  }
  return out;
}

SiloResult ComputeGroundSilo(const AirTable& air, const AirTable& soil, const SiloProblem& problem,
                             const BeamSettings& settings, const GroundSettings& ground,
                             const std::vector<ResponseKind>& kinds) {
  const Media media = MakeMedia(air, soil, settings, ground, kinds);
  Setup setup =
      CommonSetup(media, settings, ground, static_cast<int>(kinds.size()), problem.energy);
  setup.source = Source::Silo;
  setup.cosHalfAngle = std::cos(problem.halfAngleDeg * kPi / 180.0);
  for (double distance : problem.distancesM) {
    // The silo's distances are horizontal and become the ring radii directly; the slant is derived
    // from them.
    const double radius = kCentimetresPerMetre * distance;
    const double drop = setup.sourceZ - setup.detectorZ;
    setup.ringRadius.push_back(radius);
    setup.slant.push_back(std::sqrt(radius * radius + drop * drop));
    setup.ringNeighbourhood.push_back(settings.ringNeighbourhood * radius);
  }
  setup.beamLengthCm =
      110.0 * *std::max_element(problem.distancesM.begin(), problem.distancesM.end());
  const std::vector<std::vector<Tallies>> tallies =
      RunAll({setup}, {problem.histories}, media, settings, nullptr, nullptr);
  // The cone's share of the full sphere: 0.5 for a half-angle of 90 degrees, 0.25 for 60. It turns
  // the mean per photon started in the cone into one per photon of an isotropic source.
  const double coneFraction = 0.5 * (1.0 - setup.cosHalfAngle);
  const std::size_t nd = problem.distancesM.size();
  const std::int64_t n = std::max<std::int64_t>(1, problem.histories);
  SiloResult result;
  for (std::size_t q = 0; q < kinds.size(); ++q) {
    result.dose.emplace_back(nd, 0.0);
    result.doseSigma.emplace_back(nd, 0.0);
    for (std::size_t j = 0; j < nd; ++j) {
      double sum = 0.0, sumSquares = 0.0;
      for (const std::vector<Tallies>& thread : tallies) {
        sum += thread[0].sum[q * nd + j];
        sumSquares += thread[0].sumSquares[q * nd + j];
      }
      double mean, sigma;
      MeanAndSigma(sum, sumSquares, n, mean, sigma);
      result.dose[q][j] = coneFraction * mean;
      result.doseSigma[q][j] = coneFraction * sigma;
    }
  }
  return result;
}

// Needs a positive number of histories, since the cut-off sum is divided by it. The setup has no
// rings, so the score vector is empty and just the deposits and the cut-off loss are collected.
EnergyBalance GroundEnergyBalance(const AirTable& air, const AirTable& soil, double energy,
                                  double u, double w, std::int64_t histories,
                                  const BeamSettings& settings, const GroundSettings& ground) {
  const Media media = MakeMedia(air, soil, settings, ground, {ResponseKind::AbsorbedDose});
  Setup setup = CommonSetup(media, settings, ground, 1, energy);
  setup.source = Source::Balance;
  setup.startU = u;
  setup.startW = w;
  // The beam length is not set for this source, so the mixed first flight that needs it has to
  // stay off.
  setup.uniformShare = 0.0;
  const std::vector<std::vector<Tallies>> tallies =
      RunAll({setup}, {histories}, media, settings, nullptr, nullptr);
  double airSum = 0, airSquares = 0, soilSum = 0, soilSquares = 0, cutoff = 0;
  for (const std::vector<Tallies>& thread : tallies) {
    airSum += thread[0].air;
    airSquares += thread[0].airSquares;
    soilSum += thread[0].soil;
    soilSquares += thread[0].soilSquares;
    cutoff += thread[0].cutoff;
  }
  EnergyBalance balance;
  MeanAndSigma(airSum, airSquares, histories, balance.air, balance.airSigma);
  MeanAndSigma(soilSum, soilSquares, histories, balance.soil, balance.soilSigma);
  balance.cutoff = cutoff / histories;
  return balance;
}

}  // namespace doril::lbrf
