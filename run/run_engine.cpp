/*
 * Sets up what a run needs before its first history and folds each finished batch into the
 * results. StartRunResponses checks and plans the problem and builds the response caches; StartRun
 * adds the transport. The two FoldBatch overloads then pass counts or weights to one template,
 * which writes the batch's doses and adds them to the sums.
 */
#include "run/run_engine.h"

#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"

namespace doril {

RunStart StartRunResponses(const ProblemDescription& problem, const LbrfTables& tables,
                           const RunSettings& settings) {
  const std::string refusal = RunRefusalReason(problem);
  if (!refusal.empty()) {
    throw FatalError(refusal);
  }
  RunStart start;
  start.plan = PlanRun(problem, settings);
  start.responses = std::make_unique<LbrfResponseCache>();
  // The error cache exists only with a response table; its pointer later tells FoldBatchOf whether
  // to fold errors.
  if (settings.response.table != nullptr) {
    start.responseErrors = std::make_unique<LbrfResponseCache>();
  }
  BuildResponseCaches(*start.responses, start.responseErrors.get(), tables, settings.response,
                      problem);
  // Both counts are capped at the capacities of the result arrays, which FoldBatchOf indexes
  // without a check.
  start.batchCount = std::min(problem.batchCount, kBatchCount);
  start.distanceCount = std::min(DistanceCount(problem), kMaxDistances);
  return start;
}

RunStart StartRun(const ProblemDescription& problem, const LbrfTables& tables,
                  const RunSettings& settings) {
  RunStart start = StartRunResponses(problem, tables, settings);
  start.setup = PrepareTransport(problem);
  return start;
}

namespace {
template <typename Tallies>
void FoldBatchOf(RunResults& results, const RunStart& start, const ProblemDescription& problem,
                 int batch, const Tallies& tallies, std::int64_t sampledDirectionCount) {
  // A reference, so the batch dose is written straight into its row. When ComputeBatchDose returns
  // false, the row and the sums stay as they were.
  std::array<double, kMaxDistances>& dose = results.batchDose[batch - 1];
  if (ComputeBatchDose(*start.responses, tallies, problem, start.plan.coneFraction,
                       sampledDirectionCount, dose)) {
    for (int k = 0; k < start.distanceCount; ++k) {
      results.doseSum[k] += dose[k];
      results.doseSquareSum[k] += dose[k] * dose[k];
    }
  }
  if (start.responseErrors) {
    std::array<double, kMaxDistances> error{};
    results.responseErrorKnown = true;
    // The error cache holds response times relative uncertainty, so the same dose sum yields an
    // absolute error. Bins giving doses 2 and 3 at 10% and 20% add 0.2 + 0.6 = 0.8.
    if (ComputeBatchDose(*start.responseErrors, tallies, problem, start.plan.coneFraction,
                         sampledDirectionCount, error)) {
      for (int k = 0; k < start.distanceCount; ++k) {
        results.responseErrorSum[k] += error[k];
      }
    }
  }
}
}  // namespace

void FoldBatch(RunResults& results, const RunStart& start, const ProblemDescription& problem,
               int batch, const EscapeTallies& tallies, std::int64_t sampledDirectionCount) {
  FoldBatchOf(results, start, problem, batch, tallies, sampledDirectionCount);
}

void FoldBatch(RunResults& results, const RunStart& start, const ProblemDescription& problem,
               int batch, const EscapeWeights& weights, std::int64_t sampledDirectionCount) {
  FoldBatchOf(results, start, problem, batch, weights, sampledDirectionCount);
}

}  // namespace doril
