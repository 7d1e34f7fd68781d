#include "run/dose_statistics.h"

#include <gtest/gtest.h>

#include <array>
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

// The quality of a distance from its batch doses: the relative error of the
// mean against 10 %, the share of the largest batch against a half.
TEST(DoseStatisticsTest, QualityFromTheErrorAndTheLargestBatch) {
  ProblemDescription problem;
  DeriveProblemQuantities(problem);
  struct Case {
    std::array<double, kBatchCount> batches;
    double share;
    DoseQuality quality;
  };
  for (const Case& c : {
           Case{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1}, 1.1 / 10.1, DoseQuality::kOk},
           // Relative error sqrt(55/6/10)/5.5 = 17 %.
           Case{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10.0 / 55.0, DoseQuality::kPoor},
           // One batch of 57 % of the dose.
           Case{{6, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 6.0 / 10.5, DoseQuality::kPoor},
           Case{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0, DoseQuality::kNone},
       }) {
    RunResults results;
    for (int batch = 0; batch < kBatchCount; ++batch) {
      const double dose = c.batches[batch] * 1e-20;
      results.batchDose[batch][0] = dose;
      results.doseSum[0] += dose;
      results.doseSquareSum[0] += dose * dose;
    }
    const DoseStatistics s = ComputeDoseStatistics(problem, results, 1);
    EXPECT_DOUBLE_EQ(s.largestBatchShare, c.share) << c.batches[9];
    EXPECT_EQ(QualityOf(s), c.quality) << c.batches[9];
  }
  // Each criterion alone makes a dose poor.
  DoseStatistics s;
  s.meanDose = 1e-20;
  s.relativeUncertainty = 10.0;
  s.largestBatchShare = 0.5;
  EXPECT_EQ(QualityOf(s), DoseQuality::kOk);
  s.relativeUncertainty = 10.01;
  EXPECT_EQ(QualityOf(s), DoseQuality::kPoor);
  s.relativeUncertainty = 1.0;
  s.largestBatchShare = 0.51;
  EXPECT_EQ(QualityOf(s), DoseQuality::kPoor);
}

}  // namespace
}  // namespace doril
