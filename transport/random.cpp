#include "transport/random.h"

#include <cmath>

#include "model/constants.h"

namespace doril {

void SampleIsotropicDirection(RandomState& random, double& mu, double& phi) {
  const double r1 = NextRandom(random);
  mu = 2.0 * r1 - 1.0;
  const double r2 = NextRandom(random);
  phi = kTwoPi7Decimals * r2;
}

void DirectionComponents(double phi, double& u, double& v, double mu) {
  const double s = std::sqrt(1.0 - mu * mu);
  u = s * std::cos(phi);
  v = s * std::sin(phi);
}

}  // namespace doril
