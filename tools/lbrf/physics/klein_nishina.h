// Klein-Nishina scattering of a photon on a free electron at rest.
#pragma once

#include "model/constants.h"
#include "transport/random.h"

namespace doril::lbrf {

// Total cross section divided by the squared classical electron radius, for
// k = E / (m c^2).
double KleinNishinaTotal(double k);

// Probability density of the cosine mu of the scattering angle (normalised
// over -1..1) for k = E / (m c^2).
double KleinNishinaDensity(double k, double mu);

// Same, with the total precomputed: pi eps^2 (eps + 1/eps - 1 + mu^2) / total.
inline double KleinNishinaDensity(double k, double mu, double inverseTotal) {
  const double eps = 1.0 / (1.0 + k * (1.0 - mu));
  return kPi * eps * eps * (eps + 1.0 / eps - 1.0 + mu * mu) * inverseTotal;
}

// Mean fraction of the photon energy given to the electron, at energy e (MeV).
double MeanTransferFraction(double e);

// Draws the cosine of the scattering angle (Kahn's rejection method); the
// scattered energy is E / (1 + k (1 - mu)).
double SampleKleinNishinaCosine(JumpedStreamRandom& random, double k);

}  // namespace doril::lbrf
