// Running the held problem on the screen: the refusal line, the head and the
// progress line, and the response files read afresh for every run.
#include "dialogue/run_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run/compute_run.h"
#include "run/sequence_draws.h"
#include "tests/run/run_test_problems.h"
#include "tests/skyshine/lbrf_test_files.h"
#include "transport/random.h"

namespace doril {
namespace {

using testing::OpenSilo;

// A scratch directory holding coefficient files, made the working directory.
struct ScreenFixture {
  testing::ScratchDirectory directory{"run-screen"};
  LbrfTables tables = testing::SmoothTables();
  std::unique_ptr<testing::WorkingDirectory> inside;
  RunSettings settings;
  RunResults results;
  std::ostringstream screen;
  std::istringstream keyboard;
  Console console{&keyboard, &screen};

  ScreenFixture() {
    testing::WriteCoefficientFiles(directory, tables);
    inside = std::make_unique<testing::WorkingDirectory>(directory.path());
  }

  bool Run(const ProblemDescription& problem) {
    screen.str("");
    const bool done = RunProblem(console, problem, false, settings, results);
    FlushConsole(console);
    return done;
  }
};

const std::string kRunHead =
    std::string(25, '\n') + "TRACKING PARTICLES THROUGH THE SHIELDS . . . \n ";

TEST(RunScreenTest, ProgressLineOverwritesItself) {
  ScreenFixture f;
  ASSERT_TRUE(f.Run(OpenSilo(250)));
  EXPECT_EQ(f.screen.str(),
            kRunHead + "\r         100 particles of          250; Percent completed =    40.0 %" +
                "\r         200 particles of          250; Percent completed =    80.0 %\n");

  // 1005 histories: 1000 are tracked, the last line at 99.5 %.
  ASSERT_TRUE(f.Run(OpenSilo(1005)));
  const std::string shown = f.screen.str();
  const std::string last =
      "\r        1000 particles of         1005; Percent completed =    99.5 %\n";
  EXPECT_EQ(shown.substr(shown.size() - last.size()), last);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 10);
  EXPECT_EQ(shown.find("\r        1100"), std::string::npos);

  // Another interval; a percentage below 1 has no zero before the point.
  f.settings.progressInterval = 7;
  ASSERT_TRUE(f.Run(OpenSilo(1000)));
  const std::string sevens = f.screen.str();
  EXPECT_EQ(sevens.substr(kRunHead.size(), 70),
            "\r           7 particles of         1000; Percent completed =      .7 %");
  EXPECT_EQ(std::count(sevens.begin(), sevens.end(), '\r'), 1000 / 7);
}

// A run that will draw more than the generator's period says so in the last
// of the empty lines of the head; every other run's head stays as it was.
TEST(RunScreenTest, HeadWarnsOfRunsBeyondThePeriod) {
  for (const std::optional<std::int64_t> draws :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{kMinimalStandardPeriod}}) {
    std::ostringstream screen;
    Console console{nullptr, &screen};
    WriteRunHead(console, draws);
    FlushConsole(console);
    EXPECT_EQ(screen.str(), kRunHead + "\n");
  }
  std::ostringstream screen;
  Console console{nullptr, &screen};
  WriteRunHead(console, 4294967280);
  FlushConsole(console);
  const std::vector<std::string> warning = PeriodWarning(4294967280);
  ASSERT_EQ(warning.size(), 4u);
  std::string expected(20, '\n');
  for (const std::string& line : warning) {
    EXPECT_LE(line.size(), 79u) << line;
    expected += line + "\n";
  }
  expected += "\nTRACKING PARTICLES THROUGH THE SHIELDS . . . \n \n";
  EXPECT_EQ(screen.str(), expected);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'),
            std::count(kRunHead.begin(), kRunHead.end(), '\n') + 1);
  EXPECT_TRUE(warning[0].starts_with("WARNING: this run draws about 4294967280 random numbers"));
  EXPECT_NE(warning[3].find("parallel engine"), std::string::npos);
}

// The estimate of the run's draws tracks histories of its own: the run on
// the screen gives the results of the computation alone, bit for bit.
TEST(RunScreenTest, EstimatingTheDrawsLeavesTheRunAsItWas) {
  ScreenFixture f;
  // Counted by the run itself, and estimated from a pilot.
  for (const int histories : {800, 3000}) {
    const ProblemDescription problem = testing::Concrete60Cm(histories);
    ASSERT_TRUE(f.Run(problem));
    const RunResults alone = ComputeRun(problem, f.tables, f.settings, {});
    EXPECT_EQ(f.results.doseSum, alone.doseSum);
    EXPECT_EQ(f.results.doseSquareSum, alone.doseSquareSum);
  }
}

// A run that stops with a FatalError (a polygon that admits no direction)
// leaves the head without a warning on the screen, whether the run counts
// its own draws or the estimate tracks a pilot of its own.
TEST(RunScreenTest, RunStoppedByAFatalErrorLeavesTheHead) {
  ScreenFixture f;
  for (const int histories : {kPilotHistories, kPilotHistories + 10}) {
    EXPECT_THROW(f.Run(testing::PolygonWithoutArea(histories)), FatalError);
    FlushConsole(f.console);
    EXPECT_EQ(f.screen.str(), kRunHead + "\n") << histories;
  }
}

// A refused problem gets one line with the reason and nothing else: no head,
// no results, and the response files are not even looked for.
TEST(RunScreenTest, RefusalIsOneLineBeforeAnything) {
  ScreenFixture f;
  std::filesystem::remove(f.directory.File(kLowEnergyFileName));
  f.results.doseSum.fill(3.0);
  EXPECT_FALSE(f.Run(OpenSilo(9)));
  EXPECT_EQ(f.screen.str(), RunRefusalReason(OpenSilo(9)) + "\n");
  EXPECT_EQ(f.results.doseSum[0], 3.0);
}

// The response files are read at every run: new coefficients in them change
// the next run's doses.
TEST(RunScreenTest, ReadsTheResponseFilesAfresh) {
  ScreenFixture f;
  const ProblemDescription problem = OpenSilo(500);
  ASSERT_TRUE(f.Run(problem));
  const RunResults first = f.results;
  LbrfTables changed = f.tables;
  for (auto& row : changed.lowEnergySet.a) {
    for (double& a : row) {
      a += std::log(2.0);
    }
  }
  testing::WriteCoefficientFiles(f.directory, changed);
  ASSERT_TRUE(f.Run(problem));
  EXPECT_NEAR(f.results.doseSum[0], 2.0 * first.doseSum[0], 1e-12 * first.doseSum[0]);
}

}  // namespace
}  // namespace doril
