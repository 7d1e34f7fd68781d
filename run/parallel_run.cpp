/*
 * Spreads the histories of all batches over worker threads as numbered blocks and folds the
 * batches into doses once the workers have ended. Workers take block numbers from an atomic
 * counter, track into tallies of their own and add these into the shared tallies of the batch
 * under a mutex. The calling thread meanwhile reports progress. A failure on either side raises a
 * stop flag, and all threads are joined before the error is passed on, since they hold references
 * to objects on the caller's stack.
 */
#include "run/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/console.h"
#include "run/run_engine.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"
#include "transport/weighted_history.h"

namespace doril {
namespace {

// How often the calling thread looks at the progress of the workers.
constexpr auto kProgressPoll = std::chrono::milliseconds(100);

// What the workers share: the blocks to take, the tallies of every batch they
// add into, and how far they have come.
struct SharedRun {
  const ProblemDescription& problem;
  const RunStart& start;
  std::uint64_t seed = 1;
  TransportGame game = TransportGame::kAnalog;
  std::int64_t blocksPerBatch = 0;
  std::int64_t blockCount = 0;

  // Relaxed atomics are enough for these three: they publish no other data, and the tallies travel
  // under the mutex.
  std::atomic<std::int64_t> nextBlock{0};
  std::atomic<std::int64_t> historiesDone{0};
  // Looked at between blocks, so a worker finishes its current block before it ends.
  std::atomic<bool> stop{false};

  std::mutex mutex;  // guards everything below
  std::condition_variable finished;
  int workersRunning = 0;
  // The first exception a worker threw; later ones are dropped.
  std::exception_ptr error;
  std::vector<std::unique_ptr<EscapeTallies>> batchTallies;       // [batch - 1], analog
  std::vector<std::unique_ptr<ExactEscapeWeights>> batchWeights;  // [batch - 1], weighted
  std::vector<std::int64_t> batchSampled;                         // [batch - 1]

  SharedRun(const ProblemDescription& p, const RunStart& s) : problem(p), start(s) {}
};

// The tallies a worker fills for the batch of its current block, added into
// the batch's own when it moves to another batch or ends: integer counts of
// the analog game, which add up in any order. The weights of the weighted
// game are handed over after every block, as exact sums, since their sums
// in doubles would depend on which blocks a thread took.
struct WorkerTallies {
  std::unique_ptr<EscapeTallies> tallies;
  std::unique_ptr<EscapeWeights> weights;
  std::unique_ptr<PhotonBank> bank;
  std::int64_t sampled = 0;
  int batch = 0;  // 1-based; 0 before the first block
};

// Adds the worker's tallies into their batch under the lock, then empties them outside it, since
// they belong to this thread alone. Without the clearing, the same counts would be added again at
// the next call.
void HandOver(SharedRun& run, WorkerTallies& local) {
  // Nothing is held before the first block or just after a hand-over, so an extra call does no
  // harm.
  if (local.batch == 0) {
    return;
  }
  const ProblemDescription& problem = run.problem;
  {
    const std::lock_guard lock(run.mutex);
    if (local.tallies) {
      AddEscapeTallies(*run.batchTallies[local.batch - 1], *local.tallies, problem.energyBinCount,
                       problem.angleBinCount);
    } else {
      AddEscapeWeights(*run.batchWeights[local.batch - 1], *local.weights, problem.energyBinCount,
                       problem.angleBinCount);
    }
    run.batchSampled[local.batch - 1] += local.sampled;
  }
  if (local.tallies) {
    ClearEscapeTallies(*local.tallies, problem.energyBinCount, problem.angleBinCount);
  } else {
    ClearEscapeWeights(*local.weights, problem.energyBinCount, problem.angleBinCount);
  }
  local.sampled = 0;
  local.batch = 0;
}

void TrackBlocks(SharedRun& run) {
  const RunPlan& plan = run.start.plan;
  const bool weighted = run.game == TransportGame::kWeighted;
  WorkerTallies local;
  if (weighted) {
    local.weights = std::make_unique<EscapeWeights>();
    local.bank = std::make_unique<PhotonBank>();
  } else {
    local.tallies = std::make_unique<EscapeTallies>();
  }
  while (!run.stop.load(std::memory_order_relaxed)) {
    const std::int64_t block = run.nextBlock.fetch_add(1, std::memory_order_relaxed);
    if (block >= run.blockCount) {
      break;
    }
    // Batches own consecutive block numbers. With 2500 histories per batch there are 3 blocks per
    // batch, so block 5 falls in batch 5 / 3 + 1 = 2, starts at history 2 * 1000 = 2000 and has
    // min(1000, 500) = 500 histories.
    const int batch = static_cast<int>(block / run.blocksPerBatch) + 1;
    const std::int64_t first = (block % run.blocksPerBatch) * kParallelBlockHistories;
    const std::int64_t count =
        std::min<std::int64_t>(kParallelBlockHistories, plan.historiesPerBatch - first);
    // In the analog game this fires when the batch changes; in the weighted game it fires for
    // every block, because the hand-over below resets the batch to 0.
    if (batch != local.batch) {
      HandOver(run, local);
      local.batch = batch;
    }
    // Seeded by the block number and not by the thread, so a block plays the same histories
    // whoever takes it.
    StreamRandom random = SeedStream(run.seed, static_cast<std::uint64_t>(block));
    if (weighted) {
      for (std::int64_t h = 0; h < count; ++h) {
        TrackWeightedSourcePhoton(run.start.setup, random, *local.weights, *local.bank,
                                  local.sampled);
      }
      HandOver(run, local);
    } else {
      for (std::int64_t h = 0; h < count; ++h) {
        TrackSourcePhoton(run.start.setup, random, *local.tallies, local.sampled);
      }
    }
    run.historiesDone.fetch_add(count, std::memory_order_relaxed);
  }
  // Delivers the last batch of the analog game, which no change of batch has handed over.
  HandOver(run, local);
}

// Thread body. An exception leaving it would terminate the program, so it is stored for the
// calling thread to rethrow. The running count drops on both paths, or WatchProgress would wait
// forever.
void Worker(SharedRun& run) {
  try {
    TrackBlocks(run);
  } catch (...) {
    run.stop = true;
    const std::lock_guard lock(run.mutex);
    if (!run.error) {
      run.error = std::current_exception();
    }
  }
  const std::lock_guard lock(run.mutex);
  --run.workersRunning;
  run.finished.notify_all();
}

// Reports the progress, on the calling thread, until every worker has ended.
void WatchProgress(SharedRun& run, const RunSettings& settings,
                   const RunProgressCallback& progress) {
  const int interval = settings.progressInterval;
  RunProgress report;
  report.historyCount = run.problem.historyCount;
  const auto reportProgress = [&] {
    if (interval <= 0 || !progress) {
      return;
    }
    const std::int64_t done = run.historiesDone.load(std::memory_order_relaxed);
    // Rounds down to a multiple of the interval: 4500 done with an interval of 2000 shows 4000.
    const int shown = static_cast<int>(done / interval * interval);
    if (shown > report.historiesDone) {
      report.historiesDone = shown;
      progress(report);
    }
  };
  std::unique_lock lock(run.mutex);
  while (run.workersRunning > 0) {
    // Wakes at the poll time or when a worker ends; a spurious wake-up is harmless, as the loop
    // tests the count again.
    run.finished.wait_for(lock, kProgressPoll);
    if (run.error) {
      return;
    }
    // The callback runs without the lock, so a slow one does not hold up workers that hand over
    // tallies.
    lock.unlock();
    reportProgress();
    lock.lock();
  }
  if (!run.error) {
    lock.unlock();
    reportProgress();
  }
}

}  // namespace

RunResults ComputeRunParallel(const ProblemDescription& problem, const LbrfTables& tables,
                              const RunSettings& settings, const ParallelSettings& parallel,
                              const RunProgressCallback& progress) {
  // Comes before the thread count check, so an error from StartRun is the one reported when both
  // would fail.
  const RunStart start = StartRun(problem, tables, settings);
  if (parallel.threads < 1 || parallel.threads > kMaxParallelThreads) {
    throw FatalError("the number of threads must lie between 1 and " +
                     std::to_string(kMaxParallelThreads) + ", not " +
                     std::to_string(parallel.threads));
  }
  SharedRun run(problem, start);
  run.seed = parallel.seed;
  // Rounds up, so a shorter last block is counted: (2500 + 999) / 1000 = 3.
  run.blocksPerBatch =
      (start.plan.historiesPerBatch + kParallelBlockHistories - 1) / kParallelBlockHistories;
  run.blockCount = run.blocksPerBatch * start.batchCount;
  run.game = parallel.game;
  for (int batch = 0; batch < start.batchCount; ++batch) {
    if (run.game == TransportGame::kWeighted) {
      run.batchWeights.push_back(std::make_unique<ExactEscapeWeights>());
    } else {
      run.batchTallies.push_back(std::make_unique<EscapeTallies>());
    }
    run.batchSampled.push_back(0);
  }

  std::vector<std::thread> workers;
  workers.reserve(parallel.threads);
  // Destroying a std::thread that is still joinable terminates the program, so both the normal and
  // the failing path go through this.
  const auto joinAll = [&workers] {
    for (std::thread& worker : workers) {
      worker.join();
    }
  };
  try {
    for (int t = 0; t < parallel.threads; ++t) {
      {
        // Counted before the thread starts, so the worker's own decrement cannot come first.
        const std::lock_guard lock(run.mutex);
        ++run.workersRunning;
      }
      try {
        workers.emplace_back(Worker, std::ref(run));
      } catch (const std::system_error& error) {
        // No thread was started to lower the count, so it is taken back here. The outer handler
        // then stops and joins those already running.
        const std::lock_guard lock(run.mutex);
        --run.workersRunning;
        throw FatalError("cannot start thread " + std::to_string(t + 1) + " of " +
                         std::to_string(parallel.threads) + ": " + error.what());
      }
    }
    WatchProgress(run, settings, progress);
  } catch (...) {
    run.stop = true;
    joinAll();
    throw;
  }
  // After the join no worker is left, so the error and the batch tallies are read without the
  // mutex.
  joinAll();
  if (run.error) {
    std::rethrow_exception(run.error);
  }

  RunResults results;
  auto weights = run.game == TransportGame::kWeighted ? std::make_unique<EscapeWeights>() : nullptr;
  // Folding goes in batch order on this one thread, so the order of the floating-point sums does
  // not depend on how the workers were scheduled.
  for (int batch = 1; batch <= start.batchCount; ++batch) {
    if (weights) {
      RoundEscapeWeights(*weights, *run.batchWeights[batch - 1], problem.energyBinCount,
                         problem.angleBinCount);
      FoldBatch(results, start, problem, batch, *weights, run.batchSampled[batch - 1]);
    } else {
      FoldBatch(results, start, problem, batch, *run.batchTallies[batch - 1],
                run.batchSampled[batch - 1]);
    }
  }
  return results;
}

}  // namespace doril
