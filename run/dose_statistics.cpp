#include "run/dose_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/constants.h"

namespace doril {
namespace {

// Between these magnitudes of the mean the squares of the batch doses keep
// their precision and the sums above are used as they are. Beyond them the
// squares would underflow to 0 (doses far away) or overflow, and the spread
// is taken from the batch doses divided by the largest of them.
constexpr double kUnscaledBelow = 1e-140;
constexpr double kUnscaledAbove = 1e140;

double ScaledStandardError(const RunResults& results, int distanceIndex, int n) {
  const int batches = std::min(n, kBatchCount);
  double scale = 0.0;
  for (int b = 0; b < batches; ++b) {
    scale = std::max(scale, std::abs(results.batchDose[b][distanceIndex - 1]));
  }
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    return 0.0;
  }
  double sum = 0.0;
  double squareSum = 0.0;
  for (int b = 0; b < batches; ++b) {
    const double dose = results.batchDose[b][distanceIndex - 1] / scale;
    sum += dose;
    squareSum += dose * dose;
  }
  const double variance = (squareSum - sum * sum / n) / (n - 1);
  return variance > 0.0 ? scale * std::sqrt(variance / n) : 0.0;
}

}  // namespace

DoseStatistics ComputeDoseStatistics(const ProblemDescription& problem, const RunResults& results,
                                     int distanceIndex) {
  const int n = problem.batchCount;
  const double sum = results.doseSum[distanceIndex - 1];
  const double squareSum = results.doseSquareSum[distanceIndex - 1];
  DoseStatistics statistics;
  statistics.meanDose = sum / n;
  const double batchVariance = (squareSum - sum * sum / n) / (n - 1);
  statistics.standardError = batchVariance > 0.0 ? std::sqrt(batchVariance / n) : 0.0;
  const double magnitude = std::abs(statistics.meanDose);
  if (magnitude > 0.0 && (magnitude < kUnscaledBelow || magnitude > kUnscaledAbove)) {
    statistics.standardError = ScaledStandardError(results, distanceIndex, n);
  }
  statistics.airMassThickness =
      problem.airDensity * problem.detectorDistancesM[distanceIndex - 1] * kCentimetresPerMetre;
  statistics.exposure = statistics.meanDose * kRoentgenPerRad;
  statistics.relativeUncertainty = statistics.meanDose == 0.0
                                       ? std::numeric_limits<double>::quiet_NaN()
                                       : statistics.standardError * 100.0 / statistics.meanDose;
  if (sum > 0.0) {
    double largest = 0.0;
    for (int batch = 0; batch < std::min(n, kBatchCount); ++batch) {
      largest = std::max(largest, results.batchDose[batch][distanceIndex - 1]);
    }
    statistics.largestBatchShare = largest / sum;
  }
  return statistics;
}

DoseQuality QualityOf(const DoseStatistics& statistics) {
  if (!(statistics.meanDose > 0.0)) {
    return DoseQuality::kNone;
  }
  const bool poor = statistics.relativeUncertainty > kPoorRelativeError * 100.0 ||
                    statistics.largestBatchShare > kPoorBatchShare;
  return poor ? DoseQuality::kPoor : DoseQuality::kOk;
}

}  // namespace doril
