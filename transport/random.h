// The uniform random number generator of the transport and the two direction
// samplers built on it.
#pragma once

#include <cstdint>

namespace doril {

// Minimal standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1; S. K. Park and K. W. Miller, "Random number generators:
// good ones are hard to find", Commun. ACM 31 (1988) 1192-1201), held as a
// double. The state is always an integer value in 1 .. 2147483646; a run
// stores 1.0 in it before its first draw.
struct RandomState {
  double randomSeed = 1.0;
};

// Advances the state and returns it scaled into (0, 1); never 0 or 1.
// Inline: it is called several times per collision.
inline double NextRandom(RandomState& random) {
  constexpr double kMultiplier = 16807.0;
  constexpr double kModulus = 2147483647.0;
  constexpr double kInverseModulus = 4.656612875245797e-10;  // nearest double to 1 / kModulus
  // Every product stays below 2^46, so the arithmetic is exact and k is the
  // exact quotient: the states follow s <- 16807 s mod (2^31 - 1).
  double s = random.randomSeed * kMultiplier;
  const auto k = static_cast<std::int32_t>(s * kInverseModulus);
  s = s - static_cast<double>(k) * kModulus;
  random.randomSeed = s;
  return s * kInverseModulus;
}

// An isotropic direction: mu = 2 r1 - 1 in (-1, 1), then phi = 6.2831853 r2
// in (0, 6.2831853). Two draws, mu first.
void SampleIsotropicDirection(RandomState& random, double& mu, double& phi);

// Horizontal components of the unit direction (mu, phi):
// u = sqrt(1 - mu^2) cos phi, v = sqrt(1 - mu^2) sin phi. Draws nothing.
void DirectionComponents(double phi, double& u, double& v, double mu);

}  // namespace doril
