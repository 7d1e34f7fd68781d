#include "tools/lbrf/transport/line_beam.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"
#include "tools/lbrf/physics/klein_nishina.h"
#include "tools/lbrf/transport/dose_importance.h"
#include "tools/lbrf/transport/photon_steps.h"
#include "tools/lbrf/transport/ring_estimator.h"
#include "transport/random.h"

namespace doril::lbrf {

namespace {

// A ring detector in cylindrical coordinates about the beam axis (cm).
struct Ring {
  double height;  // along the beam
  double radius;  // from the axis
  double neighbourhood;
};

struct Photon {
  double x, y, z;  // cm
  double u, v, w;  // direction cosines
  double energy;
  double weight;
  double pairProbability;  // at the pending collision, given survival
  int order;               // collisions undergone
  bool atCollision;        // true: the channel of the current collision is still to be drawn
};

// A ring of the dose importance: where it lies (cm) and ln R of the beam
// photon there, the ring's expected dose.
struct ImportanceRing {
  double height, radius;
  double lnExpected;
};

// Per-problem constants shared by all threads.
struct ProblemSetup {
  const BeamProblem* problem;
  std::vector<Ring> rings;
  double importanceRate;       // 1/cm
  double importanceAngleRate;  // 1/cm, on (r - z) / 2
  double beyondRate;           // 1/cm, beyond the farthest ring
  double annihilationMu;       // 1/cm
  double annihilationResponse;
  double beamLengthCm;  // uniform first collisions on (0, beamLength)
  double uniformShare;
  double stretch;
  // The dose importance (null: the distance window).
  const DoseImportanceTable* importance = nullptr;
  std::vector<ImportanceRing> importanceRings;
  double lnSourceImportance = 0.0;  // of the beam photon leaving the source
};

// Per-thread accumulators for one problem.
struct Tallies {
  std::vector<double> sum, sumSquares, firstSum, firstSumSquares;
  double cutoffLoss = 0.0;
  std::int64_t collisions = 0;
};

// Next-event estimate from a collision at p (incoming energy and direction)
// to every ring (ring_estimator.h).
void ScoreCollision(const ProblemSetup& setup, const AirPhysics& physics, double cutoff,
                    const Photon& p, const AirPoint& here, JumpedStreamRandom& random,
                    double* score) {
  const double k = p.energy / kElectronRestEnergyCodata;
  const double inverseTotal = 1.0 / KleinNishinaTotal(k);
  const double incoherentWeight = p.weight * here.incoherentFraction / (2.0 * kPi);
  const double pairWeight = p.weight * here.pairFraction / (2.0 * kPi) * setup.annihilationResponse;
  const RingOrigin origin = RingOriginOf(p.x, p.y);
  const std::size_t n = setup.rings.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Ring& ring = setup.rings[i];
    const double dz = ring.height - p.z;
    const double dz2 = dz * dz;
    const RingSpan span = RingSpanOf(origin, ring.radius, dz2);
    const RingPoint point = RingPointFor(origin, span, ring.radius, NextRandom(random));
    const double dx = point.x - p.x;
    const double dy = point.y - p.y;
    const double r = std::sqrt(dx * dx + dy * dy + dz2);
    const double geometry = RingGeometryFactor(span, ring.neighbourhood);
    const double mu = (p.u * dx + p.v * dy + p.w * dz) / r;
    const double scattered = p.energy / (1.0 + k * (1.0 - mu));
    double value = 0.0;
    if (scattered >= cutoff) {
      const AirPoint there = LookUp(physics, scattered);
      value = incoherentWeight * KleinNishinaDensity(k, mu, inverseTotal) * there.response *
              std::exp(-there.muTotal * r);
    }
    if (pairWeight > 0.0) {
      value += pairWeight * std::exp(-setup.annihilationMu * r);
    }
    score[i] += geometry * value;
  }
}

// The length of the photon's next flight (cm) in air of `here`: for the beam
// photon's first collision from the mixture of the natural and a uniform
// density along the beam, else stretched along the outward radius when the
// exponential transform is on, else natural; the weight carries the ratio of
// the densities.
double DrawFlight(const ProblemSetup& setup, const AirPoint& here, Photon& p,
                  JumpedStreamRandom& random) {
  double flight;
  if (p.order == 0 && setup.uniformShare > 0.0) {
    flight =
        MixedFirstFlight(here.muTotal, setup.beamLengthCm, setup.uniformShare, p.weight, random);
  } else if (setup.stretch > 0.0) {
    // Exponential transform along the outward radius (from the source).
    const double radius = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const double c = radius > 0.0 ? (p.x * p.u + p.y * p.v + p.z * p.w) / radius : 1.0;
    const double mu = here.muTotal, biased = mu * (1.0 - setup.stretch * c);
    flight = -std::log(NextRandom(random)) / biased;
    p.weight *= mu / biased * std::exp(-(mu - biased) * flight);
  } else {
    flight = -std::log(NextRandom(random)) / here.muTotal;
  }
  return flight;
}

// The target weight of the window at the photon's position.
double WindowTarget(const ProblemSetup& setup, const Photon& p) {
  // Weight window on the distance from the source.
  const double radius = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  // Beyond the farthest ring the target rises again, so that roulette
  // ends photons that have gone past every ring instead of splitting
  // them further.
  const double beyond = setup.beyondRate > 0.0 ? std::max(0.0, radius - setup.beamLengthCm) : 0.0;
  const double target =
      std::exp(-setup.importanceRate * (radius - beyond) -
               setup.importanceAngleRate * 0.5 * (radius - p.z) + setup.beyondRate * beyond);
  return target;
}

// ln of the photon's importance for the rings: the sum over the importance
// rings of its expected dose there, R(E, beta, D) averaged over a cone of
// directions and over four points of the ring a quarter turn apart (the
// first one nearest the photon), relative to the ring's expected dose, so
// that every ring counts alike however small its dose.
double LnDoseImportance(const ProblemSetup& setup, const Photon& p) {
  const DoseImportanceTable& table = *setup.importance;
  const ImportanceEnergy energy = ImportanceEnergyOf(table, p.energy);
  const RingOrigin origin = RingOriginOf(p.x, p.y);
  const double quarter[4][2] = {{origin.cx, origin.cy},
                                {-origin.cy, origin.cx},
                                {-origin.cx, -origin.cy},
                                {origin.cy, -origin.cx}};
  double sum = 0.0;
  for (const ImportanceRing& ring : setup.importanceRings) {
    const double dz = ring.height - p.z;
    for (const auto& c : quarter) {
      const double dx = ring.radius * c[0] - p.x, dy = ring.radius * c[1] - p.y;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double cosBeta = (p.u * dx + p.v * dy + p.w * dz) / d;
      sum += std::exp(ImportanceLnResponse(table, table.lnConeAverage, energy, cosBeta, d) -
                      ring.lnExpected);
    }
  }
  return std::log(0.25 * sum);
}

// The target weight of the dose window: the beam photon's importance over
// the photon's (at most e^700, where the photon is of no importance).
double DoseWindowTarget(const ProblemSetup& setup, const Photon& p) {
  return std::exp(std::min(700.0, setup.lnSourceImportance - LnDoseImportance(setup, p)));
}

// Adds one history's scores to the tallies (the first collisions' too when
// the Monte Carlo scores them).
void TallyHistory(bool scoreFirst, const std::vector<double>& firstScore,
                  std::vector<double>& score, Tallies& tallies) {
  if (scoreFirst) {
    for (std::size_t i = 0; i < firstScore.size(); ++i) {
      tallies.firstSum[i] += firstScore[i];
      tallies.firstSumSquares[i] += firstScore[i] * firstScore[i];
      score[i] += firstScore[i];
    }
  }
  for (std::size_t i = 0; i < score.size(); ++i) {
    tallies.sum[i] += score[i];
    tallies.sumSquares[i] += score[i] * score[i];
  }
}

void RunHistory(const ProblemSetup& setup, const AirPhysics& physics, const BeamSettings& settings,
                JumpedStreamRandom& random, std::vector<Photon>& bank, std::vector<double>& score,
                std::vector<double>& firstScore, Tallies& tallies) {
  const bool scoreFirst = !settings.firstCollisionByQuadrature;
  const double cutoff = settings.cutoffEnergy;
  std::fill(score.begin(), score.end(), 0.0);
  if (scoreFirst) {
    std::fill(firstScore.begin(), firstScore.end(), 0.0);
  }
  bank.clear();
  bank.push_back({0, 0, 0, 0, 0, 1, setup.problem->energy, 1.0, 0.0, 0, false});
  while (!bank.empty()) {
    Photon p = bank.back();
    bank.pop_back();
    for (;;) {
      if (!p.atCollision) {
        const AirPoint here = LookUp(physics, p.energy);
        const double flight = DrawFlight(setup, here, p, random);
        p.x += flight * p.u;
        p.y += flight * p.v;
        p.z += flight * p.w;
        ++p.order;
        ++tallies.collisions;
        if (p.order > 1) {
          ScoreCollision(setup, physics, cutoff, p, here, random, score.data());
        } else if (scoreFirst) {
          ScoreCollision(setup, physics, cutoff, p, here, random, firstScore.data());
        }
        // Photoelectric absorption is replaced by the survival weight.
        const double survival = here.incoherentFraction + here.pairFraction;
        p.weight *= survival;
        p.pairProbability = here.pairFraction / survival;
        if (setup.importance == nullptr &&
            !ApplyWeightWindow(p, WindowTarget(setup, p), random, bank)) {
          break;
        }
      }
      p.atCollision = false;
      if (!DrawCollisionChannel(p, random, bank, cutoff, tallies.cutoffLoss)) {
        break;
      }
      // The dose window acts on the scattered photon, whose direction and
      // energy its importance depends on; its copies fly from here.
      if (setup.importance != nullptr &&
          !ApplyWeightWindow(p, DoseWindowTarget(setup, p), random, bank, false)) {
        break;
      }
    }
  }
  TallyHistory(scoreFirst, firstScore, score, tallies);
}

}  // namespace

double FirstCollisionDose(const AirPhysics& physics, double energy, double angleDeg,
                          double distanceM, double cutoffEnergy) {
  // Gauss-Legendre on panels of the scattering angle theta in (phi, pi). The
  // collision lies at s = x sin(theta - phi)/sin(theta) on the beam, at
  // R = x sin(phi)/sin(theta) from the detector, and ds/R^2 = dtheta/(x sin(phi)).
  static constexpr double kNodes[8] = {
      -0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
      0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
  static constexpr double kWeights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066661925457,
                                         0.3626837833783620, 0.3626837833783620, 0.3137066661925457,
                                         0.2223810344533745, 0.1012285362903763};
  constexpr int kPanels = 1024;
  const AirPoint source = LookUp(physics, energy);
  const AirPoint annihilation = LookUp(physics, kElectronRestEnergyCodata);
  const double k = energy / kElectronRestEnergyCodata;
  const double inverseTotal = 1.0 / KleinNishinaTotal(k);
  const double phi = angleDeg * kPi / 180.0;
  const double x = distanceM * kCentimetresPerMetre;
  const double sinPhi = std::sin(phi);
  const double half = 0.5 * (kPi - phi) / kPanels;
  double sum = 0.0;
  for (int panel = 0; panel < kPanels; ++panel) {
    const double middle = phi + (2 * panel + 1) * half;
    for (int q = 0; q < 8; ++q) {
      const double theta = middle + half * kNodes[q];
      const double sinTheta = std::sin(theta);
      const double s = x * std::sin(theta - phi) / sinTheta;
      const double r = x * sinPhi / sinTheta;
      const double mu = std::cos(theta);
      const double scattered = energy / (1.0 + k * (1.0 - mu));
      double emission = 0.0;
      if (scattered >= cutoffEnergy) {
        const AirPoint there = LookUp(physics, scattered);
        emission = source.incoherentFraction * KleinNishinaDensity(k, mu, inverseTotal) *
                   there.response * std::exp(-there.muTotal * r);
      }
      emission += source.pairFraction * annihilation.response * std::exp(-annihilation.muTotal * r);
      sum += kWeights[q] * half * source.muTotal * std::exp(-source.muTotal * s) * emission;
    }
  }
  return sum / (2.0 * kPi * x * sinPhi);
}

namespace {

// The rings of the dose importance: every other angle of the problem and
// the last, and every other distance from the farthest down to 50 m (a
// coarser set than the detectors, for speed: the importance need only be
// right within a factor of a few), each with its expected dose R(E0, phi, x)
// as the importance sees it (cone-averaged, so that the beam photon's
// importance is that of every ring alike). The target weight is 1 for the
// beam photon leaving the source.
void SetDoseImportance(const BeamProblem& problem, const DoseImportanceTable& table,
                       ProblemSetup& setup) {
  setup.importance = &table;
  const ImportanceEnergy energy = ImportanceEnergyOf(table, problem.energy);
  const int na = static_cast<int>(problem.anglesDeg.size());
  const int nd = static_cast<int>(problem.distancesM.size());
  for (int i = 0; i < na; ++i) {
    if (i % 2 != 0 && i != na - 1) {
      continue;
    }
    const double phi = problem.anglesDeg[i] * kPi / 180.0;
    for (int j = nd - 1; j >= 0 && (j == nd - 1 || problem.distancesM[j] >= 50.0); j -= 2) {
      const double x = problem.distancesM[j] * kCentimetresPerMetre;
      setup.importanceRings.push_back(
          {x * std::cos(phi), x * std::sin(phi),
           ImportanceLnResponse(table, table.lnConeAverage, energy, std::cos(phi), x)});
    }
  }
  const Photon beam{0, 0, 0, 0, 0, 1, problem.energy, 1.0, 0.0, 0, false};
  setup.lnSourceImportance = LnDoseImportance(setup, beam);
}

// The constants of one problem: its rings and the rates of the weight window.
ProblemSetup MakeProblemSetup(const BeamProblem& problem, const AirPhysics& physics,
                              const BeamSettings& settings) {
  const AirPoint annihilation = LookUp(physics, kElectronRestEnergyCodata);
  ProblemSetup setup;
  setup.problem = &problem;
  for (double angle : problem.anglesDeg) {
    const double phi = angle * kPi / 180.0;
    for (double distance : problem.distancesM) {
      const double x = distance * kCentimetresPerMetre;
      setup.rings.push_back({x * std::cos(phi), x * std::sin(phi), settings.ringNeighbourhood * x});
    }
  }
  const double importanceFactor =
      problem.importanceFactor >= 0.0 ? problem.importanceFactor : settings.importanceFactor;
  const double importanceAngleFactor = problem.importanceAngleFactor >= 0.0
                                           ? problem.importanceAngleFactor
                                           : settings.importanceAngleFactor;
  setup.importanceRate = importanceFactor * LookUp(physics, problem.energy).muTotal;
  setup.importanceAngleRate = importanceAngleFactor * LookUp(physics, problem.energy).muTotal;
  setup.beyondRate = settings.beyondFactor * LookUp(physics, problem.energy).muTotal;
  setup.annihilationMu = annihilation.muTotal;
  setup.annihilationResponse = annihilation.response;
  setup.beamLengthCm =
      110.0 * *std::max_element(problem.distancesM.begin(), problem.distancesM.end());
  setup.uniformShare = settings.uniformShare;
  setup.stretch = settings.stretch;
  if (settings.doseImportance != nullptr) {
    SetDoseImportance(problem, *settings.doseImportance, setup);
  }
  return setup;
}

// Thread t's share of the first-collision quadrature, detector by detector.
void QuadratureShare(int t, int threads, const std::vector<BeamProblem>& problems,
                     const std::vector<ProblemSetup>& setups, const AirPhysics& physics,
                     const BeamSettings& settings, std::vector<BeamResponse>& responses) {
  std::size_t item = 0;
  for (std::size_t p = 0; p < problems.size(); ++p) {
    const BeamProblem& problem = problems[p];
    const std::size_t nd = problem.distancesM.size();
    for (std::size_t i = 0; i < setups[p].rings.size(); ++i, ++item) {
      if (static_cast<int>(item % threads) != t) {
        continue;
      }
      responses[p].firstCollision[i] =
          FirstCollisionDose(physics, problem.energy, problem.anglesDeg[i / nd],
                             problem.distancesM[i % nd], settings.cutoffEnergy);
    }
  }
}

// The mean dose of one problem and its sigma, from the tallies of every thread.
void FoldTallies(const std::vector<std::vector<Tallies>>& tallies, std::size_t p,
                 std::int64_t problemHistories, const BeamSettings& settings, BeamResponse& out) {
  const std::size_t n = out.firstCollision.size();
  const std::int64_t histories = std::max<std::int64_t>(1, problemHistories);
  out.dose.assign(n, 0.0);
  out.doseSigma.assign(n, 0.0);
  out.firstCollisionMc.assign(n, 0.0);
  out.firstCollisionMcSigma.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0, sumSquares = 0, firstSum = 0, firstSumSquares = 0;
    for (const std::vector<Tallies>& thread : tallies) {
      sum += thread[p].sum[i];
      sumSquares += thread[p].sumSquares[i];
      firstSum += thread[p].firstSum[i];
      firstSumSquares += thread[p].firstSumSquares[i];
    }
    double mean, sigma;
    MeanAndSigma(sum, sumSquares, histories, mean, sigma);
    double firstMean, firstSigma;
    MeanAndSigma(firstSum, firstSumSquares, histories, firstMean, firstSigma);
    out.firstCollisionMc[i] = firstMean;
    out.firstCollisionMcSigma[i] = firstSigma;
    out.dose[i] = settings.firstCollisionByQuadrature ? out.firstCollision[i] + mean : mean;
    out.doseSigma[i] = sigma;
  }
  for (const std::vector<Tallies>& thread : tallies) {
    out.cutoffEnergyLoss += thread[p].cutoffLoss;
    out.collisions += thread[p].collisions;
  }
  out.cutoffEnergyLoss /= histories;
}

}  // namespace

std::vector<BeamResponse> ComputeBeamResponses(const AirTable& table,
                                               const std::vector<BeamProblem>& problems,
                                               const BeamSettings& settings,
                                               std::atomic<std::int64_t>* historiesDone) {
  const AirPhysics physics = MakeAirPhysics(table, settings.density, settings.kind);
  std::vector<ProblemSetup> setups;
  for (const BeamProblem& problem : problems) {
    setups.push_back(MakeProblemSetup(problem, physics, settings));
  }
  const int threads = std::max(1, settings.threads);
  std::vector<std::vector<Tallies>> tallies(threads, std::vector<Tallies>(problems.size()));
  std::vector<BeamResponse> responses(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p) {
    responses[p].firstCollision.assign(setups[p].rings.size(), 0.0);
  }
  auto worker = [&](int t) {
    QuadratureShare(t, threads, problems, setups, physics, settings, responses);
    JumpedStreamRandom random = SeedJumpedStream(settings.seed, t);
    std::vector<Photon> bank;
    bank.reserve(kBankCapacity);
    std::vector<double> score, firstScore;
    for (std::size_t p = 0; p < problems.size(); ++p) {
      const std::size_t n = setups[p].rings.size();
      Tallies& mine = tallies[t][p];
      mine.sum.assign(n, 0.0);
      mine.sumSquares.assign(n, 0.0);
      mine.firstSum.assign(n, 0.0);
      mine.firstSumSquares.assign(n, 0.0);
      score.assign(n, 0.0);
      firstScore.assign(n, 0.0);
      const double seconds = RunHistories(
          ShareOf(problems[p].histories, threads, t), historiesDone,
          [&] { RunHistory(setups[p], physics, settings, random, bank, score, firstScore, mine); });
      if (t == 0) {
        responses[p].seconds = seconds;
      }
    }
  };
  RunOnThreads(threads, worker);
  for (std::size_t p = 0; p < problems.size(); ++p) {
    FoldTallies(tallies, p, problems[p].histories, settings, responses[p]);
  }
  return responses;
}

}  // namespace doril::lbrf
