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
};

// Statistics at distance distanceIndex (1-based) from the run's sums.
DoseStatistics ComputeDoseStatistics(const ProblemDescription& problem, const RunResults& results,
                                     int distanceIndex);

}  // namespace doril
