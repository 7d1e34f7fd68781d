// Runs at the energies of a source's lines and their combination.
#include "run/source_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/materials.h"
#include "run/compute_run.h"
#include "run/dose_statistics.h"
#include "tests/run/run_test_problems.h"
#include "tests/skyshine/lbrf_test_files.h"

namespace doril {
namespace {

// The open silo under 2 mean free paths of concrete and 1 cm of lead.
ProblemDescription ShieldedSilo(int historyCount) {
  ProblemDescription problem = testing::OpenSilo(historyCount);
  problem.shieldMaterial = {Material::Concrete, Material::Lead};
  problem.shieldThicknessEntered = {-2.0, 1.0};
  DeriveProblemQuantities(problem);
  return problem;
}

RunResults RunSmooth(const ProblemDescription& problem) {
  const LbrfTables tables = testing::SmoothTables();
  return ComputeRun(problem, tables, RunSettings{}, {});
}

TEST(ProblemAtEnergy, BinsFollowTheEnergyAndThicknessesKeepTheirCentimetres) {
  const ProblemDescription problem = ShieldedSilo(1000);
  const ProblemDescription low = ProblemAtEnergy(problem, 0.662);
  EXPECT_EQ(low.sourceEnergy, 0.662);
  EXPECT_EQ(low.energyBinEdges[0], 0.02);
  EXPECT_EQ(low.energyBinEdges[problem.energyBinCount], 0.662);
  EXPECT_EQ(low.shieldThicknessCm, problem.shieldThicknessCm);
  EXPECT_EQ(low.shieldThicknessEntered, problem.shieldThicknessEntered);
  // At its own energy the problem runs exactly as it stands.
  const RunResults own = RunSmooth(ProblemAtEnergy(problem, problem.sourceEnergy));
  const RunResults direct = RunSmooth(problem);
  EXPECT_EQ(own.doseSum, direct.doseSum);
  EXPECT_EQ(own.batchDose, direct.batchDose);
}

TEST(CombineLineRuns, OneLineOfYieldOneIsItsRunBitForBit) {
  const ProblemDescription problem = ShieldedSilo(1000);
  const RunResults run = RunSmooth(problem);
  const RunResults combined = CombineLineRuns(problem, {{problem.sourceEnergy, 1.0}}, {run});
  EXPECT_EQ(combined.doseSum, run.doseSum);
  EXPECT_EQ(combined.doseSquareSum, run.doseSquareSum);
  EXPECT_EQ(combined.batchDose, run.batchDose);
}

TEST(CombineLineRuns, SumsTheWeightedBatchesSoTheUncertaintyKeepsTheCorrelation) {
  const ProblemDescription problem = ShieldedSilo(2000);
  const std::vector<SourceLine> lines = {{1.173228, 0.9985}, {1.332492, 0.999826}};
  std::vector<RunResults> runs;
  for (const SourceLine& line : lines) {
    runs.push_back(RunSmooth(ProblemAtEnergy(problem, line.energy)));
  }
  const RunResults combined = CombineLineRuns(problem, lines, runs);
  for (int k = 1; k <= DistanceCount(problem); ++k) {
    const DoseStatistics total = ComputeDoseStatistics(problem, combined, k);
    const DoseStatistics first = ComputeDoseStatistics(problem, runs[0], k);
    const DoseStatistics second = ComputeDoseStatistics(problem, runs[1], k);
    ASSERT_GT(first.meanDose, 0.0);
    EXPECT_NEAR(total.meanDose, 0.9985 * first.meanDose + 0.999826 * second.meanDose,
                1e-13 * total.meanDose);
    // The spread of the ten weighted batch sums, worked out here on its own.
    double mean = 0.0;
    double sums[kBatchCount];
    for (int b = 0; b < kBatchCount; ++b) {
      sums[b] = 0.9985 * runs[0].batchDose[b][k - 1] + 0.999826 * runs[1].batchDose[b][k - 1];
      mean += sums[b] / kBatchCount;
    }
    double variance = 0.0;
    for (const double sum : sums) {
      variance += (sum - mean) * (sum - mean) / (kBatchCount - 1);
    }
    EXPECT_NEAR(total.standardError, std::sqrt(variance / kBatchCount), 1e-9 * total.standardError);
    // The two lines follow one random sequence, so their errors are strongly
    // correlated and adding them in quadrature would understate the error.
    const double quadrature =
        std::hypot(0.9985 * first.standardError, 0.999826 * second.standardError);
    EXPECT_GT(total.standardError, 1.05 * quadrature);
  }
}

}  // namespace
}  // namespace doril
