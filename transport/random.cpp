#include "transport/random.h"

#include <cmath>
#include <cstdint>

namespace doril {

namespace {
constexpr double kMultiplier = 16807.0;
constexpr double kModulus = 2147483647.0;
constexpr double kInverseModulus = 4.656612875245797e-10;  // nearest double to 1 / kModulus
constexpr double kTwoPiDecimal = 6.2831853;
}  // namespace

double NextRandom(RandomState& random) {
  // Every product stays below 2^46, so the arithmetic is exact and k is the
  // exact quotient: the states follow s <- 16807 s mod (2^31 - 1).
  double s = random.randomSeed * kMultiplier;
  const auto k = static_cast<std::int32_t>(s * kInverseModulus);
  s = s - static_cast<double>(k) * kModulus;
  random.randomSeed = s;
  return s * kInverseModulus;
}

void SampleIsotropicDirection(RandomState& random, double& mu, double& phi) {
  const double r1 = NextRandom(random);
  mu = 2.0 * r1 - 1.0;
  const double r2 = NextRandom(random);
  phi = kTwoPiDecimal * r2;
}

void DirectionComponents(double phi, double& u, double& v, double mu) {
  const double s = std::sqrt(1.0 - mu * mu);
  u = s * std::cos(phi);
  v = s * std::sin(phi);
}

}  // namespace doril
