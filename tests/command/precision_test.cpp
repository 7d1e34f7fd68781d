// The values of --target-error and --max-time, and the history counts of the
// rounds of a precision run.
#include "command/precision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "console/console.h"
#include "run/sequence_draws.h"
#include "tests/run/run_test_problems.h"

namespace doril {
namespace {

using ::testing::HasSubstr;

// Each accepted text is compared with the number it stands for, and each refused one with the
// message its parser throws. The refused lists hold the values at and beyond the limits, such as
// 100% and 0 for an error and 8761h for a duration, so a moved limit shows up here.
TEST(Precision, TargetErrorAndDurationValues) {
  // A value with a percent sign is divided by 100, with or without a space before the sign: "0.5
  // %" gives 0.005. A bare number is taken as the fraction itself, so "0.03" and "3%" mean the
  // same.
  for (const auto& [text, fraction] : std::vector<std::pair<std::string, double>>{
           {"3%", 0.03}, {"0.5 %", 0.005}, {"0.03", 0.03}, {"1e-2", 0.01}, {"99.9%", 0.999}}) {
    EXPECT_DOUBLE_EQ(ParseTargetError(text), fraction) << text;
  }
  // A number without a unit counts as seconds. The other units are converted to seconds: 1.5min is
  // 1.5 * 60 = 90, and 8760h, the longest duration accepted, is 8760 * 3600 = 31536000.
  for (const auto& [text, seconds] :
       std::vector<std::pair<std::string, double>>{{"90", 90.0},
                                                   {"90s", 90.0},
                                                   {"0.001s", 0.001},
                                                   {"1.5min", 90.0},
                                                   {"2 h", 7200.0},
                                                   {"8760h", 31536000.0}}) {
    EXPECT_DOUBLE_EQ(ParseDuration(text), seconds) << text;
  }
  // Returns the text of the error, or "accepted" when the parser throws nothing, so that a value
  // wrongly let through fails the substring check with a readable result. An exception other than
  // FatalError passes through and fails the test.
  const auto message = [](auto parse, const std::string& text) {
    try {
      parse(text);
    } catch (const FatalError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"3", "a bare number is a fraction and must be below 1; for a percent write 3%"},
           {"100%", "must lie above 0 and below 100 %"},
           {"0", "must lie above 0"},
           {"-1%", "must lie above 0"},
           {"3 percent", "is not a relative error"},
           {"nan", "is not a relative error"},
           {"%", "is not a relative error"},
       }) {
    EXPECT_THAT(message(ParseTargetError, text), HasSubstr("--target-error '" + text + "'"));
    EXPECT_THAT(message(ParseTargetError, text), HasSubstr(expected));
  }
  // Here the reason has to follow the quoted value directly, so one comparison covers the option,
  // the value and the reason together.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"0", "must be above 0"},
           {"-5s", "must be above 0"},
           {"10ms", "is not a duration"},
           {"1d", "is not a duration"},
           {"inf", "is not a duration"},
           {"soon", "is not a duration"},
           {"8761h", "must be at most a year (8760h)"},
           // Larger still would overflow the clock's deadline.
           {"1e132", "must be at most a year (8760h)"},
       }) {
    EXPECT_THAT(message(ParseDuration, text), HasSubstr("--max-time '" + text + "' " + expected));
  }
}

TEST(Precision, NextRoundFollowsTheErrorScalingWithinItsLimits) {
  // An infinite error stands for a result without any dose. The scaling by the square of the error
  // has no finite answer for it, so the next round is expected to be ten times the last.
  constexpr double kNoDose = std::numeric_limits<double>::infinity();
  struct Case {
    int histories;
    double worst;
    double target;
    int bound;
    // Empty when no further round is due: either the error already meets the target, or the last
    // round was as large as the bound allows.
    std::optional<int> next;
  };
  for (const Case& c : {
           Case{10000, 0.03, 0.03, kMaxRoundHistories, std::nullopt},  // met
           Case{10000, 0.01, 0.03, kMaxRoundHistories, std::nullopt},
           // (6/3)^2 times a margin of 1.5: 6 times.
           Case{10000, 0.06, 0.03, kMaxRoundHistories, 60000},
           // Rounded up to two significant digits: 12345 * 6 = 74070.
           Case{12345, 0.06, 0.03, kMaxRoundHistories, 75000},
           Case{10000, 0.031, 0.03, kMaxRoundHistories, 17000},  // 1.6 times
           Case{10000, 0.9, 0.01, kMaxRoundHistories, 1000000},  // at most 100 times
           Case{10000, kNoDose, 0.01, kMaxRoundHistories, 100000},
           Case{10000, 0.05, 0.0, kMaxRoundHistories, 100000},  // time only: 10 times
           Case{10000, 0.06, 0.03, 50000, 50000},
           Case{50000, 0.06, 0.03, 50000, std::nullopt},
           Case{kMaxRoundHistories / 2, 0.06, 0.03, kMaxRoundHistories, kMaxRoundHistories},
       }) {
    // The statistical error falls with the square root of the count, so the count grows by (worst
    // / target)^2 * 1.5 before the limits apply. For 0.031 against 0.03 that is 1.0678 * 1.5 =
    // 1.6017, so 10000 becomes 16017 and is rounded up to 17000.
    EXPECT_EQ(NextRoundHistories(c.histories, c.worst, c.target, c.bound), c.next)
        << c.histories << " " << c.worst << " " << c.target;
  }
  // The time left at the pace of the last round (10000 in 1 s), a tenth kept.
  EXPECT_EQ(FitRoundToTime(60000, 10000, 1.0, 100.0), 60000);
  // At 10000 histories per second, 3 s allow 30000, and nine tenths of that is 27000, less than
  // the 60000 wanted.
  EXPECT_EQ(FitRoundToTime(60000, 10000, 1.0, 3.0), 27000);
  EXPECT_EQ(FitRoundToTime(60000, 10000, 1.0, 1.3), std::nullopt);  // 1.17 times only
  // A round that took no measurable time gives no pace to divide by, so the wanted count comes
  // back unchanged even with no time left.
  EXPECT_EQ(FitRoundToTime(60000, 10000, 0.0, 0.0), 60000);
}

// The single sequence's rounds stop at the largest count whose draws the
// period warning lets pass.
TEST(Precision, SingleSequenceBoundIsTheLastCountWithinThePeriod) {
  ProblemDescription problem = testing::Concrete60Cm(1000);
  // The bound is a multiple of 10, so bound + 10 is the next count in question. Testing the period
  // warning at both counts pins the bound from each side: the first must pass and the second must
  // not.
  const int bound = SingleSequenceHistoryBound(problem, RunSettings{});
  EXPECT_GT(bound, 1'000'000);
  EXPECT_LT(bound, kMaxRoundHistories);
  EXPECT_EQ(bound % 10, 0);
  problem.historyCount = bound;
  EXPECT_FALSE(ExceedsSingleSequencePeriod(*EstimateSingleSequenceDraws(problem, RunSettings{})));
  problem.historyCount = bound + 10;
  EXPECT_TRUE(ExceedsSingleSequencePeriod(*EstimateSingleSequenceDraws(problem, RunSettings{})));
}

}  // namespace
}  // namespace doril
