#include "run/run_records.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"
#include "skyshine/dose_integration.h"
#include "transport/source.h"

namespace doril {

std::string RunRefusalReason(const ProblemDescription& problem) {
  if (problem.historyCount < problem.batchCount) {
    return "Run refused: the number of histories (" + std::to_string(problem.historyCount) +
           ") must be at least " + std::to_string(problem.batchCount) + ", one for each batch.";
  }
  if (!(problem.airDensity > 0.0)) {
    return "Run refused: the air density must be positive.";
  }
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    if (SlantDistanceM(problem, k) == 0.0) {
      return "Run refused: detector distance " + std::to_string(k) +
             " lies on the source axis at the height of the top of the shield.";
    }
  }
  return {};
}

RunPlan PlanRun(const ProblemDescription& problem, const RunSettings& settings) {
  RunPlan plan;
  plan.cosHalfAngle = CollimationCosine(problem);
  plan.coneFraction = (1.0 - plan.cosHalfAngle) / 2.0;
  plan.historiesPerBatch = problem.historyCount / problem.batchCount;
  if (settings.historyLimit > 0) {
    plan.historiesPerBatch =
        std::min(plan.historiesPerBatch, std::max(1, settings.historyLimit / problem.batchCount));
  }
  return plan;
}

}  // namespace doril
