/*
 * Copies a problem to another source energy and merges the runs made at several energies into one
 * result, weighting each by its line's yield.
 */
#include "run/source_lines.h"

#include <algorithm>
#include <cstddef>

namespace doril {

ProblemDescription ProblemAtEnergy(const ProblemDescription& problem, double energy) {
  ProblemDescription atEnergy = problem;
  atEnergy.sourceEnergy = energy;
  DeriveProblemQuantities(atEnergy);
  // Put back after the derivation, which works from the new energy and could change the
  // centimetres.
  atEnergy.shieldThicknessCm = problem.shieldThicknessCm;
  return atEnergy;
}

RunResults CombineLineRuns(const ProblemDescription& problem, const std::vector<SourceLine>& lines,
                           const std::vector<RunResults>& runs) {
  RunResults combined;
  const int batchCount = std::min(problem.batchCount, kBatchCount);
  const int distanceCount = std::min(DistanceCount(problem), kMaxDistances);
  // Lines and runs are paired by index; a surplus on either side is ignored.
  const std::size_t lineCount = std::min(lines.size(), runs.size());
  for (int batch = 0; batch < batchCount; ++batch) {
    std::array<double, kMaxDistances>& dose = combined.batchDose[batch];
    for (std::size_t line = 0; line < lineCount; ++line) {
      for (int k = 0; k < distanceCount; ++k) {
        dose[k] += lines[line].yield * runs[line].batchDose[batch][k];
      }
    }
    for (int k = 0; k < distanceCount; ++k) {
      combined.doseSum[k] += dose[k];
      // Squared after the lines are added: yields 0.5 and 0.2 with doses 4 and 10 give 2 + 2 = 4,
      // so 16 is added.
      combined.doseSquareSum[k] += dose[k] * dose[k];
    }
  }
  // The error counts as known only if there is a line and every paired run knows its own.
  combined.responseErrorKnown = lineCount > 0;
  for (std::size_t line = 0; line < lineCount; ++line) {
    combined.responseErrorKnown = combined.responseErrorKnown && runs[line].responseErrorKnown;
    for (int k = 0; k < distanceCount; ++k) {
      combined.responseErrorSum[k] += lines[line].yield * runs[line].responseErrorSum[k];
    }
  }
  return combined;
}

}  // namespace doril
