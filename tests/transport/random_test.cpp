#include "transport/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace doril {
namespace {

constexpr double kScale = 4.656612875245797e-10;

TEST(NextRandom, ReproducesTheMinimalStandardSequence) {
  RandomState random;
  EXPECT_EQ(NextRandom(random), 16807.0 * kScale);
  EXPECT_EQ(random.randomSeed, 16807);
  for (int i = 1; i < 10000; ++i) {
    NextRandom(random);
  }
  EXPECT_EQ(random.randomSeed, 1043618065);  // the published check value
}

// The step as the generator is defined, in double arithmetic.
double DoubleArithmeticStep(double& seed) {
  double s = seed * 16807.0;
  const auto k = static_cast<std::int32_t>(s * kScale);
  s = s - static_cast<double>(k) * 2147483647.0;
  seed = s;
  return s * kScale;
}

TEST(NextRandom, MatchesTheDoubleArithmeticAndStaysInsideTheOpenInterval) {
  // The integer state must give the same states and values, from seed 1, from
  // the smallest and largest states and from states whose product with 16807
  // lies just above or below a multiple of 2^31 or of the modulus.
  for (const std::int64_t seed :
       {std::int64_t{1}, std::int64_t{2}, std::int64_t{2147483646}, std::int64_t{127773},
        std::int64_t{127774}, std::int64_t{1277731}, std::int64_t{2147480000}}) {
    RandomState random{seed};
    double reference = static_cast<double>(seed);
    for (int i = 0; i < 1000000; ++i) {
      const double expected = DoubleArithmeticStep(reference);
      const double r = NextRandom(random);
      ASSERT_EQ(static_cast<double>(random.randomSeed), reference) << "draw " << i;
      ASSERT_EQ(r, expected);
      ASSERT_GT(r, 0.0);
      ASSERT_LT(r, 1.0);
    }
  }
}

TEST(SampleIsotropicDirection, DrawsMuFirstThenPhi) {
  RandomState random{123456789};
  for (int i = 0; i < 1000; ++i) {
    RandomState replay = random;
    double mu = 0.0;
    double phi = 0.0;
    SampleIsotropicDirection(random, mu, phi);
    const double r1 = NextRandom(replay);
    const double r2 = NextRandom(replay);
    ASSERT_EQ(mu, 2.0 * r1 - 1.0);
    ASSERT_EQ(phi, 6.2831853 * r2);
    ASSERT_EQ(random.randomSeed, replay.randomSeed);
    ASSERT_GT(mu, -1.0);
    ASSERT_LT(mu, 1.0);
    ASSERT_GT(phi, 0.0);
    ASSERT_LT(phi, 6.2831853);
  }
}

TEST(DirectionComponents, GivesTheHorizontalComponents) {
  struct Case {
    double mu, phi, u, v;
  };
  const Case cases[] = {
      {0.0, 0.0, 1.0, 0.0},
      {0.6, std::acos(-1.0) / 2.0, 0.0, 0.8},
      {-0.8, std::acos(-1.0), -0.6, 0.0},
      {1.0, 1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double u = -9.0;
    double v = -9.0;
    DirectionComponents(c.phi, u, v, c.mu);
    EXPECT_NEAR(u, c.u, 1e-15) << "mu " << c.mu << " phi " << c.phi;
    EXPECT_NEAR(v, c.v, 1e-15) << "mu " << c.mu << " phi " << c.phi;
  }
}

// The response tool's streams: pinned first draws (a changed conversion, seed
// mix or jump moves them), and streams of one seed distinct from each other
// and from those of another seed.
TEST(JumpedStreamRandom, DrawsThePinnedNumbersAndKeepsStreamsApart) {
  struct Case {
    std::uint64_t seed;
    int stream;
    double first;
    std::uint64_t secondBits;
  };
  const Case cases[] = {
      {42, 0, 0x1.5780b2e0c2ec4p-4, 6990951692964543102ULL},
      {42, 1, 0x1.4021bbe0f2fd3p-2, 13414075677763163907ULL},
      {20240611, 3, 0x1.be92adf463546p-1, 8226391428704269733ULL},
  };
  for (const Case& c : cases) {
    JumpedStreamRandom random = SeedJumpedStream(c.seed, c.stream);
    EXPECT_EQ(NextRandom(random), c.first) << c.seed << " stream " << c.stream;
    EXPECT_EQ(NextBits(random.stream), c.secondBits) << c.seed << " stream " << c.stream;
  }
  JumpedStreamRandom a = SeedJumpedStream(42, 1), b = SeedJumpedStream(42, 1),
                     c = SeedJumpedStream(42, 2), d = SeedJumpedStream(43, 1);
  double sum = 0.0;
  for (int i = 0; i < 1000; ++i) {
    const double x = NextRandom(a);
    ASSERT_EQ(x, NextRandom(b));
    ASSERT_GT(x, 0.0);
    ASSERT_LT(x, 1.0);
    sum += x;
    EXPECT_NE(x, NextRandom(c));
    EXPECT_NE(x, NextRandom(d));
  }
  EXPECT_NEAR(sum / 1000, 0.5, 0.03);
}

}  // namespace
}  // namespace doril
