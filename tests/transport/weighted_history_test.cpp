#include "transport/weighted_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tests/transport/slab_problem.h"

namespace doril {
namespace {

using enum Material;

// A silo of 30 degrees under up to two slabs on a lower face at 2 m,
// detectors at 500 and 1000 m.
ProblemDescription SlabProblem(Material m1, double t1, Material m2, double t2, double energy) {
  return testing::SlabProblem({2.0, 1.0, 1000.0, 1}, m1, t1, m2, t2, energy);
}

// The weighted game's state for histories drawn from one stream: escape
// weights, the bank of waiting photons and the candidates sampled.
struct WeightedGame {
  explicit WeightedGame(std::uint64_t seed) : random(SeedStream(seed, 0)) {}
  void Track(const TransportSetup& setup) {
    TrackWeightedSourcePhoton(setup, random, *weights, *bank, sampled);
  }
  std::unique_ptr<EscapeWeights> weights = std::make_unique<EscapeWeights>();
  std::unique_ptr<PhotonBank> bank = std::make_unique<PhotonBank>();
  StreamRandom random;
  std::int64_t sampled = 0;
};

TEST(ExactSum, SumsDoNotDependOnTheOrder) {
  // Terms from a weight of the deepest shields to many histories' worth.
  const std::vector<double> terms = {1e-30, 0.1, 3.0e5, 1.0 / 3.0, 7e-17, 2.5, 1e-13, 0.1};
  ExactSum forward;
  ExactSum backward;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    AddExactly(forward, terms[i]);
    AddExactly(backward, terms[terms.size() - 1 - i]);
  }
  EXPECT_EQ(forward.limbs, backward.limbs);
  long double exact = 0.0L;
  for (const double t : terms) {
    exact += t;
  }
  EXPECT_EQ(ValueOf(forward), static_cast<double>(exact));
  // Nothing to add: zero, and what a weight never is.
  ExactSum none;
  for (const double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    AddExactly(none, t);
  }
  EXPECT_EQ(ValueOf(none), 0.0);
  // A carry across the limbs: 2^-64 short of 1, then 2^-64.
  ExactSum carry;
  AddExactly(carry, 1.0 - 0x1.0p-53);
  AddExactly(carry, 0x1.0p-53);
  EXPECT_EQ(ValueOf(carry), 1.0);
  EXPECT_EQ(carry.limbs[0], 0u);
  EXPECT_EQ(carry.limbs[1], 0u);
}

TEST(NextSplittingPlaneCm, WholeDepthsInTheSlabThenTheInterface) {
  // 10 cm of concrete under 5 cm of lead at 1.25 MeV: planes every 1 / sigma.
  const TransportSetup setup = PrepareTransport(SlabProblem(Concrete, 10.0, Lead, 5.0, 1.25));
  const double z0 = setup.z0Cm;
  const double z1 = setup.z1Cm;
  const double lowerTau = setup.sigma1PerCm * 10.0;
  ASSERT_GT(lowerTau, 1.0);
  ASSERT_LT(lowerTau, 2.0);
  const double first = z0 + 1.0 / setup.sigma1PerCm;
  EXPECT_DOUBLE_EQ(NextSplittingPlaneCm(setup, z0), first);
  EXPECT_GT(NextSplittingPlaneCm(setup, first), first);  // on a plane: the next one,
  EXPECT_EQ(NextSplittingPlaneCm(setup, first), z1);     // here the interface
  // Just below a plane by rounding, never past the interface.
  EXPECT_EQ(NextSplittingPlaneCm(setup, std::nextafter(first, 0.0)), first);
  EXPECT_EQ(NextSplittingPlaneCm(setup, std::nextafter(z1, 0.0)), z1);
  // In the lead: whole depths counted through both slabs, none at the top.
  const double lead = z1 + (std::floor(lowerTau) + 1.0 - lowerTau) / setup.sigma2PerCm;
  EXPECT_DOUBLE_EQ(NextSplittingPlaneCm(setup, z1), lead);
  EXPECT_EQ(NextSplittingPlaneCm(setup, setup.z2Cm - 1e-9),
            std::numeric_limits<double>::infinity());
  for (double z = z0; z < setup.z2Cm; z += 0.01) {
    const double plane = NextSplittingPlaneCm(setup, z);
    ASSERT_GT(plane, z);
    if (z < z1) {
      ASSERT_LE(plane, z1) << z;
    }
  }
  // One slab: no interface to stop at.
  const TransportSetup alone = PrepareTransport(SlabProblem(Concrete, 10.0, None, 0.0, 1.25));
  EXPECT_EQ(NextSplittingPlaneCm(alone, first), std::numeric_limits<double>::infinity());
}

TEST(TargetWeight, OneAtTheSourceFallingWithDepthHigherForSofterPhotonsAndLowerMovingUp) {
  const TransportSetup setup = PrepareTransport(SlabProblem(Concrete, 30.0, Iron, 5.0, 1.25));
  const double x = std::log10(1.25);
  EXPECT_NEAR(TargetWeight(setup, setup.z0Cm, x, kDirectionCentre), 1.0, 1e-12);
  EXPECT_NEAR(TargetWeight(setup, setup.z1Cm, x, kDirectionCentre),
              std::exp(-setup.sigma1PerCm * 30.0), 1e-12);
  EXPECT_NEAR(TargetWeight(setup, setup.z2Cm, x, kDirectionCentre),
              std::exp(-setup.shieldMeanFreePaths), 1e-14);
  for (const double z : {setup.z0Cm, setup.z0Cm + 12.0, setup.z1Cm + 2.0}) {
    EXPECT_GT(TargetWeight(setup, z, std::log10(0.3), 0.5), TargetWeight(setup, z, x, 0.5)) << z;
    EXPECT_GT(TargetWeight(setup, z, x, -0.5), TargetWeight(setup, z, x, 0.2)) << z;
    EXPECT_GT(TargetWeight(setup, z, x, 0.2), TargetWeight(setup, z, x, 1.0)) << z;
  }
}

// The weighted game's photons carry weights that stay finite and positive,
// and a history leaves the bank empty: deep lead with pair production, a
// single slab, two slabs at low energy.
TEST(TrackWeightedHistory, WeightsStayFiniteAndTheBankEmpties) {
  struct Case {
    Material m1;
    double t1;
    Material m2;
    double t2;
    double energy;
  };
  for (const Case& c : {Case{None, 0.0, Lead, 20.0, 10.0}, Case{Concrete, 80.0, None, 0.0, 1.25},
                        Case{Iron, 2.0, Lead, 0.5, 0.2}}) {
    const TransportSetup setup = PrepareTransport(SlabProblem(c.m1, c.t1, c.m2, c.t2, c.energy));
    WeightedGame game(1);
    for (int i = 0; i < 2000; ++i) {
      game.Track(setup);
      ASSERT_EQ(game.bank->count, 0);
    }
    double total = 0.0;
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      for (int ie = 0; ie < kMaxEnergyBins; ++ie) {
        total += game.weights->scattered[0][ie][ia];
      }
      total += game.weights->annihilation[0][ia] + game.weights->uncollided[0][ia];
    }
    ASSERT_TRUE(std::isfinite(total));
    EXPECT_GT(total, 0.0) << c.energy;
  }
}

// Behind 15 to 27 mean free paths the uncollided photons that the weighted
// game lets escape, split on every plane on the way, carry the exact
// transmission: the mean of exp(-T / mu) over the cone, within 3 standard
// errors (of the history scores). The analog game would need some 10^13
// histories for one such photon behind the concrete.
TEST(TrackWeightedHistory, UncollidedTransmissionOfDeepShieldsIsExact) {
  struct Case {
    Material m1;
    double t1;
    Material m2;
    double t2;
    double energy;
    double halfAngle;
  };
  for (const Case& c :
       {Case{Concrete, 200.0, None, 0.0, 1.25, 75.0}, Case{Lead, 25.0, None, 0.0, 1.25, 75.0},
        Case{Concrete, 60.0, Lead, 10.0, 1.25, 75.0},
        Case{Concrete, 150.0, None, 0.0, 0.662, 30.0}}) {
    ProblemDescription problem = SlabProblem(c.m1, c.t1, c.m2, c.t2, c.energy);
    problem.collimationHalfAngle = c.halfAngle;
    const TransportSetup setup = PrepareTransport(problem);
    double depth = 0.0;  // mean free paths at the source energy
    for (const auto& [m, cm] : {std::pair{c.m1, c.t1}, std::pair{c.m2, c.t2}}) {
      if (m != None) {
        depth += PropertiesOf(m).density * TotalCoefficient(std::log10(c.energy), m) * cm;
      }
    }
    SCOPED_TRACE(::testing::Message() << depth << " mean free paths");
    const double cosine = setup.collimation.cosHalfAngle;
    double exact = 0.0;
    constexpr int kSteps = 100000;
    for (int i = 0; i < kSteps; ++i) {
      exact += std::exp(-depth / (cosine + (1.0 - cosine) * (i + 0.5) / kSteps)) / kSteps;
    }
    WeightedGame game(9);
    double sum = 0.0;
    double squares = 0.0;
    double before = 0.0;
    constexpr int kHistories = 20000;
    for (int i = 0; i < kHistories; ++i) {
      game.Track(setup);
      double total = 0.0;
      for (const double w : game.weights->uncollided[0]) {
        total += w;
      }
      sum += total - before;
      squares += (total - before) * (total - before);
      before = total;
    }
    ASSERT_EQ(game.sampled, kHistories);  // a silo: every candidate passes
    const double mean = sum / kHistories;
    const double standardError = std::sqrt((squares / kHistories - mean * mean) / kHistories);
    ASSERT_GT(standardError, 0.0);
    EXPECT_LT(std::abs(mean - exact), 3.0 * standardError)
        << mean << " +- " << standardError << " against " << exact;
  }
}

TEST(TrackWeightedHistory, WithoutShieldEverySourcePhotonEscapesWithWeightOne) {
  const TransportSetup setup = PrepareTransport(SlabProblem(None, 0.0, None, 0.0, 1.25));
  WeightedGame game(1);
  for (int i = 0; i < 100; ++i) {
    game.Track(setup);
  }
  for (int k = 0; k < 2; ++k) {
    double total = 0.0;
    for (const double w : game.weights->uncollided[k]) {
      total += w;
    }
    EXPECT_EQ(total, 100.0);
  }
  EXPECT_EQ(game.sampled, 100);
}

}  // namespace
}  // namespace doril
