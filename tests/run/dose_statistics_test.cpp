#include "run/dose_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace doril {
namespace {

TEST(DoseStatisticsTest, StatisticsFollowTheBatchSums) {
  ProblemDescription problem;
  problem.airDensity = 0.0012;
  problem.detectorDistanceM = 250.0;
  DeriveProblemQuantities(problem);
  RunResults results;
  // Batch doses 1..10 (times 1e-18): mean 5.5, sample variance 55/6.
  for (int batch = 1; batch <= 10; ++batch) {
    results.doseSum[0] += batch * 1e-18;
    results.doseSquareSum[0] += (batch * 1e-18) * (batch * 1e-18);
  }
  const DoseStatistics s = ComputeDoseStatistics(problem, results, 1);
  EXPECT_DOUBLE_EQ(s.meanDose, 5.5e-18);
  EXPECT_DOUBLE_EQ(s.exposure, 5.5e-18 * 1.145);
  EXPECT_DOUBLE_EQ(s.standardError, std::sqrt(55.0 / 6.0 / 10.0) * 1e-18);
  EXPECT_DOUBLE_EQ(s.relativeUncertainty, std::sqrt(55.0 / 6.0 / 10.0) / 5.5 * 100.0);
  EXPECT_DOUBLE_EQ(s.airMassThickness, 30.0);

  // Equal batches, where rounding leaves the sum of squares a hair below
  // sum^2 / n: the negative variance gives an error of 0, not NaN. No dose at
  // all: no relative uncertainty.
  results.doseSum[0] = 3.3e-17;
  results.doseSquareSum[0] = 3.3e-17 * 3.3e-17 / 10 * (1.0 - 1e-15);
  EXPECT_EQ(ComputeDoseStatistics(problem, results, 1).standardError, 0.0);
  EXPECT_EQ(ComputeDoseStatistics(problem, results, 1).relativeUncertainty, 0.0);
  results.doseSum[0] = 0.0;
  results.doseSquareSum[0] = 0.0;
  EXPECT_TRUE(std::isnan(ComputeDoseStatistics(problem, results, 1).relativeUncertainty));
}

// Far from the source the batch doses are so small that their squares
// underflow, and so large ones (from a hostile response file) overflow: the
// relative uncertainty is still the one of the same batches at an ordinary
// magnitude.
TEST(DoseStatisticsTest, RelativeUncertaintyDoesNotDependOnTheMagnitude) {
  ProblemDescription problem;
  problem.airDensity = 0.0012;
  problem.detectorDistanceM = 250.0;
  DeriveProblemQuantities(problem);
  const auto relative = [&](double scale) {
    RunResults results;
    for (int batch = 1; batch <= 10; ++batch) {
      const double dose = (1.0 + 0.1 * (batch % 3)) * scale;
      results.batchDose[batch - 1][0] = dose;
      results.doseSum[0] += dose;
      results.doseSquareSum[0] += dose * dose;
    }
    return ComputeDoseStatistics(problem, results, 1).relativeUncertainty;
  };
  const double ordinary = relative(1e-20);
  EXPECT_GT(ordinary, 1.0);
  for (const double scale : {1e-160, 1e-200, 1e-300, 1e-310, 1e200, 1e300}) {
    SCOPED_TRACE(scale);
    EXPECT_NEAR(relative(scale), ordinary, 1e-9 * ordinary);
  }
}

}  // namespace
}  // namespace doril
