#include "transport/tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/transport/slab_problem.h"
#include "transport/source.h"

namespace doril {
namespace {

using enum Material;

// A silo problem with up to two slabs (thicknesses in cm) on a lower face at
// 1 m, detectors 2 m above the source at 40, 80 and 120 m.
ProblemDescription SlabProblem(Material m1, double t1, Material m2, double t2, double energy) {
  return testing::SlabProblem({1.0, 2.0, 120.0, 2}, m1, t1, m2, t2, energy);
}

std::int64_t TallyTotal(const std::int32_t* counts, std::size_t size) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < size; ++i) {
    total += counts[i];
  }
  return total;
}

std::int64_t Total(const EscapeTallies& t, PhotonKind kind) {
  switch (kind) {
    case PhotonKind::Scattered:
      return TallyTotal(&t.scatteredCounts[0][0][0], sizeof t.scatteredCounts / 4);
    case PhotonKind::Annihilation:
      return TallyTotal(&t.annihilationCounts[0][0], sizeof t.annihilationCounts / 4);
    case PhotonKind::Uncollided:
      return TallyTotal(&t.uncollidedCounts[0][0], sizeof t.uncollidedCounts / 4);
  }
  return 0;
}

MaterialValues TotalsAt(double energy) {
  MaterialValues totals{};
  for (const Material m : kShieldMaterials) {
    totals[m] = TotalCoefficient(std::log10(energy), m);
  }
  return totals;
}

TEST(AdvancePhoton, CrossesSlabFacesAndTheInterface) {
  // 10 cm of concrete under 5 cm of lead on a lower face at 100 cm, at 1 MeV.
  const TransportSetup setup = PrepareTransport(SlabProblem(Concrete, 10.0, Lead, 5.0, 1.0));
  ASSERT_EQ(setup.z0Cm, 100.0);
  ASSERT_EQ(setup.z1Cm, 110.0);
  ASSERT_EQ(setup.z2Cm, 115.0);
  const MaterialValues totals = TotalsAt(1.0);
  const double sigma1 = 2.3 * totals[Concrete];
  const double sigma2 = 11.36 * totals[Lead];
  ASSERT_LT(sigma1, sigma2);
  struct Case {
    Material material;
    double zCm, mu, d;
    FlightOutcome outcome;
    Material materialAfter;
    double zNewCm;
  };
  const Case cases[] = {
      // Up across the interface: the 5 cm beyond it shrink in the denser lead.
      {Concrete, 105.0, 0.5, 20.0, FlightOutcome::Collision, Lead, 110.0 + 5.0 * sigma1 / sigma2},
      // Down across it: the 3 cm below it stretch in concrete, past the lower face.
      {Lead, 112.0, -0.5, 10.0, FlightOutcome::LostBelow, Concrete, 110.0 - 3.0 * sigma2 / sigma1},
      {Lead, 112.0, -0.5, 2.0, FlightOutcome::Collision, Lead, 111.0},
      {Concrete, 101.0, 0.5, 4.0, FlightOutcome::Collision, Concrete, 103.0},
      {Lead, 111.0, 1.0, 4.0, FlightOutcome::EscapedAbove, Lead,
       115.0},  // exactly on the upper face
      {Concrete, 105.0, -1.0, 5.0, FlightOutcome::LostBelow, Concrete,
       100.0},  // exactly on the lower face
      {Concrete, 110.0, 0.2, 1.0, FlightOutcome::Collision, Lead,
       110.2},  // on the interface moving up
      {Lead, 110.0, -0.2, 1.0, FlightOutcome::Collision, Concrete, 109.8},  // on it moving down
      {Concrete, 105.0, 0.5, 10.0, FlightOutcome::Collision, Concrete,
       110.0},  // ends on the interface
  };
  for (const Case& c : cases) {
    Material material = c.material;
    double zNewCm = 0.0;
    EXPECT_EQ(AdvancePhoton(setup, totals, material, c.zCm, c.mu, c.d, zNewCm), c.outcome)
        << "zCm " << c.zCm << " mu " << c.mu << " d " << c.d;
    EXPECT_EQ(material, c.materialAfter) << "zCm " << c.zCm << " mu " << c.mu << " d " << c.d;
    EXPECT_NEAR(zNewCm, c.zNewCm, 1e-12) << "zCm " << c.zCm << " mu " << c.mu << " d " << c.d;
  }
}

TEST(AdvancePhoton, SingleSlabEitherWay) {
  const MaterialValues totals = TotalsAt(1.0);
  // Lower slab only: leaving its top is an escape, the material stays.
  const TransportSetup lower = PrepareTransport(SlabProblem(Iron, 10.0, None, 0.0, 1.0));
  Material material = Iron;
  double zNewCm = 0.0;
  EXPECT_EQ(AdvancePhoton(lower, totals, material, 105.0, 0.5, 20.0, zNewCm),
            FlightOutcome::EscapedAbove);
  EXPECT_EQ(material, Iron);
  // Upper slab only (the lower face is the interface): a flight down is lost.
  const TransportSetup upper = PrepareTransport(SlabProblem(None, 0.0, Lead, 5.0, 1.0));
  material = Lead;
  EXPECT_EQ(AdvancePhoton(upper, totals, material, 102.0, -0.5, 10.0, zNewCm),
            FlightOutcome::LostBelow);
  material = Lead;
  EXPECT_EQ(AdvancePhoton(upper, totals, material, 102.0, 0.5, 2.0, zNewCm),
            FlightOutcome::Collision);
  EXPECT_EQ(material, Lead);
}

// Klein-Nishina density in cos(theta) for the wavelength lambda.
double KleinNishina(double lambda, double c) {
  const double ratio = 1.0 / (1.0 + (1.0 - c) / lambda);  // E' / E
  return ratio * ratio * (ratio + 1.0 / ratio - (1.0 - c * c));
}

TEST(SampleComptonWavelength, FollowsKleinNishina) {
  // Chi-square of 20 equal bins in cos(theta) against the integrated density;
  // with 19 degrees of freedom 45 lies about four standard deviations out.
  constexpr int kBins = 20;
  constexpr int kSamples = 200000;
  for (const double energy : {0.05, 0.511, 1.0, 6.0, 50.0}) {
    const double lambda = 0.511 / energy;
    double expected[kBins];
    double norm = 0.0;
    for (int b = 0; b < kBins; ++b) {  // Simpson's rule in each bin
      const double low = -1.0 + 2.0 * b / kBins;
      const double width = 2.0 / kBins;
      const int n = 200;
      double sum = KleinNishina(lambda, low) + KleinNishina(lambda, low + width);
      for (int i = 1; i < n; ++i) {
        sum += (i % 2 ? 4.0 : 2.0) * KleinNishina(lambda, low + width * i / n);
      }
      expected[b] = sum * width / (3.0 * n);
      norm += expected[b];
    }
    int observed[kBins] = {};
    RandomState random;
    for (int i = 0; i < kSamples; ++i) {
      const double lambdaPrime = SampleComptonWavelength(random, lambda);
      ASSERT_GE(lambdaPrime, lambda);
      ASSERT_LE(lambdaPrime, lambda + 2.0 + 1e-12);
      const double c = lambda - lambdaPrime + 1.0;
      ++observed[std::min(kBins - 1, static_cast<int>((c + 1.0) / 2.0 * kBins))];
    }
    double chiSquare = 0.0;
    for (int b = 0; b < kBins; ++b) {
      const double e = expected[b] / norm * kSamples;
      chiSquare += (observed[b] - e) * (observed[b] - e) / e;
    }
    EXPECT_LT(chiSquare, 45.0) << "at " << energy << " MeV";
  }
}

TEST(SampleComptonWavelength, ChoosesTheBranchByTheFirstDrawOfATrial) {
  // Replay the first trial: r1 below (lambda + 2) / (9 lambda + 2) takes
  // rho = 1 + 2 r2 / lambda, otherwise rho = (lambda + 2) / (lambda + 2 r2).
  // A call that used only three draws returned that trial's rho.
  const double lambda = 0.511;  // 1 MeV
  const double threshold = (0.511 + 2.0) / (9.0 * 0.511 + 2.0);
  int firstBranch = 0;
  int checked[2] = {};
  RandomState random{42};
  const int calls = 100000;
  for (int i = 0; i < calls; ++i) {
    RandomState replay = random;
    const double lambdaPrime = SampleComptonWavelength(random, lambda);
    const double r1 = NextRandom(replay);
    const double r2 = NextRandom(replay);
    NextRandom(replay);
    const bool first = r1 < threshold;
    firstBranch += first;
    if (replay.randomSeed == random.randomSeed) {
      const double rho = first ? 1.0 + 2.0 * r2 / lambda : (lambda + 2.0) / (lambda + 2.0 * r2);
      ASSERT_EQ(lambdaPrime, lambda * rho);
      ++checked[first];
    }
  }
  EXPECT_GT(checked[0], 1000);
  EXPECT_GT(checked[1], 1000);
  const double sigma = std::sqrt(threshold * (1.0 - threshold) / calls);
  EXPECT_NEAR(static_cast<double>(firstBranch) / calls, threshold, 4.0 * sigma);
}

TEST(RotateDirection, TurnsThroughTheScatteringAngleWithOneDraw) {
  const auto vector = [](double mu, double phi) {
    const double s = std::sqrt(std::max(0.0, 1.0 - mu * mu));
    return std::array<double, 3>{s * std::cos(phi), s * std::sin(phi), mu};
  };
  struct Case {
    double mu, phi, cosTheta;
  };
  const Case cases[] = {
      {0.3, 1.0, 0.5},    {-0.7, 5.9, -0.2}, {0.99, 0.1, 0.0},
      {0.0, 3.0, 0.9999}, {1.0, 2.0, 0.6},  // vertical before the scatter
      {-1.0, 0.0, -0.3},  {0.4, 4.0, 1.0},  // forward: the direction is kept
      {0.4, 4.0, -1.0},                     // backward: it is reversed
  };
  for (const Case& c : cases) {
    RandomState random{987654321};
    for (int i = 0; i < 200; ++i) {
      RandomState replay = random;
      double mu = c.mu;
      double phi = c.phi;
      RotateDirection(random, mu, phi, c.cosTheta);
      NextRandom(replay);
      ASSERT_EQ(random.randomSeed, replay.randomSeed);
      ASSERT_TRUE(std::isfinite(mu) && std::isfinite(phi)) << c.mu << " " << c.cosTheta;
      ASSERT_LE(std::abs(mu), 1.0 + 1e-15);
      ASSERT_GE(phi, 0.0);
      ASSERT_LT(phi, 6.2831854820251465);
      const auto before = vector(c.mu, c.phi);
      const auto after = vector(mu, phi);
      const double dot = before[0] * after[0] + before[1] * after[1] + before[2] * after[2];
      // The azimuth wraps at 2 pi in single precision, 1.7e-7 above 2 pi.
      ASSERT_NEAR(dot, c.cosTheta, 2e-7) << c.mu << " " << c.phi << " " << c.cosTheta;
    }
  }
}

// The azimuth changes kept for later give, added in order, the azimuth and
// the polar angle of rotating at once, bit for bit, past the capacity too,
// and with vertical directions (a change of 0) among them.
TEST(PendingAzimuthChanges, GiveTheDirectionOfRotatingAtOnce) {
  for (const int scatters :
       {1, PendingAzimuthChanges::kCapacity, 3 * PendingAzimuthChanges::kCapacity + 5}) {
    RandomState random{42};
    RandomState replay = random;
    RandomState angles{7};
    double mu = 0.3, phi = 2.0;
    double muAtOnce = mu, phiAtOnce = phi;
    PendingAzimuthChanges pending;
    for (int i = 0; i < scatters; ++i) {
      const double cosTheta = i % 7 == 3 ? 1.0 : 2.0 * NextRandom(angles) - 1.0;
      if (i % 11 == 5) {
        mu = muAtOnce = 1.0;  // straight up before this scatter
      }
      double sinMu = SineOf(mu);
      pending.Add(TurnPolarAngle(random, mu, sinMu, cosTheta), phi);
      ASSERT_EQ(sinMu, SineOf(mu)) << i;
      RotateDirection(replay, muAtOnce, phiAtOnce, cosTheta);
      ASSERT_EQ(mu, muAtOnce) << i;
    }
    pending.ApplyTo(phi);
    EXPECT_EQ(phi, phiAtOnce) << scatters << " scatters";
    EXPECT_EQ(pending.count, 0);
    EXPECT_EQ(random.randomSeed, replay.randomSeed);
  }
}

TEST(PrepareTransport, ElevationOfEachDetector) {
  ProblemDescription problem = SlabProblem(Concrete, 50.0, Lead, 50.0, 1.0);
  problem.detectorHeightM = 2.0;  // level with the upper face at 2 m
  TransportSetup setup = PrepareTransport(problem);
  EXPECT_EQ(setup.escapePlaneHeightM, 0.0);
  EXPECT_EQ(setup.distanceCount, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(setup.cosBeta[j], 1.0);
    EXPECT_EQ(setup.sinBeta[j], 0.0);
  }
  problem.detectorHeightM = 42.0;  // 40 m above: 45 degrees to the first detector
  problem.detectorDistancesM[1] = 0.0;
  setup = PrepareTransport(problem);
  EXPECT_NEAR(setup.sinBeta[0], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(setup.sinBeta[1], 1.0);  // straight above the escape point
  EXPECT_NEAR(setup.cosBeta[1], 0.0, 1e-16);
  problem.detectorHeightM = -10.0;  // below the top: negative elevation
  setup = PrepareTransport(problem);
  EXPECT_LT(setup.sinBeta[0], 0.0);
  problem.detectorHeightM = 2.0;  // level and at distance 0: no NaN
  setup = PrepareTransport(problem);
  EXPECT_EQ(setup.sinBeta[1], 0.0);
  EXPECT_EQ(setup.cosBeta[1], 1.0);
}

// Follows a source photon and its secondaries by the rules of the tracking,
// built from the tested single steps, to check their composition and the
// order of the draws.
struct ReplayEvents {
  int escapes = 0, lost = 0, absorbed = 0, scatters = 0, cutoffs = 0, pairs = 0;
  int secondInOtherSlab = 0;  // second photon in another slab than the first one ended
};

void ReplayHistory(const TransportSetup& setup, const ProblemDescription& problem,
                   RandomState& random, EscapeTallies& tallies, PhotonState photon,
                   ReplayEvents& events) {
  photon.material = problem.entryMaterial;
  photon.kind = PhotonKind::Uncollided;
  bool secondPending = false;
  PhotonState second;
  for (;;) {
    const MaterialValues totals = TotalsAt(photon.energy);
    const double d = SampleFreePathCm(random, totals[photon.material], photon.material);
    double zNewCm = 0.0;
    const FlightOutcome outcome =
        AdvancePhoton(setup, totals, photon.material, photon.zCm, photon.mu, d, zNewCm);
    photon.zCm = zNewCm;
    bool ended = true;
    if (outcome == FlightOutcome::EscapedAbove) {
      ScoreEscape(setup, tallies, photon);
      ++events.escapes;
    } else if (outcome == FlightOutcome::LostBelow) {
      ++events.lost;
    } else {
      const double x = std::log10(photon.energy);
      const double compton = ComptonCoefficient(x, photon.material);
      const double pair = PairCoefficient(x, photon.material);
      const double r = NextRandom(random);
      if (r > (compton + pair) / totals[photon.material]) {
        ++events.absorbed;
      } else if (r > compton / totals[photon.material]) {
        ++events.pairs;
        SampleIsotropicDirection(random, photon.mu, photon.phi);
        EXPECT_FALSE(secondPending);
        secondPending = true;
        second = photon;  // same height and slab, the opposite direction
        second.mu = std::cos(3.14159265358979 - std::acos(photon.mu));
        second.phi = photon.phi + 3.14159265358979 > 6.28318530717958
                         ? photon.phi - 3.14159265358979
                         : photon.phi + 3.14159265358979;
        photon.energy = 0.511;
        photon.kind = PhotonKind::Annihilation;
        ended = false;
      } else {
        const double lambda = 0.511 / photon.energy;
        const double cosTheta = lambda - SampleComptonWavelength(random, lambda) + 1.0;
        const double energy = photon.energy / (1.0 + (1.0 - cosTheta) / lambda);
        if (energy < 0.02) {
          ++events.cutoffs;
        } else {
          RotateDirection(random, photon.mu, photon.phi, cosTheta);
          photon.energy = energy;
          photon.kind = PhotonKind::Scattered;
          ++events.scatters;
          ended = false;
        }
      }
    }
    if (ended) {
      if (!secondPending) {
        return;
      }
      secondPending = false;
      events.secondInOtherSlab += second.material != photon.material;
      second.energy = 0.511;
      second.kind = PhotonKind::Annihilation;
      photon = second;
    }
  }
}

TEST(TrackHistory, DrawsInTheOrderOfTheSteps) {
  struct Case {
    Material m1;
    double t1;
    Material m2;
    double t2;
    double energy;
    bool expectCutoffs;
  };
  const Case cases[] = {
      {Concrete, 30.0, None, 0.0, 1.0, false},
      {Aluminum, 0.3, None, 0.0, 0.021, true},  // scattered down below the cut-off
      {Lead, 0.0, Concrete, 30.0, 1.0, false},  // a lower slab of zero thickness is no slab
      {Concrete, 10.0, Lead, 5.0, 1.0, false},  // crossings of the interface both ways
      {None, 0.0, Iron, 8.0, 0.5, false},
      {Iron, 6.0, Lead, 4.0, 6.0, false},  // pair production in either slab
      {Lead, 3.0, Concrete, 20.0, 10.0, false},
  };
  for (const Case& c : cases) {
    const ProblemDescription problem = SlabProblem(c.m1, c.t1, c.m2, c.t2, c.energy);
    TransportSetup setup = PrepareTransport(problem);
    setup.collimation.cosHalfAngle = std::cos(40.0 * 3.141592025756836 / 180.0);
    auto tracked = std::make_unique<EscapeTallies>();
    auto replayed = std::make_unique<EscapeTallies>();
    RandomState random;
    RandomState replay;
    ReplayEvents events;
    std::int64_t count = 0;
    std::int64_t collisions = 0;
    for (int i = 0; i < 3000; ++i) {
      const PhotonState photon = SampleSourcePhoton(random, setup.collimation, count);
      replay = random;
      ReplayHistory(setup, problem, replay, *replayed, photon, events);
      collisions += TrackHistory(setup, random, *tracked, photon);
      ASSERT_EQ(random.randomSeed, replay.randomSeed) << "history " << i;
    }
    EXPECT_EQ(std::memcmp(tracked.get(), replayed.get(), sizeof(EscapeTallies)), 0);
    EXPECT_EQ(collisions, events.absorbed + events.pairs + events.cutoffs + events.scatters);
    EXPECT_GT(events.escapes, 0);
    EXPECT_GT(events.scatters, 0);
    EXPECT_GT(events.absorbed + events.lost, 0);
    if (c.expectCutoffs) {
      EXPECT_GT(events.cutoffs, 0);
    }
    if (c.energy > 1.022) {
      EXPECT_GT(events.pairs, 0);
      EXPECT_GT(events.secondInOtherSlab, 0);
    }
  }
}

TEST(TrackHistory, WithoutShieldEveryPhotonEscapesUncollidedWithoutDraws) {
  const ProblemDescription problem = SlabProblem(None, 0.0, None, 0.0, 6.0);
  TransportSetup setup = PrepareTransport(problem);
  setup.collimation.cosHalfAngle = 0.5;
  auto tallies = std::make_unique<EscapeTallies>();
  RandomState random;
  std::int64_t count = 0;
  const int histories = 500;
  for (int i = 0; i < histories; ++i) {
    const PhotonState photon = SampleSourcePhoton(random, setup.collimation, count);
    const std::int64_t seed = random.randomSeed;
    ASSERT_EQ(TrackHistory(setup, random, *tallies, photon), 0);
    ASSERT_EQ(random.randomSeed, seed);
  }
  for (int k = 0; k < 3; ++k) {  // every distance in use receives every photon
    EXPECT_EQ(TallyTotal(tallies->uncollidedCounts[k], kAngleBinCount), histories);
  }
  EXPECT_EQ(Total(*tallies, PhotonKind::Uncollided), 3 * histories);
  EXPECT_EQ(Total(*tallies, PhotonKind::Scattered), 0);
  EXPECT_EQ(Total(*tallies, PhotonKind::Annihilation), 0);
}

TEST(TrackHistory, AnnihilationPhotonsOnlyAbovePairThreshold) {
  struct Case {
    double energy;
    bool annihilation;
  };
  for (const Case c : {Case{0.9, false}, Case{1.02, false}, Case{3.0, true}, Case{10.0, true}}) {
    const ProblemDescription problem = SlabProblem(Iron, 5.0, Lead, 5.0, c.energy);
    TransportSetup setup = PrepareTransport(problem);
    setup.collimation.cosHalfAngle = 0.8;
    auto tallies = std::make_unique<EscapeTallies>();
    RandomState random;
    std::int64_t count = 0;
    for (int i = 0; i < 20000; ++i) {
      TrackSourcePhoton(setup, random, *tallies, count);
    }
    EXPECT_EQ(Total(*tallies, PhotonKind::Annihilation) > 0, c.annihilation) << c.energy;
    EXPECT_GT(Total(*tallies, PhotonKind::Scattered), 0);
  }
}

TEST(TrackHistory, UncollidedEscapesFollowTheAttenuationOverTheCone) {
  // Fraction of source photons escaping without interaction, against the mean
  // of exp(-sum sigma t / mu) over mu uniform in (cos psi, 1).
  struct Case {
    Material m1;
    double t1;
    Material m2;
    double t2;
    double energy;
  };
  const Case cases[] = {
      {Concrete, 20.0, None, 0.0, 1.25},
      {Iron, 5.0, Lead, 3.0, 6.0},
      {None, 0.0, Lead, 2.0, 1.0},
  };
  const double cosHalfAngle = std::cos(10.0 * 3.141592025756836 / 180.0);
  for (const Case& c : cases) {
    const ProblemDescription problem = SlabProblem(c.m1, c.t1, c.m2, c.t2, c.energy);
    TransportSetup setup = PrepareTransport(problem);
    setup.collimation.cosHalfAngle = cosHalfAngle;
    const MaterialValues totals = TotalsAt(c.energy);
    const double opticalDepth =
        (c.m1 != None ? PropertiesOf(c.m1).density * totals[c.m1] * c.t1 : 0.0) +
        (c.m2 != None ? PropertiesOf(c.m2).density * totals[c.m2] * c.t2 : 0.0);
    const int n = 1000;  // Simpson's rule over mu
    double sum = std::exp(-opticalDepth / cosHalfAngle) + std::exp(-opticalDepth);
    for (int i = 1; i < n; ++i) {
      const double mu = cosHalfAngle + (1.0 - cosHalfAngle) * i / n;
      sum += (i % 2 ? 4.0 : 2.0) * std::exp(-opticalDepth / mu);
    }
    const double expected = sum / (3.0 * n);

    auto tallies = std::make_unique<EscapeTallies>();
    RandomState random;
    std::int64_t count = 0;
    const int histories = 200000;
    for (int i = 0; i < histories; ++i) {
      TrackSourcePhoton(setup, random, *tallies, count);
    }
    const double fraction =
        static_cast<double>(TallyTotal(tallies->uncollidedCounts[0], kAngleBinCount)) / histories;
    const double sigma = std::sqrt(expected * (1.0 - expected) / histories);
    EXPECT_NEAR(fraction, expected, 4.0 * sigma)
        << "materials " << PropertiesOf(c.m1).name << " " << PropertiesOf(c.m2).name << " at "
        << c.energy << " MeV";
  }
}

// FNV-1a over the counts of the bins in use.
std::uint64_t Checksum(const EscapeTallies& t, int distances, int energyBins) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](std::int32_t value) {
    hash = (hash ^ static_cast<std::uint32_t>(value)) * 1099511628211ull;
  };
  for (int k = 0; k < distances; ++k) {
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      add(t.uncollidedCounts[k][ia]);
      add(t.annihilationCounts[k][ia]);
      for (int ie = 0; ie < energyBins; ++ie) {
        add(t.scatteredCounts[k][ie][ia]);
      }
    }
  }
  return hash;
}

TEST(TrackHistory, GoldenTallies) {
  // Recorded from the first version of the transport (iron under lead at
  // 6 MeV, a pentagon). It guards later optimisations: any change of a draw, a
  // constant or an order of operations changes these numbers. Change them only
  // for a deliberate change of results.
  ProblemDescription problem = SlabProblem(Iron, 6.0, Lead, 4.0, 6.0);
  problem.collimationType = CollimationKind::Polygon;
  problem.polygonFileName = "pentagon.dat";
  const double vertices[][2] = {{1.2, 0.0}, {0.3, 1.1}, {-0.9, 0.6}, {-0.8, -0.7}, {0.4, -1.0}};
  problem.polygonVertexCount = 5;
  for (int i = 0; i <= 5; ++i) {
    problem.polygonXM[i] = vertices[i % 5][0];
    problem.polygonYM[i] = vertices[i % 5][1];
  }
  TransportSetup setup = PrepareTransport(problem);
  setup.collimation.cosHalfAngle = 1.0 / std::sqrt(1.0 + 1.2 * 1.2);  // the cone through (1.2, 0)
  auto tallies = std::make_unique<EscapeTallies>();
  RandomState random;
  std::int64_t count = 0;
  for (int i = 0; i < 20000; ++i) {
    TrackSourcePhoton(setup, random, *tallies, count);
  }
  EXPECT_EQ(count, 25647);
  EXPECT_EQ(random.randomSeed, 2103444800);
  EXPECT_EQ(Total(*tallies, PhotonKind::Uncollided), 1278);
  EXPECT_EQ(Total(*tallies, PhotonKind::Annihilation), 219);
  EXPECT_EQ(Total(*tallies, PhotonKind::Scattered), 2238);
  EXPECT_EQ(Checksum(*tallies, 3, 10), 15560701393891507348ull);
}

}  // namespace
}  // namespace doril
