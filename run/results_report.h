// The results report: an echo of the problem and the table of skyshine doses,
// written to the screen or into an open text file.
#pragma once

#include "console/console.h"
#include "model/problem_description.h"
#include "run/run_driver.h"

namespace doril {

inline constexpr double kRoentgenPerRad = 1.145;

// The statistics of one detector distance over the batches of a run.
struct DoseStatistics {
  double meanDose = 0.0;             // rad per source photon
  double exposure = 0.0;             // roentgen per source photon
  double standardError = 0.0;        // rad per source photon
  double relativeUncertainty = 0.0;  // percent; NaN when the mean dose is exactly 0
  double airMassThickness = 0.0;     // g/cm2 over the horizontal distance
};

// Statistics at distance distanceIndex (1-based) from the run's sums.
DoseStatistics ComputeDoseStatistics(const ProblemDescription& problem, const RunResults& results,
                                     int distanceIndex);

// file == nullptr: the report goes to the screen, preceded by 21 empty records
// and with a wait for Enter before the dose table. Otherwise it goes into that
// open file, which the caller closes.
void WriteResultsReport(Console& console, OutputTextFile* file, const ProblemDescription& problem,
                        const RunResults& results);

}  // namespace doril
