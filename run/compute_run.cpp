/*
 * Plays the batches of a problem one after another on the calling thread, with a single random
 * sequence running through them. The public overloads choose the generator, seed it with 1 and
 * pass it to one shared template, which for each batch clears the tallies, tracks the histories
 * and folds the tallies into the results.
 */
#include "run/compute_run.h"

#include <cstdint>
#include <memory>

#include "run/run_engine.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {

namespace {
// The generator is taken by reference, so a batch continues the sequence where the one before
// stopped, and the caller can read a counting generator's total afterwards.
template <typename Random>
RunResults TrackRun(const ProblemDescription& problem, const RunStart& start,
                    const RunSettings& settings, const RunProgressCallback& progress,
                    Random& random) {
  const RunPlan& plan = start.plan;
  auto tallies = std::make_unique<EscapeTallies>();  // too large for the stack
  RunResults results;
  RunProgress report;
  report.historyCount = problem.historyCount;

  for (int batch = 1; batch <= start.batchCount; ++batch) {
    ClearEscapeTallies(*tallies, problem.energyBinCount, problem.angleBinCount);
    std::int64_t sampledDirectionCount = 0;
    for (int history = 1; history <= plan.historiesPerBatch; ++history) {
      TrackSourcePhoton(start.setup, random, *tallies, sampledDirectionCount);
      // Counts across batches: with 1000 histories per batch, history 5 of batch 3 gives 2 * 1000
      // + 5 = 2005.
      const int historiesDone = (batch - 1) * plan.historiesPerBatch + history;
      // The interval is tested before the remainder is taken, so 0 turns reporting off instead of
      // dividing by zero.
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
}  // namespace

RunResults ComputeRun(const ProblemDescription& problem, const RunStart& start,
                      const RunSettings& settings, const RunProgressCallback& progress,
                      std::int64_t* draws) {
  if (draws == nullptr) {
    RandomState random;
    random.randomSeed = 1;
    return TrackRun(problem, start, settings, progress, random);
  }
  CountingRandom random;  // the same sequence, from 1
  random.random.randomSeed = 1;
  // The count is stored after this call returns, so *draws keeps its old value if tracking throws.
  RunResults results = TrackRun(problem, start, settings, progress, random);
  *draws = random.draws;
  return results;
}

RunResults ComputeRun(const ProblemDescription& problem, const LbrfTables& tables,
                      const RunSettings& settings, const RunProgressCallback& progress) {
  return ComputeRun(problem, StartRun(problem, tables, settings), settings, progress);
}

}  // namespace doril
