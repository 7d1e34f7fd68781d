// Benchmarks of whole runs of four problems (tests/run/run_test_problems.h:
// no shield at 1.25 MeV, 60 cm of concrete at 1.25 MeV, iron and lead at
// 6 MeV under a pentagon, iron and lead at 20 MeV), by both engines: histories per
// second and time per collision of a run as the menu makes it (the response
// files read, then ComputeRun with the progress line written to a console that
// discards it), the parallel engine on 1 and 8 threads (wall time), and the
// split of a single-sequence run between tracking (source sampling and
// TrackHistory) and dose integration (loading the tables, building the
// response cache, AccumulateBatchDose). Nothing here asserts on time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "console/console.h"
#include "dialogue/run_screen.h"
#include "model/problem_description.h"
#include "run/compute_run.h"
#include "run/parallel_run.h"
#include "run/run_records.h"
#include "skyshine/dose_integration.h"
#include "skyshine/lbrf_evaluation.h"
#include "skyshine/lbrf_tables.h"
#include "tests/run/run_test_problems.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {
namespace {

// A stream buffer that discards everything: the progress lines cost their
// formatting but no terminal time.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Coefficient files with plausible smooth coefficients, written into a scratch
// directory when the program's own files cannot be found.
void WriteSyntheticSet(const std::string& path, int energyCount, int angleCount,
                       const double* angles) {
  std::ofstream out(path);
  char number[64];
  for (int i = 0; i < energyCount; ++i) {
    out << " block " << i + 1 << "\n";
    for (int j = 0; j < angleCount; ++j) {
      std::snprintf(number, sizeof number, "%g %.6f %.6f %.8f\n", angles[j],
                    -0.5 - 0.04 * j + 0.1 * i, 0.6 + 0.01 * i, 0.0012 + 0.00005 * j);
      out << number;
    }
  }
}

// Makes LOWGAM.DAT and HIGHGAM.DAT reachable from the working directory.
void ProvideCoefficientFiles() {
  try {
    FindLbrfFile(kLowEnergyFileName);
    FindLbrfFile(kHighEnergyFileName);
    return;
  } catch (const FatalError&) {
  }
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / "doril_bench_coefficients";
  std::filesystem::create_directories(directory);
  WriteSyntheticSet((directory / kLowEnergyFileName).string(), kLbrfLowEnergyCount,
                    kLbrfLowAngleCount, lbrfLowAngles.data());
  WriteSyntheticSet((directory / kHighEnergyFileName).string(), kLbrfHighEnergyCount,
                    kLbrfHighAngleCount, lbrfHighAngles.data());
  std::filesystem::current_path(directory);
  std::fprintf(stderr, "coefficient files not found; using synthetic ones in %s\n",
               directory.string().c_str());
}

using ProblemMaker = ProblemDescription (*)(int);

// Histories of a benchmarked run, and of the count of collisions.
constexpr int kHistories = 200000;
constexpr int kCountedHistories = 20000;

// Collisions per history in the slabs, from the first kCountedHistories
// histories of the single sequence (not timed); the parallel engine's are the
// same within the statistics.
double CollisionsPerHistory(const ProblemDescription& problem) {
  const TransportSetup setup = PrepareTransport(problem);
  auto tallies = std::make_unique<EscapeTallies>();
  RandomState random;
  std::int64_t sampled = 0;
  std::int64_t collisions = 0;
  for (int h = 0; h < kCountedHistories; ++h) {
    collisions += TrackSourcePhoton(setup, random, *tallies, sampled);
  }
  return static_cast<double>(collisions) / kCountedHistories;
}

// histories/s, and the time per collision (s, shown with an SI prefix: "150n"
// is 150 ns) where the histories collide.
void SetRunCounters(benchmark::State& state, const ProblemDescription& problem, int histories) {
  const double perHistory = CollisionsPerHistory(problem);
  const double runs = static_cast<double>(state.iterations());
  state.counters["histories/s"] = benchmark::Counter(runs * histories, benchmark::Counter::kIsRate);
  state.counters["collisions/history"] = perHistory;
  if (perHistory > 0.0) {
    state.counters["time/collision"] = benchmark::Counter(
        runs * histories * perHistory, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

struct BenchConsole {
  NullBuffer buffer;
  std::ostream output{&buffer};
  std::istringstream input;
  Console console{&input, &output};
};

// Whole runs of the problem as the menu makes them, by `compute`: the files
// read afresh, then the computation with the progress line written to a
// console that discards it.
template <typename Compute>
void TimeRuns(benchmark::State& state, const ProblemDescription& problem, int histories,
              Compute compute) {
  ProvideCoefficientFiles();
  auto tables = std::make_unique<LbrfTables>();
  BenchConsole screen;
  const RunProgressCallback progress = [&screen](const RunProgress& p) {
    WriteProgressLine(screen.console, p);
  };
  for (auto _ : state) {
    LoadLbrfTables(*tables);
    const RunResults results = compute(*tables, progress);
    benchmark::DoNotOptimize(results.doseSum[0]);
  }
  SetRunCounters(state, problem, histories);
}

void BM_SingleSequence(benchmark::State& state, ProblemMaker make) {
  const ProblemDescription problem = make(kHistories);
  TimeRuns(state, problem, kHistories,
           [&](const LbrfTables& tables, const RunProgressCallback& progress) {
             return ComputeRun(problem, tables, RunSettings{}, progress);
           });
}

// The parallel engine on state.range(0) threads, timed by the wall clock.
void BM_Parallel(benchmark::State& state, ProblemMaker make, int histories) {
  const ProblemDescription problem = make(histories);
  const ParallelSettings parallel{static_cast<int>(state.range(0)), 1};
  TimeRuns(state, problem, histories,
           [&](const LbrfTables& tables, const RunProgressCallback& progress) {
             return ComputeRunParallel(problem, tables, RunSettings{}, parallel, progress);
           });
}

// The records a run works on.
struct PhaseRecords {
  RandomState random;
  EscapeTallies tallies;
  LbrfTables tables;
  LbrfResponseCache responses;
  RunResults results;
};

// The same steps as a single-sequence run, timed phase by phase.
void BM_RunPhases(benchmark::State& state, ProblemMaker make) {
  using Clock = std::chrono::steady_clock;
  ProvideCoefficientFiles();
  const ProblemDescription problem = make(kHistories);
  const RunPlan plan = PlanRun(problem, RunSettings{});
  auto run = std::make_unique<PhaseRecords>();
  double trackingSeconds = 0.0;
  double doseSeconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    run->random.randomSeed = 1;
    run->results = RunResults{};
    LoadLbrfTables(run->tables);
    BuildResponseCache(run->responses, run->tables, problem);
    const TransportSetup setup = PrepareTransport(problem);
    auto mark = Clock::now();
    doseSeconds += std::chrono::duration<double>(mark - start).count();
    for (int batch = 0; batch < problem.batchCount; ++batch) {
      ClearEscapeTallies(run->tallies, problem.energyBinCount, problem.angleBinCount);
      std::int64_t sampled = 0;
      for (int h = 0; h < plan.historiesPerBatch; ++h) {
        TrackSourcePhoton(setup, run->random, run->tallies, sampled);
      }
      const auto tracked = Clock::now();
      trackingSeconds += std::chrono::duration<double>(tracked - mark).count();
      AccumulateBatchDose(run->responses, run->tallies, problem, plan.coneFraction, sampled,
                          run->results.doseSum, run->results.doseSquareSum);
      mark = Clock::now();
      doseSeconds += std::chrono::duration<double>(mark - tracked).count();
    }
    benchmark::DoNotOptimize(run->results.doseSum[0]);
  }
  const double total = trackingSeconds + doseSeconds;
  state.counters["tracking_%"] = 100.0 * trackingSeconds / total;
  state.counters["dose_%"] = 100.0 * doseSeconds / total;
  state.counters["dose_ms/run"] = 1000.0 * doseSeconds / static_cast<double>(state.iterations());
}

#define DORIL_BENCH_PROBLEMS(X)                          \
  X(no_shield_1_25MeV, &testing::NoShieldWide)           \
  X(concrete_60cm_1_25MeV, &testing::Concrete60Cm)       \
  X(iron_lead_6MeV_pentagon, &testing::IronLeadPentagon) \
  X(iron_lead_20MeV, &testing::IronLead20MeV)

#define DORIL_SINGLE(name, make) \
  BENCHMARK_CAPTURE(BM_SingleSequence, name, make)->Unit(benchmark::kMillisecond);
#define DORIL_PARALLEL(name, make)                       \
  BENCHMARK_CAPTURE(BM_Parallel, name, make, kHistories) \
      ->ArgName("threads")                               \
      ->Arg(1)                                           \
      ->Arg(8)                                           \
      ->UseRealTime()                                    \
      ->Unit(benchmark::kMillisecond);
#define DORIL_PHASES(name, make) \
  BENCHMARK_CAPTURE(BM_RunPhases, name, make)->Unit(benchmark::kMillisecond);

DORIL_BENCH_PROBLEMS(DORIL_SINGLE)
DORIL_BENCH_PROBLEMS(DORIL_PARALLEL)
// The speed-up of the parallel engine: 10^6 histories behind 60 cm of concrete.
BENCHMARK_CAPTURE(BM_Parallel, concrete_60cm_1_25MeV_1e6, &testing::Concrete60Cm, 1000000)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
DORIL_BENCH_PROBLEMS(DORIL_PHASES)

}  // namespace
}  // namespace doril

BENCHMARK_MAIN();
