/*
 * Evaluates Klein-Nishina scattering and samples its angle. The total normalises the density,
 * which MeanTransferFraction integrates over the cosine; the sampler needs neither, since
 * rejection depends only on the shape of the distribution.
 */
#include "tools/lbrf/physics/klein_nishina.h"

#include <cmath>

#include "model/constants.h"

namespace doril::lbrf {

double KleinNishinaTotal(double k) {
  if (k < 1e-3) {
    // Series about k = 0; the closed form loses digits there.
    return 8.0 * kPi / 3.0 * (1.0 - 2.0 * k + 5.2 * k * k);
  }
  const double l = std::log1p(2.0 * k);
  const double a = 1.0 + 2.0 * k;
  // The difference in the inner bracket shrinks as k^2 while its factor grows as 1/k^2, hence the
  // cancellation at small k.
  return 2.0 * kPi *
         ((1.0 + k) / (k * k) * (2.0 * (1.0 + k) / a - l / k) + l / (2.0 * k) -
          (1.0 + 3.0 * k) / (a * a));
}

double KleinNishinaDensity(double k, double mu) {
  return KleinNishinaDensity(k, mu, 1.0 / KleinNishinaTotal(k));
}

double MeanTransferFraction(double e) {
  // Gauss-Legendre on panels of mu: the density is smooth but forward-peaked
  // at high energy, so the panels are many.
  static constexpr double kNodes[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                       0.8611363115940526};
  static constexpr double kWeights[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                         0.3478548451374538};
  const double k = e / kElectronRestEnergyCodata;
  const double inverseTotal = 1.0 / KleinNishinaTotal(k);
  constexpr int kPanels = 200;
  double sum = 0.0;
  for (int p = 0; p < kPanels; ++p) {
    // Each panel is 0.01 wide: p = 0 covers -1 to -0.99, with half = 0.005.
    const double lo = -1.0 + 2.0 * p / kPanels, half = 1.0 / kPanels;
    for (int q = 0; q < 4; ++q) {
      const double mu = lo + half * (1.0 + kNodes[q]);
      const double eps = 1.0 / (1.0 + k * (1.0 - mu));
      // 1 - eps is the share of the energy the electron receives; the density is normalised, so
      // the sum needs no further division.
      sum += kWeights[q] * half * (1.0 - eps) * KleinNishinaDensity(k, mu, inverseTotal);
    }
  }
  return sum;
}

double SampleKleinNishinaCosine(JumpedStreamRandom& random, double k) {
  // k must be positive, as both branches divide by it. For k = 1 the first branch is tried with
  // probability 3/11.
  const double branch = (1.0 + 2.0 * k) / (9.0 + 2.0 * k);
  for (;;) {
    const double r1 = NextRandom(random), r2 = NextRandom(random), r3 = NextRandom(random);
    if (r1 <= branch) {
      const double eta = 1.0 + 2.0 * k * r2;
      if (r3 <= 4.0 * (1.0 / eta - 1.0 / (eta * eta))) {
        return 1.0 - (eta - 1.0) / k;
      }
    } else {
      // With k = 1 and r2 = 0.5, eta = 1.5 and mu = 0.5, kept if r3 <= 0.458; otherwise three new
      // numbers are drawn.
      const double eta = (1.0 + 2.0 * k) / (1.0 + 2.0 * k * r2);
      const double mu = 1.0 - (eta - 1.0) / k;
      if (r3 <= 0.5 * (mu * mu + 1.0 / eta)) {
        return mu;
      }
    }
  }
}

}  // namespace doril::lbrf
