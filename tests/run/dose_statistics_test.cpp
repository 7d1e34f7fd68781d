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

}  // namespace
}  // namespace doril
