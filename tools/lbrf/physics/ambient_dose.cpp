/*
 * Interpolates the conversion table as a power law between neighbouring rows, which requires every
 * coefficient to be positive.
 */
#include "tools/lbrf/physics/ambient_dose.h"

#include <cmath>

namespace doril::lbrf {

double AmbientDosePerFluence(double energy) {
  if (energy < kAmbientDoseEnergies.front()) {
    return 0.0;
  }
  if (energy >= kAmbientDoseEnergies.back()) {
    return kAmbientDoseCoefficients.back();
  }
  // At exactly 0.01 MeV the search ends at hi = 1, and ln(energy / e0) = 0 returns the first
  // coefficient, 0.061.
  int hi = 1;
  while (kAmbientDoseEnergies[hi] < energy) {
    ++hi;
  }
  const double e0 = kAmbientDoseEnergies[hi - 1], e1 = kAmbientDoseEnergies[hi];
  const double h0 = kAmbientDoseCoefficients[hi - 1], h1 = kAmbientDoseCoefficients[hi];
  return h0 * std::exp(std::log(h1 / h0) * std::log(energy / e0) / std::log(e1 / e0));
}

}  // namespace doril::lbrf
