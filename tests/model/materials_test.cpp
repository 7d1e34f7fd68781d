#include "model/materials.h"

#include <gtest/gtest.h>

#include <cmath>

namespace doril {
namespace {

// Klein-Nishina cross section per electron, barn.
double KleinNishinaPerElectron(double energy) {
  const double k = energy / 0.511;
  const double re2 = 0.0794077;  // classical electron radius squared, barn
  const double l = std::log(1.0 + 2.0 * k);
  return 2.0 * std::acos(-1.0) * re2 *
         ((1.0 + k) / (k * k) * (2.0 * (1.0 + k) / (1.0 + 2.0 * k) - l / k) + l / (2.0 * k) -
          (1.0 + 3.0 * k) / ((1.0 + 2.0 * k) * (1.0 + 2.0 * k)));
}

TEST(ComptonCoefficient, FollowsKleinNishinaTimesTheElectronsPerGram) {
  // Above 0.5 MeV binding hardly matters: Z electrons per atom scatter freely.
  const double electrons[] = {13.0, 0.50932 * 18.77, 26.0, 82.0};  // concrete: effective Z
  for (int m = 1; m <= 4; ++m) {
    for (const double energy : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 100.0}) {
      const double expected = electrons[m - 1] * KleinNishinaPerElectron(energy) * 0.602252 /
                              materialAtomicWeight[m - 1];
      EXPECT_NEAR(ComptonCoefficient(std::log10(energy), m) / expected, 1.0, 0.03)
          << "material " << m << " at " << energy << " MeV";
    }
  }
}

TEST(TotalCoefficient, AgreesWithTabulatedAttenuation) {
  struct Case {
    int material;
    double energy;    // MeV
    double expected;  // cm2/g, tabulated mass attenuation coefficient
  };
  const Case cases[] = {
      {1, 0.5, 0.08445}, {1, 1.0, 0.06146},  {1, 10.0, 0.02318},  // aluminum
      {2, 1.0, 0.06372}, {2, 10.0, 0.02219},                      // ordinary concrete
      {3, 0.1, 0.3717},  {3, 0.5, 0.08414},  {3, 1.0, 0.05995},  {3, 10.0, 0.02994},   // iron
      {4, 0.5, 0.1614},  {4, 1.0, 0.07102},  {4, 10.0, 0.04972}, {4, 100.0, 0.09378},  // lead
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(TotalCoefficient(std::log10(c.energy), c.material) / c.expected, 1.0, 0.06)
        << "material " << c.material << " at " << c.energy << " MeV";
  }
}

TEST(PairCoefficient, IsZeroBelowThresholdAndTheEightTermFitAbove) {
  for (int m = 1; m <= 4; ++m) {
    for (const double energy : {0.02, 0.511, 1.0, 1.0219}) {
      EXPECT_EQ(PairCoefficient(std::log10(energy), m), 0.0) << m << " " << energy;
    }
    // Above the threshold: the form b0 + b1 x + b2/x + b3 x^2 + b4/x^2 + b5 x^3
    // + b6/x^3 + b7 x^4, evaluated term by term.
    const auto& b = fitCoefficients[4 + m - 1];
    for (const double energy : {1.5, 3.0, 6.0, 20.0, 100.0}) {
      const double x = std::log10(energy);
      const double p = b[0] + b[1] * x + b[2] / x + b[3] * x * x + b[4] / (x * x) +
                       b[5] * x * x * x + b[6] / (x * x * x) + b[7] * x * x * x * x;
      const double expected = std::pow(10.0, p) * 0.602252 / materialAtomicWeight[m - 1];
      EXPECT_NEAR(PairCoefficient(x, m) / expected, 1.0, 1e-12) << m << " " << energy;
      EXPECT_GT(PairCoefficient(x, m), 0.0);
    }
  }
  // Lead at 10 MeV: pair production is most of the attenuation.
  EXPECT_GT(PairCoefficient(1.0, 4), 0.6 * TotalCoefficient(1.0, 4));
}

TEST(Coefficients, ComptonPlusPairMayExceedTheTotal) {
  // The fits are independent; the tracking then never selects absorption.
  EXPECT_GT(ComptonCoefficient(std::log10(0.2), 1), TotalCoefficient(std::log10(0.2), 1));
  const double x = std::log10(3.0);
  EXPECT_GT(ComptonCoefficient(x, 2) + PairCoefficient(x, 2), TotalCoefficient(x, 2));
}

TEST(MeanFreePathsToCm, HoldsThatManyMeanFreePaths) {
  EXPECT_EQ(MeanFreePathsToCm(3.0, 4, 1.0), 3.0 / (11.36 * TotalCoefficient(0.0, 4)));
  for (int m = 1; m <= 4; ++m) {
    const double cm = MeanFreePathsToCm(2.5, m, 6.0);
    EXPECT_NEAR(cm * materialDensity[m - 1] * TotalCoefficient(std::log10(6.0), m), 2.5, 1e-12);
  }
}

}  // namespace
}  // namespace doril
