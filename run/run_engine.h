// The steps that every engine of a run shares: the checks and the values
// derived once per run before the first history, and the folding of one
// batch's tallies into the results.
#pragma once

#include <cstdint>
#include <memory>

#include "model/problem_description.h"
#include "run/run_records.h"
#include "skyshine/dose_integration.h"
#include "skyshine/lbrf_tables.h"
#include "transport/escape_tallies.h"
#include "transport/tracking.h"

namespace doril {

// What a run derives once, before its first history.
struct RunStart {
  RunPlan plan;
  TransportSetup setup;
  std::unique_ptr<LbrfResponseCache> responses;  // too large for the stack
  // Each bin's response times its relative uncertainty; null without a table.
  std::unique_ptr<LbrfResponseCache> responseErrors;
  int batchCount = 0;
  int distanceCount = 0;
};

// Refuses a problem with a refusal reason (FatalError with that reason), then
// plans the run, builds the response cache and prepares the transport.
RunStart StartRun(const ProblemDescription& problem, const LbrfTables& tables,
                  const RunSettings& settings);
// StartRun without its last step: start.setup is left for PrepareTransport,
// so that a caller can check the responses before the transport is prepared.
RunStart StartRunResponses(const ProblemDescription& problem, const LbrfTables& tables,
                           const RunSettings& settings);

// Folds the tallies of batch `batch` (1-based), for which sampledDirectionCount
// source directions were drawn, into the batch dose and the dose sums. Batches
// are folded in their order, so the sums are added up as one sequence does.
void FoldBatch(RunResults& results, const RunStart& start, const ProblemDescription& problem,
               int batch, const EscapeTallies& tallies, std::int64_t sampledDirectionCount);
// The same for the escape weights of the weighted game.
void FoldBatch(RunResults& results, const RunStart& start, const ProblemDescription& problem,
               int batch, const EscapeWeights& weights, std::int64_t sampledDirectionCount);

}  // namespace doril
