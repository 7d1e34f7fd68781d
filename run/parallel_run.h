// The parallel engine: the same computation as ComputeRun on several
// threads, each history block drawing from its own random stream.
#pragma once

#include <cstdint>

#include "model/problem_description.h"
#include "run/run_records.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

// The game the histories play: the analog one, or the weighted one for deep
// shields (implicit capture, splitting and roulette on depth and direction).
enum class TransportGame { kAnalog, kWeighted };

struct ParallelSettings {
  int threads = 1;         // worker threads, 1 .. kMaxParallelThreads
  std::uint64_t seed = 1;  // any value; the same seed gives the same results
  TransportGame game = TransportGame::kAnalog;
};

inline constexpr int kMaxParallelThreads = 256;

// Histories per block: each block of a batch draws from its own stream. Part
// of what fixes the results, so it is a constant.
inline constexpr int kParallelBlockHistories = 1000;

// Computes the problem like ComputeRun (the same ten batches of
// historyCount / 10 histories, the same tallies, response cache, dose sums,
// batch doses and refusals), but on `parallel.threads` threads, with the
// random numbers of xoshiro256** streams instead of the minimal standard
// sequence. Batch b is cut into blocks of kParallelBlockHistories histories
// (the last one shorter); block j of batch b draws from stream
// b * blocksPerBatch + j of the seed. The threads take the blocks in turn and
// add their tallies, integer counts, into the batch they belong to, so the
// results depend on the problem, the seed and the history count, and not on
// the number of threads or on which thread tracked which block. They agree
// with ComputeRun's within the statistics, not bit for bit.
//
// With parallel.game kWeighted the histories play the weighted game of
// transport/weighted_history.h on the same streams; each block's escape
// weights are added into its batch as exact sums, so these results too depend
// on the problem, the seed and the history count only.
//
// `progress` (which may be empty) is called only on the calling thread, one
// call at a time, so it needs no locking. That thread only watches the
// workers: about ten times a second, and once at the end, it reports
// historiesDone as the largest multiple of settings.progressInterval that the
// histories of the finished blocks reach, whenever that number has grown. So
// historiesDone counts up, and the last report shows every history when their
// number is a multiple of the interval.
//
// Throws FatalError for a problem with a refusal reason, a thread count
// outside 1 .. kMaxParallelThreads, a thread that cannot be started, and a
// polygon that admits no source direction; an exception thrown by `progress`
// is passed on. Every thread has ended before the call returns or throws.
RunResults ComputeRunParallel(const ProblemDescription& problem, const LbrfTables& tables,
                              const RunSettings& settings, const ParallelSettings& parallel,
                              const RunProgressCallback& progress);

}  // namespace doril
