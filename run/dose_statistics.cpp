#include "run/dose_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/constants.h"

namespace doril {

DoseStatistics ComputeDoseStatistics(const ProblemDescription& problem, const RunResults& results,
                                     int distanceIndex) {
  const int n = problem.batchCount;
  const double sum = results.doseSum[distanceIndex - 1];
  const double squareSum = results.doseSquareSum[distanceIndex - 1];
  DoseStatistics statistics;
  statistics.meanDose = sum / n;
  const double batchVariance = (squareSum - sum * sum / n) / (n - 1);
  statistics.standardError = batchVariance > 0.0 ? std::sqrt(batchVariance / n) : 0.0;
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
