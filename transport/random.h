// The uniform random number generator of the transport and the two direction
// samplers built on it.
#pragma once

namespace doril {

// Minimal standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1), held as a double. The state is always an integer value
// in 1 .. 2147483646; a run stores 1.0 in it before its first draw.
struct RandomState {
  double randomSeed = 1.0;
};

// Advances the state and returns it scaled into (0, 1); never 0 or 1.
double NextRandom(RandomState& random);

// An isotropic direction: mu = 2 r1 - 1 in (-1, 1), then phi = 6.2831853 r2
// in (0, 6.2831853). Two draws, mu first.
void SampleIsotropicDirection(RandomState& random, double& mu, double& phi);

// Horizontal components of the unit direction (mu, phi):
// u = sqrt(1 - mu^2) cos phi, v = sqrt(1 - mu^2) sin phi. Draws nothing.
void DirectionComponents(double phi, double& u, double& v, double mu);

}  // namespace doril
