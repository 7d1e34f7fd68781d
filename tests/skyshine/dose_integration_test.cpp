#include "skyshine/dose_integration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "skyshine/lbrf_evaluation.h"
#include "tests/skyshine/lbrf_test_files.h"
#include "transport/escape_tallies.h"

namespace doril {
namespace {

using DoseArray = std::array<double, kMaxDistances>;

// Two slabs, three detector distances, seven energy bins up to 20 MeV: the
// scattered bins span both response sets.
ProblemDescription ShieldedProblem() {
  ProblemDescription problem;
  problem.historyCount = 1000;
  problem.sourceEnergy = 20.0;
  problem.energyBinCount = 7;
  problem.shieldMaterial = {Material::Concrete, Material::Lead};
  problem.shieldThicknessEntered = {30.0, 5.0};
  problem.airDensity = 0.00115;
  problem.shieldElevationM = 2.0;
  problem.detectorHeightM = 1.0;
  problem.detectorDistanceM = 450.0;  // detectors at 150, 300 and 450 m
  problem.intermediateDistanceCount = 2;
  DeriveProblemQuantities(problem);
  return problem;
}

// Counts that differ from bin to bin, with empty bins among them.
void FillCounts(EscapeTallies& tallies, int seed) {
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t v = state >> 24;
    return v < 80 ? 0 : static_cast<std::int32_t>(v % 37);
  };
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      tallies.annihilationCounts[k][ia] = next();
      tallies.uncollidedCounts[k][ia] = next();
      for (int ie = 0; ie < kMaxEnergyBins; ++ie) {
        tallies.scatteredCounts[k][ie][ia] = next();
      }
    }
  }
}

// The batch dose with the response evaluated bin by bin, in the order of the sums.
double DirectBatchDose(const LbrfTables& tables, const EscapeTallies& tallies,
                       const ProblemDescription& problem, double weight, int k) {
  const double h = problem.detectorHeightM - problem.shieldElevationM -
                   (problem.shieldThicknessCm[0] + problem.shieldThicknessCm[1]) / 100.0;
  const double slant =
      std::sqrt(h * h + problem.detectorDistancesM[k] * problem.detectorDistancesM[k]);
  const double rho = problem.airDensity;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int ia = 0; ia < problem.angleBinCount; ++ia) {
    const double phi = (angleBinEdges[ia] + angleBinEdges[ia + 1]) / 2.0;
    s2 += tallies.annihilationCounts[k][ia] * weight * EvaluateLbrf(tables, 0.511, phi, slant, rho);
    s3 += tallies.uncollidedCounts[k][ia] * weight *
          EvaluateLbrf(tables, problem.sourceEnergy, phi, slant, rho);
    for (int ie = 0; ie < problem.energyBinCount; ++ie) {
      const double e = (problem.energyBinEdges[ie] + problem.energyBinEdges[ie + 1]) / 2.0;
      s1 += tallies.scatteredCounts[k][ie][ia] * weight * EvaluateLbrf(tables, e, phi, slant, rho);
    }
  }
  return s1 + s2 + s3;
}

struct Fixture {
  LbrfTables tables = testing::SmoothTables();
  std::unique_ptr<EscapeTallies> tallies = std::make_unique<EscapeTallies>();
  std::unique_ptr<LbrfResponseCache> cache = std::make_unique<LbrfResponseCache>();
};

// The per-run response cache gives sums bit-identical to evaluating every bin.
TEST(DoseIntegrationTest, CachedResponsesGiveTheDirectSumsExactly) {
  Fixture f;
  const ProblemDescription problem = ShieldedProblem();
  BuildResponseCache(*f.cache, f.tables, problem);
  DoseArray sum{};
  DoseArray squares{};
  sum.fill(-7.0);  // entries beyond the problem's distances stay as they are
  squares.fill(-7.0);
  for (int k = 0; k < 3; ++k) {
    sum[k] = 0.0;
    squares[k] = 0.0;
  }
  DoseArray expectedSum = sum;
  DoseArray expectedSquares = squares;
  const double coneFraction = 0.0669872981;
  for (int batch = 0; batch < 3; ++batch) {
    FillCounts(*f.tallies, 11 + batch);
    const std::int64_t sampled = 997 + 13 * batch;
    AccumulateBatchDose(*f.cache, *f.tallies, problem, coneFraction, sampled, sum, squares);
    for (int k = 0; k < 3; ++k) {
      const double dose = DirectBatchDose(f.tables, *f.tallies, problem,
                                          coneFraction / static_cast<double>(sampled), k);
      expectedSum[k] += dose;
      expectedSquares[k] += dose * dose;
    }
  }
  for (int k = 0; k < kMaxDistances; ++k) {
    EXPECT_EQ(sum[k], expectedSum[k]) << k;
    EXPECT_EQ(squares[k], expectedSquares[k]) << k;
  }
  EXPECT_GT(sum[0], 0.0);
}

// Each kind is carried at its own energy: 0.511 MeV, the source energy, the
// bin midpoint; with the detectors level with the top of the shield the slant
// distance is the horizontal one.
TEST(DoseIntegrationTest, WeighsSingleCountsWithTheirOwnResponse) {
  Fixture f;
  ProblemDescription problem = ShieldedProblem();
  problem.shieldThicknessEntered = {25.0, 25.0};
  problem.detectorHeightM = 2.5;  // level with the top of the shield: H = 0
  DeriveProblemQuantities(problem);
  BuildResponseCache(*f.cache, f.tables, problem);
  f.tallies->annihilationCounts[1][2] = 1;     // 2.5 degrees
  f.tallies->uncollidedCounts[1][4] = 2;       // 6 degrees
  f.tallies->scatteredCounts[1][6][7] = 3;     // bin 7 (about 17.1 MeV), 17.5 degrees
  f.tallies->scatteredCounts[1][1][19] = 5;    // bin 2 (about 4.3 MeV), 170 degrees
  f.tallies->scatteredCounts[1][7][7] = 1000;  // beyond energyBinCount: never read
  DoseArray sum{};
  DoseArray squares{};
  const double w = 0.25 / 400.0;
  AccumulateBatchDose(*f.cache, *f.tallies, problem, 0.25, 400, sum, squares);
  const double x = 300.0;
  const double rho = problem.airDensity;
  const double expected =
      1 * w * EvaluateLbrf(f.tables, 0.511, 2.5, x, rho) +
      2 * w * EvaluateLbrf(f.tables, 20.0, 6.0, x, rho) +
      3 * w * EvaluateLbrf(f.tables, (problem.energyBinEdges[6] + 20.0) / 2, 17.5, x, rho) +
      5 * w *
          EvaluateLbrf(f.tables, (problem.energyBinEdges[1] + problem.energyBinEdges[2]) / 2, 170.0,
                       x, rho);
  EXPECT_DOUBLE_EQ(sum[1], expected);
  EXPECT_DOUBLE_EQ(squares[1], expected * expected);
  EXPECT_EQ(sum[0], 0.0);
  EXPECT_EQ(sum[2], 0.0);
  EXPECT_EQ(SlantDistanceM(problem, 2), 300.0);
}

// An empty batch adds exactly zero; a batch without any sampled direction
// (which a run never makes) adds nothing rather than dividing by zero.
TEST(DoseIntegrationTest, EmptyBatchesAddNothing) {
  Fixture f;
  const ProblemDescription problem = ShieldedProblem();
  BuildResponseCache(*f.cache, f.tables, problem);
  DoseArray sum{};
  DoseArray squares{};
  sum.fill(1.5e-17);
  squares.fill(2.25e-34);
  AccumulateBatchDose(*f.cache, *f.tallies, problem, 0.5, 100, sum, squares);
  FillCounts(*f.tallies, 5);
  AccumulateBatchDose(*f.cache, *f.tallies, problem, 0.5, 0, sum, squares);
  for (int k = 0; k < kMaxDistances; ++k) {
    EXPECT_EQ(sum[k], 1.5e-17) << k;
    EXPECT_EQ(squares[k], 2.25e-34) << k;
  }
}

}  // namespace
}  // namespace doril
