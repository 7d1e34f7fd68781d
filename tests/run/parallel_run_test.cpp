#include "run/parallel_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "run/compute_run.h"
#include "run/dose_statistics.h"
#include "tests/run/run_test_problems.h"
#include "tests/skyshine/lbrf_test_files.h"

namespace doril {
namespace {

RunResults Parallel(const ProblemDescription& problem, int threads, std::uint64_t seed,
                    const RunProgressCallback& progress = {},
                    TransportGame game = TransportGame::kAnalog) {
  static const LbrfTables tables = testing::SmoothTables();
  return ComputeRunParallel(problem, tables, RunSettings{}, ParallelSettings{threads, seed, game},
                            progress);
}

// The results depend on the seed and the history count only: the same for 1,
// 2 and 8 threads, bit for bit, batch by batch, in either game (the weighted
// one adds its weights exactly); another seed gives others.
TEST(ComputeRunParallelTest, ResultsDoNotDependOnTheNumberOfThreads) {
  // 2500 histories per batch: blocks of 1000, 1000 and 500 in every batch.
  struct Case {
    const char* name;
    ProblemDescription problem;
    TransportGame game;
  };
  for (const Case& c :
       {Case{"pentagon", testing::IronLeadPentagon(25000), TransportGame::kAnalog},
        Case{"open silo", testing::OpenSilo(25000), TransportGame::kAnalog},
        Case{"pentagon, weighted", testing::IronLeadPentagon(25000), TransportGame::kWeighted}}) {
    SCOPED_TRACE(c.name);
    const ProblemDescription& problem = c.problem;
    const RunResults one = Parallel(problem, 1, 7, {}, c.game);
    for (const int threads : {2, 8}) {
      const RunResults many = Parallel(problem, threads, 7, {}, c.game);
      EXPECT_EQ(many.doseSum, one.doseSum) << threads << " threads";
      EXPECT_EQ(many.doseSquareSum, one.doseSquareSum) << threads << " threads";
      EXPECT_EQ(many.batchDose, one.batchDose) << threads << " threads";
    }
    const RunResults other = Parallel(problem, 2, 8, {}, c.game);
    EXPECT_NE(other.doseSum[0], one.doseSum[0]);
    // The batches are distinct estimates, and their terms make up the sums.
    EXPECT_NE(one.batchDose[0][0], one.batchDose[1][0]);
    double sum = 0.0;
    for (const auto& batch : one.batchDose) {
      sum += batch[0];
    }
    EXPECT_EQ(sum, one.doseSum[0]);
  }
}

// The parallel engine estimates the same doses as the single sequence: at
// every distance the two means differ by less than 4 combined standard errors.
TEST(ComputeRunParallelTest, AgreesWithTheSingleSequenceWithinTheStatistics) {
  const LbrfTables tables = testing::SmoothTables();
  struct Case {
    const char* name;
    ProblemDescription problem;
  };
  const Case cases[] = {
      {"open silo", testing::OpenSilo(20000)},
      {"no shield, 20 distances", testing::NoShieldWide(20000)},
      {"60 cm of concrete", testing::Concrete60Cm(20000)},
      {"iron and lead at 20 MeV", testing::IronLead20MeV(20000)},
      {"iron and lead under a pentagon", testing::IronLeadPentagon(20000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResults single = ComputeRun(c.problem, tables, RunSettings{}, {});
    const RunResults parallel = Parallel(c.problem, 2, 12345);
    for (int k = 1; k <= DistanceCount(c.problem); ++k) {
      const DoseStatistics a = ComputeDoseStatistics(c.problem, single, k);
      const DoseStatistics b = ComputeDoseStatistics(c.problem, parallel, k);
      ASSERT_GT(a.meanDose, 0.0) << "distance " << k;
      ASSERT_GT(b.standardError, 0.0) << "distance " << k;
      const double combined = std::hypot(a.standardError, b.standardError);
      EXPECT_LT(std::abs(a.meanDose - b.meanDose), 4.0 * combined)
          << "distance " << k << ": " << a.meanDose << " and " << b.meanDose;
    }
  }
}

// Progress comes on the calling thread only, counting up in multiples of the
// interval, and ends with every history.
// The mean dose at distance k of two runs of the game (seeds `seed` and
// seed + 1) and its standard error from their twenty batches.
struct PooledDose {
  double mean = 0.0;
  double standardError = 0.0;
};
PooledDose Pooled(const ProblemDescription& problem, TransportGame game, std::uint64_t seed,
                  int k) {
  std::vector<double> doses;
  for (const std::uint64_t s : {seed, seed + 1}) {
    const RunResults results = Parallel(problem, 4, s, {}, game);
    for (const auto& batch : results.batchDose) {
      doses.push_back(batch[k - 1]);
    }
  }
  PooledDose pooled;
  for (const double d : doses) {
    pooled.mean += d / static_cast<double>(doses.size());
  }
  double squares = 0.0;
  for (const double d : doses) {
    squares += (d - pooled.mean) * (d - pooled.mean);
  }
  const auto n = static_cast<double>(doses.size());
  pooled.standardError = std::sqrt(squares / (n - 1.0) / n);
  return pooled;
}

// The weighted game estimates the analog game's doses: at the nearest and
// the farthest distance the means differ by less than 3 combined standard
// errors (each from twenty batches), through concrete and iron under lead, at
// 0.662 to 6 MeV, and under a strip of a polygon to the detectors' side,
// whose escapes lean towards them (what scoring a silo's escapes at four
// azimuths would miss); the weighted runs take a fifth of the histories.
TEST(ComputeRunParallelTest, WeightedGameAgreesWithTheAnalogGame) {
  struct Case {
    const char* name;
    double energy;
    Material m1;
    double t1;
    Material m2;
    double t2;
    int analogHistories;
    bool strip = false;  // under the polygon x 1.5 to 6 m, y -1 to 1 m
  };
  using enum Material;
  const Case cases[] = {
      {"20 cm of concrete, 1.25 MeV", 1.25, Concrete, 20.0, None, 0.0, 40000},
      {"40 cm of concrete, 1.25 MeV", 1.25, Concrete, 40.0, None, 0.0, 60000},
      {"60 cm of concrete, 1.25 MeV", 1.25, Concrete, 60.0, None, 0.0, 100000},
      {"40 cm of concrete, 0.662 MeV", 0.662, Concrete, 40.0, None, 0.0, 80000},
      {"40 cm of concrete, 6 MeV", 6.0, Concrete, 40.0, None, 0.0, 40000},
      {"8 cm of iron under 4 cm of lead, 6 MeV", 6.0, Iron, 8.0, Lead, 4.0, 60000},
      {"5 cm of iron under 2 cm of lead, 0.662 MeV", 0.662, Iron, 5.0, Lead, 2.0, 60000},
      {"20 cm of concrete under a strip, 1.25 MeV", 1.25, Concrete, 20.0, None, 0.0, 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProblemDescription problem =
        testing::WideSilo(c.analogHistories, c.energy, c.m1, c.t1, c.m2, c.t2);
    problem.intermediateDistanceCount = 4;  // 200 m to 1 km
    problem.energyBinCount = 20;
    if (c.strip) {
      problem.collimationType = CollimationKind::Polygon;
      problem.polygonFileName = "strip.vtx";
      problem.polygonVertexCount = 4;
      const double vertices[][2] = {{1.5, -1.0}, {6.0, -1.0}, {6.0, 1.0}, {1.5, 1.0}};
      for (int i = 0; i <= 4; ++i) {
        problem.polygonXM[i] = vertices[i % 4][0];
        problem.polygonYM[i] = vertices[i % 4][1];
      }
    }
    DeriveProblemQuantities(problem);
    ProblemDescription fewer = problem;
    fewer.historyCount = c.analogHistories / 5;
    for (const int k : {1, DistanceCount(problem)}) {
      const PooledDose a = Pooled(problem, TransportGame::kAnalog, 3, k);
      const PooledDose w = Pooled(fewer, TransportGame::kWeighted, 5, k);
      ASSERT_GT(a.standardError, 0.0) << "distance " << k;
      ASSERT_GT(w.standardError, 0.0) << "distance " << k;
      EXPECT_LT(std::abs(a.mean - w.mean), 3.0 * std::hypot(a.standardError, w.standardError))
          << "distance " << k << ": analog " << a.mean << " +- " << a.standardError << ", weighted "
          << w.mean << " +- " << w.standardError;
    }
  }
}

TEST(ComputeRunParallelTest, ReportsProgressOnTheCallingThread) {
  const LbrfTables tables = testing::SmoothTables();
  const std::thread::id caller = std::this_thread::get_id();
  RunSettings settings;
  settings.progressInterval = 300;
  std::vector<int> done;
  bool otherThread = false;
  const ProblemDescription problem = testing::Concrete60Cm(30000);
  ComputeRunParallel(problem, tables, settings, ParallelSettings{4, 1},
                     [&](const RunProgress& progress) {
                       otherThread = otherThread || std::this_thread::get_id() != caller;
                       EXPECT_EQ(progress.historyCount, 30000);
                       done.push_back(progress.historiesDone);
                     });
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), 30000);
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(done[i] % 300, 0) << done[i];
    if (i > 0) {
      EXPECT_GT(done[i], done[i - 1]);
    }
  }
  // No interval, no reports.
  settings.progressInterval = 0;
  ComputeRunParallel(problem, tables, settings, ParallelSettings{2, 1},
                     [&](const RunProgress&) { ADD_FAILURE() << "a report without an interval"; });
}

TEST(ComputeRunParallelTest, RefusesWhatItCannotComputeAndPassesErrorsOn) {
  const LbrfTables tables = testing::SmoothTables();
  const auto run = [&](const ProblemDescription& problem, int threads,
                       const RunProgressCallback& progress = {}) {
    return ComputeRunParallel(problem, tables, RunSettings{}, ParallelSettings{threads, 1},
                              progress);
  };
  for (const int threads : {0, -1, kMaxParallelThreads + 1}) {
    try {
      run(testing::OpenSilo(100), threads);
      ADD_FAILURE() << threads << " threads accepted";
    } catch (const FatalError& error) {
      EXPECT_NE(std::string(error.what()).find("threads"), std::string::npos) << error.what();
    }
  }
  try {
    run(testing::OpenSilo(9), 2);
    ADD_FAILURE() << "nine histories accepted";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.what(), RunRefusalReason(testing::OpenSilo(9)));
  }
  // A report that fails stops the run; the error reaches the caller.
  EXPECT_THROW(run(testing::Concrete60Cm(50000), 2,
                   [](const RunProgress&) { throw std::runtime_error("screen gone"); }),
               std::runtime_error);
  // A polygon that no direction passes stops the run, naming the file.
  const ProblemDescription line = testing::PolygonWithoutArea(100);
  try {
    run(line, 2);
    ADD_FAILURE() << "a polygon without area accepted";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("'line.vtx' admits no source"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace doril
