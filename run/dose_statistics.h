// The statistics of a run's doses at one detector distance, from the sums of
// the batch doses and of their squares.
#pragma once

#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

inline constexpr double kRoentgenPerRad = 1.145;

// The statistics of one detector distance over the batches of a run.
struct DoseStatistics {
  double meanDose = 0.0;             // rad per source photon
  double exposure = 0.0;             // roentgen per source photon
  double standardError = 0.0;        // rad per source photon, of the mean over the batches
  double relativeUncertainty = 0.0;  // percent; NaN when the mean dose is exactly 0
  double airMassThickness = 0.0;     // g/cm2 over the horizontal distance
  // The largest batch dose as a share of the sum of the batch doses; 0 when
  // the sum is 0. Near 1 when a few rare histories carry the whole dose.
  double largestBatchShare = 0.0;
};

// How far a dose can be trusted: kNone when no batch scored anything (no
// photon escaped towards the detectors), kPoor when the relative error is
// above kPoorRelativeError or one batch carries more than kPoorBatchShare of
// the dose, kOk otherwise.
enum class DoseQuality { kOk, kPoor, kNone };

inline constexpr double kPoorRelativeError = 0.10;  // a fraction
inline constexpr double kPoorBatchShare = 0.5;

// Statistics at distance distanceIndex (1-based) from the run's sums.
DoseStatistics ComputeDoseStatistics(const ProblemDescription& problem, const RunResults& results,
                                     int distanceIndex);

DoseQuality QualityOf(const DoseStatistics& statistics);

}  // namespace doril
