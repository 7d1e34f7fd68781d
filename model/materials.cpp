#include "model/materials.h"

#include <cmath>

#include "model/constants.h"

namespace doril {

namespace {
constexpr double kAvogadroBarn = 0.602252;  // Avogadro's number times 1e-24 cm2 per barn

// Horner form of the degree-10 polynomial with the coefficients c_0 .. c_10.
double Polynomial10(const std::array<double, 11>& c, double x) {
  double p = c[10];
  for (int k = 9; k >= 0; --k) {
    p = p * x + c[k];
  }
  return p;
}

// The Compton fit (log10 of barns per atom) as cm2/g.
double ComptonFromFit(const MaterialProperties& properties, double p) {
  return std::pow(10.0, p) * kAvogadroBarn / properties.atomicWeight;
}
}  // namespace

double ComptonCoefficient(double x, Material material) {
  const MaterialProperties& properties = PropertiesOf(material);
  return ComptonFromFit(properties, Polynomial10(properties.compton, x));
}

double PairCoefficient(double x, Material material) {
  static const double threshold = std::log10(kPairThresholdEnergy);
  if (threshold > x) {
    return 0.0;
  }
  const MaterialProperties& properties = PropertiesOf(material);
  const std::array<double, 8>& b = properties.pair;
  // P = b0 + b1 x + b2/x + b3 x^2 + b4/x^2 + b5 x^3 + b6/x^3 + b7 x^4.
  const double t1 = (b[7] * x + b[5]) * x + b[3];
  const double t2 = b[6] / x + b[4];
  const double p = (b[1] + t1 * x) * x + (b[2] + t2 / x) / x + b[0];
  return std::pow(10.0, p) * kAvogadroBarn / properties.atomicWeight;
}

double TotalCoefficient(double x, Material material) {
  // This fit is already log10 of cm2/g.
  return std::pow(10.0, Polynomial10(PropertiesOf(material).total, x));
}

void TotalAndComptonCoefficients(double x, Material material, double& total, double& compton) {
  const MaterialProperties& properties = PropertiesOf(material);
  // Polynomial10 of both fits, one step of each in turn: two independent
  // chains of the same operations.
  double p = properties.total[10];
  double q = properties.compton[10];
  for (int k = 9; k >= 0; --k) {
    p = p * x + properties.total[k];
    q = q * x + properties.compton[k];
  }
  total = std::pow(10.0, p);
  compton = ComptonFromFit(properties, q);
}

double MeanFreePathsToCm(double meanFreePaths, Material material, double energy) {
  return meanFreePaths /
         (PropertiesOf(material).density * TotalCoefficient(std::log10(energy), material));
}

}  // namespace doril
