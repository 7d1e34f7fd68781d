#include "run/sequence_draws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "run/compute_run.h"
#include "tests/run/run_test_problems.h"
#include "tests/skyshine/lbrf_test_files.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {
namespace {

// The minimal standard state after `draws` draws from 1: 16807^draws modulo
// 2^31 - 1.
std::int64_t StateAfter(std::int64_t draws) {
  std::int64_t result = 1;
  std::int64_t base = 16807;
  for (; draws > 0; draws /= 2) {
    if (draws % 2 == 1) {
      result = result * base % 2147483647;
    }
    base = base * base % 2147483647;
  }
  return result;
}

// The generator after the first `histories` histories of a run.
template <typename Random>
Random AfterHistories(const ProblemDescription& problem, int histories) {
  const TransportSetup setup = PrepareTransport(problem);
  auto tallies = std::make_unique<EscapeTallies>();
  Random random;
  std::int64_t count = 0;
  for (int i = 0; i < histories; ++i) {
    TrackSourcePhoton(setup, random, *tallies, count);
  }
  return random;
}

TEST(EstimateSingleSequenceDraws, CountsOrScalesTheDrawsOfTheRun) {
  const RunSettings settings;
  // Without a shield a silo history draws its two numbers of the direction.
  EXPECT_EQ(EstimateSingleSequenceDraws(testing::OpenSilo(1005), settings), 2000);
  EXPECT_EQ(EstimateSingleSequenceDraws(testing::NoShieldWide(2147483647), settings),
            2 * std::int64_t{2147483640});
  // A run no longer than the pilot is counted exactly: the draws take the
  // run's own generator to the state they predict.
  for (const ProblemDescription& problem :
       {testing::Concrete60Cm(800), testing::IronLead20MeV(kPilotHistories)}) {
    const std::optional<std::int64_t> draws = EstimateSingleSequenceDraws(problem, settings);
    ASSERT_TRUE(draws.has_value());
    EXPECT_GT(*draws, 10 * problem.historyCount);
    EXPECT_EQ(StateAfter(*draws),
              AfterHistories<RandomState>(problem, problem.historyCount).randomSeed);
    // The run's own count, which the run screen takes for such a run, and
    // with it the same doses as the run that does not count.
    const LbrfTables tables = testing::SmoothTables();
    std::int64_t counted = -1;
    const RunResults run =
        ComputeRun(problem, StartRun(problem, tables, settings), settings, {}, &counted);
    EXPECT_EQ(counted, *draws);
    EXPECT_EQ(run.doseSum, ComputeRun(problem, tables, settings, {}).doseSum);
  }
  // A longer run is estimated from its first histories: within 5 % here.
  const ProblemDescription concrete = testing::Concrete60Cm(40000);
  const std::int64_t estimate = EstimateSingleSequenceDraws(concrete, settings).value();
  const std::int64_t exact = AfterHistories<CountingRandom>(concrete, 40000).draws;
  EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(exact), 0.05 * exact);
}

TEST(EstimateSingleSequenceDraws, FlagsRunsBeyondOnePeriod) {
  EXPECT_FALSE(ExceedsSingleSequencePeriod(kMinimalStandardPeriod));
  EXPECT_TRUE(ExceedsSingleSequencePeriod(kMinimalStandardPeriod + 1));
  // 60 cm of concrete draws some 58 numbers a history: 3.7e7 histories fill
  // one period.
  EXPECT_FALSE(ExceedsSingleSequencePeriod(
      EstimateSingleSequenceDraws(testing::Concrete60Cm(30000000), RunSettings{}).value()));
  EXPECT_TRUE(ExceedsSingleSequencePeriod(
      EstimateSingleSequenceDraws(testing::Concrete60Cm(45000000), RunSettings{}).value()));
}

// A polygon that no direction passes cannot be piloted; the run reports it.
TEST(EstimateSingleSequenceDraws, NoValueWhenThePilotCannotBeTracked) {
  const ProblemDescription line = testing::PolygonWithoutArea(100);
  EXPECT_FALSE(EstimateSingleSequenceDraws(line, RunSettings{}).has_value());
}

}  // namespace
}  // namespace doril
