#include "skyshine/lbrf_evaluation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/skyshine/lbrf_test_files.h"
#include "transport/escape_tallies.h"

namespace doril {
namespace {

void FillSet(LbrfCoefficientSet& set, double a, double b, double c) {
  for (auto* table : {&set.a, &set.b, &set.c}) {
    for (auto& row : *table) {
      row.fill(table == &set.a ? a : table == &set.b ? b : c);
    }
  }
}

LbrfTables UniformTables(double a, double b, double c) {
  LbrfTables tables;
  FillSet(tables.lowEnergySet, a, b, c);
  FillSet(tables.highEnergySet, a, b, c);
  return tables;
}

double Fit(const LbrfCoefficientSet& set, int i, int j, double x) {
  return std::pow(x, set.b[i][j]) * std::exp(set.a[i][j] - set.c[i][j] * x);
}

TEST(LbrfEvaluationTest, GridsHoldTheSinglePrecisionEnergies) {
  EXPECT_EQ(lbrfLowEnergies[0], 0.019999999552965164);
  EXPECT_EQ(lbrfLowEnergies[5], 0.10000000149011612);
  EXPECT_EQ(lbrfLowEnergies[14], 15.0);
  EXPECT_EQ(kLbrfKappa, static_cast<double>(1.308e-11f));
}

// With every coefficient 0 the fit is 1 everywhere, also where it is
// extrapolated, and only the prefactor kappa * E * r^2 remains.
TEST(LbrfEvaluationTest, ZeroCoefficientsLeaveThePrefactor) {
  const LbrfTables tables = UniformTables(0.0, 0.0, 0.0);
  struct Case {
    double energy, angle, distance, density;
  };
  const std::vector<Case> cases = {
      {0.02, 0.5, 100.0, 0.0012},  {1.25, 33.3, 750.0, 0.0012},  {14.999, 180.0, 1.0, 0.0006},
      {15.0, 0.0, 2500.0, 0.0024}, {100.0, 170.0, 40.0, 0.0011}, {0.511, 95.0, 333.0, 0.0013},
  };
  for (const Case& c : cases) {
    const double r = c.density / kReferenceAirDensity;
    EXPECT_EQ(EvaluateLbrf(tables, c.energy, c.angle, c.distance, c.density),
              ((r * r) * c.energy) * kLbrfKappa)
        << c.energy << " MeV, " << c.angle << " deg";
  }
}

// At a grid node of energy and angle the interpolation weights are exactly
// zero and the node's own fit is returned, the last nodes included.
TEST(LbrfEvaluationTest, GridNodesUseTheirOwnCoefficients) {
  const LbrfTables tables = testing::SmoothTables();
  const double x = 420.0;
  for (int i = 0; i < kLbrfLowEnergyCount - 1; ++i) {  // 15 MeV itself belongs to the high set
    for (int j = 0; j < kLbrfLowAngleCount; ++j) {
      const double energy = lbrfLowEnergies[i];
      EXPECT_DOUBLE_EQ(EvaluateLbrf(tables, energy, lbrfLowAngles[j], x, 0.0012),
                       kLbrfKappa * energy * Fit(tables.lowEnergySet, i, j, x))
          << i << "," << j;
    }
  }
  for (int i = 0; i < kLbrfHighEnergyCount; ++i) {
    for (int j = 0; j < kLbrfHighAngleCount; ++j) {
      const double energy = lbrfHighEnergies[i];
      if (energy < kHighEnergyThreshold) {
        continue;  // 10 MeV is evaluated with the low set
      }
      EXPECT_DOUBLE_EQ(EvaluateLbrf(tables, energy, lbrfHighAngles[j], x, 0.0012),
                       kLbrfKappa * energy * Fit(tables.highEnergySet, i, j, x))
          << i << "," << j;
    }
  }
}

// The set is chosen by energy: 15 MeV and above the high set, below it the low set.
TEST(LbrfEvaluationTest, FifteenMeVUsesTheHighSet) {
  LbrfTables tables;
  FillSet(tables.lowEnergySet, 0.0, 0.0, 0.0);
  FillSet(tables.highEnergySet, 1.0, 0.0, 0.0);
  for (const double energy : {14.999, 15.0, 37.0}) {
    const double fit = energy < 15.0 ? 1.0 : std::exp(1.0);
    EXPECT_DOUBLE_EQ(EvaluateLbrf(tables, energy, 12.0, 300.0, 0.0012), kLbrfKappa * energy * fit)
        << energy;
  }
}

// Energy interpolation is linear in the fit, angle interpolation linear in its
// logarithm, and both extrapolate from the two end nodes of a grid.
TEST(LbrfEvaluationTest, InterpolatesLinearlyInEnergyAndLogarithmicallyInAngle) {
  LbrfTables tables;
  FillSet(tables.lowEnergySet, 0.0, 0.0, 0.0);
  FillSet(tables.highEnergySet, 0.0, 0.0, 0.0);
  // Low set: fit i + 1 at energy node i, whatever the angle.
  for (int i = 0; i < kLbrfLowEnergyCount; ++i) {
    tables.lowEnergySet.a[i].fill(std::log(i + 1.0));
  }
  // High set: log of the fit 0.01 * angle, whatever the energy.
  for (int i = 0; i < kLbrfHighEnergyCount; ++i) {
    for (int j = 0; j < kLbrfHighAngleCount; ++j) {
      tables.highEnergySet.a[i][j] = 0.01 * lbrfHighAngles[j];
    }
  }
  const double x = 250.0;
  const auto fitOf = [&](double energy, double angle) {
    return EvaluateLbrf(tables, energy, angle, x, 0.0012) / (kLbrfKappa * energy);
  };
  // 0.7 MeV is node 9 (0-based 8); 0.85 MeV lies half way to 1 MeV.
  const double t = (0.85 - lbrfLowEnergies[8]) / (lbrfLowEnergies[9] - lbrfLowEnergies[8]);
  EXPECT_NEAR(fitOf(0.85, 60.0), 9.0 + t, 1e-12);
  EXPECT_NEAR(fitOf(5.5, 3.0), 12.5, 1e-12);  // half way between 4 and 7 MeV
  // 0.02 MeV lies a hair above the stored first node: a tiny positive weight.
  EXPECT_GT(fitOf(0.02, 10.0), 1.0);
  EXPECT_NEAR(fitOf(0.02, 10.0), 1.0, 1e-6);
  // Angles inside, and below and above the high grid (2..150 degrees).
  for (const double angle : {0.5, 1.5, 2.0, 62.5, 149.0, 150.0, 170.0}) {
    EXPECT_NEAR(std::log(fitOf(40.0, angle)), 0.01 * angle, 1e-12) << angle;
  }
}

// Density enters through the scaled distance and through r^2:
// R(E, phi, x, 2 rho) = 4 R(E, phi, 2 x, rho).
TEST(LbrfEvaluationTest, DensityScalesDistanceAndPrefactor) {
  const LbrfTables tables = testing::SmoothTables();
  for (const double energy : {0.1, 1.25, 6.0, 20.0}) {
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      const double angle = (angleBinEdges[ia] + angleBinEdges[ia + 1]) / 2.0;
      EXPECT_EQ(EvaluateLbrf(tables, energy, angle, 300.0, 0.0024),
                4.0 * EvaluateLbrf(tables, energy, angle, 600.0, 0.0012))
          << energy << " MeV, " << angle << " deg";
    }
  }
}

TEST(LbrfEvaluationTest, UnderflowFarAwayGivesNoDoseRatherThanNaN) {
  // With c = 0.08 per metre exp(a - cX) is 0 beyond about 9 km: the response
  // must be 0 there, at nodes and between them, never NaN.
  LbrfTables tables = UniformTables(-3.0, -1.0, 0.08);
  for (const double angle : {0.5, 3.0, 170.0}) {
    for (const double energy : {0.02, 0.025, 1.25}) {
      const double far = EvaluateLbrf(tables, energy, angle, 20000.0, 0.0012);
      EXPECT_EQ(far, 0.0) << energy << " MeV, " << angle << " deg";
    }
  }
  // One angle node still positive while its neighbour underflows.
  tables.lowEnergySet.c[0][0] = 0.001;
  tables.lowEnergySet.c[1][0] = 0.001;
  EXPECT_GT(EvaluateLbrf(tables, 0.025, 0.5, 20000.0, 0.0012), 0.0);
  EXPECT_EQ(EvaluateLbrf(tables, 0.025, 1.0, 20000.0, 0.0012), 0.0);
}

// The grid evaluation gives EvaluateLbrf's values bit for bit, also where the
// fit underflows, overflows or is not a number, off and on the nodes, below,
// between and above both sets' grids.
TEST(LbrfEvaluationTest, GridGivesTheSameBitsAsEachResponse) {
  LbrfTables wild = testing::SmoothTables();
  wild.lowEnergySet.a[3][4] = 800.0;  // exp overflows
  wild.lowEnergySet.b[6][7] = -400.0;
  wild.lowEnergySet.c[9][2] = -3.0;
  wild.lowEnergySet.a[12][15] = std::nan("");
  wild.highEnergySet.c[2][5] = 0.5;  // underflows far away
  const std::vector<double> energies = {0.511, 0.01, 0.02, 0.025, 1.25,
                                        6.0,   15.0, 17.5, 60.0,  200.0};
  const std::vector<double> angles = {0.0, 0.5, 1.0, 2.25, 30.0, 89.9, 135.0, 179.5, 180.0};
  const std::vector<double> distancesM = {0.5, 100.0, 2500.0, 40000.0};
  for (const LbrfTables& tables : {testing::SmoothTables(), wild}) {
    for (const double density : {0.0012, 0.0001}) {
      std::vector<double> grid(distancesM.size() * energies.size() * angles.size());
      EvaluateLbrfGrid(tables, energies.data(), static_cast<int>(energies.size()), angles.data(),
                       static_cast<int>(angles.size()), distancesM.data(),
                       static_cast<int>(distancesM.size()), density, grid.data());
      std::size_t n = 0;
      for (const double x : distancesM) {
        for (const double energy : energies) {
          for (const double angle : angles) {
            const double one = EvaluateLbrf(tables, energy, angle, x, density);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(grid[n++]), std::bit_cast<std::uint64_t>(one))
                << energy << " MeV, " << angle << " deg, " << x << " m, " << density;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace doril
