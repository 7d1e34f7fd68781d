#include "run/compute_run.h"

#include <cstdint>
#include <memory>

#include "run/run_engine.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {

RunResults ComputeRun(const ProblemDescription& problem, const LbrfTables& tables,
                      const RunSettings& settings, const RunProgressCallback& progress) {
  const RunStart start = StartRun(problem, tables, settings);
  const RunPlan& plan = start.plan;
  auto tallies = std::make_unique<EscapeTallies>();  // too large for the stack
  RandomState random;
  random.randomSeed = 1;
  RunResults results;
  RunProgress report;
  report.historyCount = problem.historyCount;

  for (int batch = 1; batch <= start.batchCount; ++batch) {
    ClearEscapeTallies(*tallies, problem.energyBinCount, problem.angleBinCount);
    std::int64_t sampledDirectionCount = 0;
    for (int history = 1; history <= plan.historiesPerBatch; ++history) {
      TrackSourcePhoton(start.setup, random, *tallies, sampledDirectionCount);
      const int historiesDone = (batch - 1) * plan.historiesPerBatch + history;
      if (settings.progressInterval > 0 && historiesDone % settings.progressInterval == 0 &&
          progress) {
        report.historiesDone = historiesDone;
        progress(report);
      }
    }
    FoldBatch(results, start, problem, batch, *tallies, sampledDirectionCount);
  }
  return results;
}

}  // namespace doril
