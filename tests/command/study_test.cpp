// Studies of `doril run`: a varied value equals a problem file with that
// value written in, any receptor distances equal those of a problem file,
// the value that meets a dose limit, and what is refused before any run.
#include "command/study.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "skyshine/lbrf_tables.h"
#include "tests/command/command_runs.h"
#include "tests/program_runs.h"
#include "tests/scratch_files.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CrLfLines;
using testing_support::CsvRows;
using testing_support::Number;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunOk;
using testing_support::RunProgram;
using testing_support::WriteFile;

// Checks studies mainly by equivalence: a study's CSV rows must match, as text, those of ordinary
// runs on problem files with the same values written in. Fields holds the inputs, ProblemText
// turns them into a file, the program runs on it, and RowsOf picks the rows to compare, so the
// order is write, run, read. The tests on this fixture reuse file names such as p.inp, each run
// overwriting the results of the one before. SolveLimit is also called directly with doses given
// by formulas, where the crossing is known exactly. The last test turns to refusals, which must
// come before any output.
class StudyTest : public testing_support::ScratchDirectoryTest {};

// The eleven lines of a silo problem file, each field as text.
struct Fields {
  std::string histories = "2000";
  std::string energy = "1.25";
  // Lower shield first, then upper; material 0 means that there is no such shield.
  std::string materials = "2 2";
  // In the same order as the materials, in cm. A negative number is a thickness in mean free
  // paths.
  std::string thicknesses = "20 10";
  std::string airDensity = "0.00122";
  std::string heights = "2 1";  // shield elevation, detector height
  // The farthest detector, in metres. Together with intermediate it fixes the whole row of
  // detectors.
  std::string distance = "600";
  // Detectors evenly spaced before the farthest: 600 m with 5 gives steps of 600 / 6 = 100 m,
  // hence six distances from 100 to 600 m.
  std::string intermediate = "5";
  std::string halfAngle = "75";
};

// The position of an entry is its line in the file, so the order must not change. The second and
// tenth lines are the same in every problem these tests write.
std::string ProblemText(const Fields& f) {
  return CrLfLines({f.histories, "10", f.energy, f.materials, f.thicknesses, f.airDensity,
                    f.heights, f.distance, f.intermediate, "1", f.halfAngle});
}

// The CSV rows after the header whose first field is `first`, without it.
std::vector<std::vector<std::string>> RowsOf(const std::vector<std::vector<std::string>>& rows,
                                             const std::string& first) {
  std::vector<std::vector<std::string>> found;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // The match is on text, so "1.5" would not find "1.50". A value that is not in the table gives
    // an empty result, which one test below relies on.
    if (rows[r].front() == first) {
      found.emplace_back(rows[r].begin() + 1, rows[r].end());
    }
  }
  return found;
}

TEST_F(StudyTest, EachValueIsTheRunOfAProblemFileWithThatValueWrittenIn) {
  // One parameter to vary. The same options go to the study and to the single runs, and write puts
  // a value into a copy of base, so the two sides differ only in how the value arrives.
  struct Case {
    std::string parameter;
    std::string values;                       // as --vary gives them
    std::vector<std::string> expectedValues;  // as the CSV writes them
    std::function<void(Fields&, const std::string&)> write;
    std::vector<std::string> options;
    Fields base;
    std::string axisLabel;
  };
  // Two mean free paths are a different number of centimetres at each energy, so the energy study
  // must convert the slab anew for every value.
  Fields meanFreePaths;
  meanFreePaths.thicknesses = "-2 10";
  // Values are a list or start:end:step with both ends included: 0.5:2:0.75 gives 0.5, 1.25 and 2.
  // A list keeps its given order and may have a space after the comma, as "25, 5" shows.
  const std::vector<Case> cases = {
      {"upper-thickness",
       "0:20:10",
       {"0", "10", "20"},
       [](Fields& f, const std::string& v) { f.thicknesses = "20 " + v; },
       {"--source", "Co-60", "--activity", "500Ci"},
       {},
       "Upper shield thickness (cm)"},
      {"lower-thickness",
       "25, 5",
       {"25", "5"},
       [](Fields& f, const std::string& v) { f.thicknesses = v + " 10"; },
       {},
       {},
       "Lower shield thickness (cm)"},
      // A slab in mean free paths follows the energy, as in a problem file.
      {"energy",
       "0.5:2:0.75",
       {"0.5", "1.25", "2"},
       [](Fields& f, const std::string& v) { f.energy = v; },
       {},
       meanFreePaths,
       "Source energy (MeV)"},
      {"half-angle",
       "30,90",
       {"30", "90"},
       [](Fields& f, const std::string& v) { f.halfAngle = v; },
       {},
       {},
       "Collimation half-angle (degrees)"},
      {"shield-elevation",
       "1.5,3",
       {"1.5", "3"},
       [](Fields& f, const std::string& v) { f.heights = v + " 1"; },
       {},
       {},
       "Shield elevation (m)"},
      {"detector-height",
       "-1:4:2.5",
       {"-1", "1.5", "4"},
       [](Fields& f, const std::string& v) { f.heights = "2 " + v; },
       {},
       {},
       "Detector height (m)"},
      {"air-density",
       "0.001:0.0013:0.0001",
       {"0.001", "0.0011", "0.0012", "0.0013"},
       [](Fields& f, const std::string& v) { f.airDensity = v; },
       {},
       {},
       "Air density (g/cm3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    WriteFile("p.inp", ProblemText(c.base));
    std::vector<std::string> words = {"p.inp",    "--vary",    c.parameter + "=" + c.values,
                                      "--csv",    "study.csv", "--plot",
                                      "study.svg"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Outcome study = RunOk(words);
    EXPECT_THAT(study.out, HasSubstr("Study            "));
    const auto rows = CsvRows("study.csv");
    ASSERT_FALSE(rows.empty());
    // The value 1 is a dummy that lets ParseStudy accept the text; only the parameter it finds is
    // used, to look up the column name.
    EXPECT_EQ(rows.front().front(), InfoOf(ParseStudy(c.parameter + "=1").parameter).csvColumn);
    // A header and six distances for each value: three values give 1 + 6 * 3 = 19 rows.
    EXPECT_EQ(rows.size(), 1 + 6 * c.expectedValues.size());
    for (const std::string& value : c.expectedValues) {
      SCOPED_TRACE(value);
      Fields fields = c.base;
      c.write(fields, value);
      WriteFile("v.inp", ProblemText(fields));
      std::vector<std::string> single = {"v.inp", "--csv", "single.csv"};
      single.insert(single.end(), c.options.begin(), c.options.end());
      RunOk(single);
      const auto singleRows = CsvRows("single.csv");
      // Dropping the value column from the study and the header from the single run leaves the
      // same columns on both sides. They must agree to the last printed digit, not just within the
      // statistics.
      EXPECT_EQ(RowsOf(rows, value),
                std::vector<std::vector<std::string>>(singleRows.begin() + 1, singleRows.end()));
    }
    // The third argument names the program to run, here xmllint, whose status 0 means that the SVG
    // is well-formed XML.
    const Outcome xml = RunProgram({"--noout", "study.svg"}, "", "xmllint");
    EXPECT_EQ(xml.status, 0) << xml.err;
    const std::string svg = ReadFile("study.svg");
    EXPECT_THAT(svg, HasSubstr(">" + c.axisLabel + "<"));
    EXPECT_THAT(svg, HasSubstr("id=\"curve-6\""));  // one curve per distance
    EXPECT_THAT(svg, Not(HasSubstr("id=\"curve-7\"")));
    EXPECT_THAT(svg, Not(HasSubstr("nan")));
  }
}

TEST_F(StudyTest, AnyDistanceGivesTheDoseOfAProblemFileAtThatDistance) {
  Fields base;
  base.materials = "2 0";
  base.thicknesses = "20 0";
  WriteFile("p.inp", ProblemText(base));
  const std::vector<std::string> source = {"--source", "Co-60", "--units", "Gy"};
  // The file must lead the words and the source options close them, so both sides of each
  // comparison share the source and the unit.
  const auto run = [&](const std::string& file, std::vector<std::string> words) {
    words.insert(words.begin(), file);
    words.insert(words.end(), source.begin(), source.end());
    return RunOk(words);
  };
  // Runs a problem file whose own detectors include the distance at, and returns that detector's
  // row without its distance.
  const auto fileRow = [&](const std::string& distance, const std::string& intermediate,
                           const std::string& at) {
    Fields fields = base;
    fields.distance = distance;
    fields.intermediate = intermediate;
    WriteFile("f.inp", ProblemText(fields));
    run("f.inp", {"--csv", "f.csv"});
    return RowsOf(CsvRows("f.csv"), at);
  };

  // Given out of order on purpose: the rows below come out ascending, from 50 to 1000.
  const Outcome four = run("p.inp", {"--distances", "1000,50,300,120", "--csv", "d.csv"});
  EXPECT_THAT(four.out, HasSubstr("4 distances chosen on the command line, 50.00 to 1000.00 m"));
  const auto rows = CsvRows("d.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1][0], "50");
  EXPECT_EQ(rows[4][0], "1000");
  EXPECT_EQ(RowsOf(rows, "300"), fileRow("300", "2", "300"));  // 100, 200, 300 m

  // 25 distances run in two groups; a distance of each equals its problem file.
  std::string many;
  // Counts down from 250 to 10 in tens, 25 distances, so their ascending order in the output has
  // to come from sorting.
  for (int d = 250; d >= 10; d -= 10) {
    many += many.empty() ? "" : ",";
    many += std::to_string(d);
  }
  run("p.inp", {"--distances", many, "--csv", "many.csv", "--html", "many.html"});
  EXPECT_THAT(ReadFile("many.html"), HasSubstr(" the source, at 10, 20, 30, "));
  EXPECT_THAT(ReadFile("many.html"), HasSubstr(", 240, 250 m"));
  EXPECT_THAT(ReadFile("many.html"), HasSubstr("(25 detectors, another scale)"));
  const auto manyRows = CsvRows("many.csv");
  ASSERT_EQ(manyRows.size(), 26u);
  // Sorted, 10 to 200 m fill the first group of 20 and 210 to 250 m the second, so these two lines
  // check the last distance of each.
  EXPECT_EQ(RowsOf(manyRows, "200"), fileRow("200", "0", "200"));
  EXPECT_EQ(RowsOf(manyRows, "250"), fileRow("250", "0", "250"));
  // The problem file has a detector at 300 m, but chosen distances replace its own instead of
  // joining them.
  EXPECT_EQ(RowsOf(manyRows, "300"), (std::vector<std::vector<std::string>>{}));
  // The largest error is looked for in every group.
  std::size_t worst = 1;
  for (std::size_t r = 1; r < manyRows.size(); ++r) {
    // Column 2 is the relative error, after the distance and the dose.
    if (Number(manyRows[r][2]) > Number(manyRows[worst][2])) {
      worst = r;
    }
  }
  // A precondition of the next check: were the largest error in the first group, a search that
  // skipped the second would still pass.
  ASSERT_GT(worst, 20u);  // in the second group
  const Outcome target = run("p.inp", {"--distances", many, "--target-error", "50%"});
  EXPECT_THAT(target.err, HasSubstr(" at " + manyRows[worst][0] + ".00 m"));
}

TEST(SolveLimit, FindsTheCrossingOfADoseThatFallsOrRises) {
  // An exactly exponential dose with 1 % statistics: the first refinement
  // lands on the limit.
  struct Case {
    std::vector<double> values;
    std::function<double(double)> dose;
    double expected;
  };
  // Each dose equals the limit 1 at expected: 100 * exp(-0.1 * t) is 1 at t = 10 * ln 100, about
  // 46.05, between 40 and 60. In the last case the dose at 50 is 0 and has no logarithm to
  // interpolate with. The middle, 25, gives exp(-2.7), about 0.067, which leaves the bracket 0 to
  // 25 with a positive dose at both ends.
  const std::vector<Case> cases = {
      {{0, 20, 40, 60},
       [](double t) { return 100.0 * std::exp(-0.1 * t); },
       10.0 * std::log(100.0)},
      {{3, 2, 1}, [](double e) { return std::exp(e - 1.7); }, 1.7},  // rising, an unsorted list
      // A dose of 0 at a bracket end: its middle first.
      {{0, 50}, [](double t) { return t >= 40 ? 0.0 : std::exp(-0.2 * (t - 11.5)); }, 11.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Serves twice: it makes the starting points and is the callback SolveLimit uses for its
    // refinements, so both follow the same formula.
    const auto point = [&](double value) { return StudyPoint{value, c.dose(value), 0.01}; };
    std::vector<StudyPoint> points;
    for (const double value : c.values) {
      points.push_back(point(value));
    }
    const LimitSolution solution = SolveLimit(points, 1.0, point);
    EXPECT_TRUE(solution.reached);
    EXPECT_TRUE(solution.converged);
    EXPECT_NEAR(solution.value, c.expected, 1e-9 * c.expected);
    // The interval must lie strictly around the value, even when a refinement hits the limit
    // exactly.
    EXPECT_LT(solution.low, solution.value);
    EXPECT_GT(solution.high, solution.value);
    EXPECT_LE(solution.refinements.size(), static_cast<std::size_t>(kMaxLimitRefinements));
  }
  // Both doses, 5 and 3, exceed the limit of 1, so there is nothing to bracket. The callback
  // throws to show that no run is spent on it.
  const LimitSolution above = SolveLimit(
      {{0, 5, 0.01}, {10, 3, 0.01}}, 1.0,
      [](double) -> StudyPoint { throw FatalError("no refinement without a crossing"); });
  EXPECT_FALSE(above.reached);
}

// The "Limit" line's value, in the unit it gives.
double LimitValue(const std::string& report) {
  // The leading newline ties the match to the start of a line, and the run of spaces keeps it off
  // the "Limit search" line.
  const std::string head = "\nLimit            lower shield thickness ";
  const std::size_t at = report.find(head);
  const std::size_t end = report.find(" cm for ", at);
  EXPECT_TRUE(at != std::string::npos && end != std::string::npos) << report;
  // EXPECT_TRUE does not leave the function, so this return keeps substr from being given a
  // position that was not found. The callers' checks fail on -1.
  if (at == std::string::npos || end == std::string::npos) {
    return -1.0;
  }
  return Number(report.substr(at + head.size(), end - at - head.size()));
}

TEST_F(StudyTest, LimitIsAThicknessWhoseOwnRunMeetsItWithinItsStatistics) {
  try {
    // Throws FatalError when the response set is absent; the test is then skipped, since a limit
    // in uSv/h needs that set.
    FindLbrfSet("ambient-dose-equivalent");
  } catch (const FatalError&) {
    GTEST_SKIP() << "no ambient-dose response set";
  }
  Fields base;
  base.histories = "5000";
  base.materials = "2 0";
  base.thicknesses = "0 0";
  WriteFile("p.inp", ProblemText(base));
  const std::vector<std::string> source = {"--source", "Co-60",      "--activity",
                                           "500Ci",    "--quantity", "ambient-dose"};
  // Shared by the two searches at 300 m, which add nothing but their --limit, so a difference
  // between their results can come only from the unit.
  std::vector<std::string> words = {"p.inp", "--vary", "lower-thickness=0:60:20", "--at", "300"};
  words.insert(words.end(), source.begin(), source.end());
  std::vector<std::string> limit = words;
  limit.insert(limit.end(), {"--limit", "1uSv/h"});
  const Outcome outcome = RunOk(limit);
  EXPECT_THAT(outcome.out, HasSubstr("Limit search     lower shield thickness "));
  EXPECT_THAT(outcome.out, HasSubstr(" cm for 1uSv/h at 300 m (interval "));
  const double thickness = LimitValue(outcome.out);
  EXPECT_GT(thickness, 0.0);
  EXPECT_LT(thickness, 60.0);

  Fields atLimit = base;
  char text[32];
  // Writes the found thickness with four significant digits as the lower shield; the 0 after it is
  // the upper shield, which this problem does not have.
  std::snprintf(text, sizeof text, "%.4g 0", thickness);
  atLimit.thicknesses = text;
  WriteFile("limit.inp", ProblemText(atLimit));
  std::vector<std::string> check = {"limit.inp", "--csv", "limit.csv"};
  check.insert(check.end(), source.begin(), source.end());
  RunOk(check);
  const auto row = RowsOf(CsvRows("limit.csv"), "300");
  ASSERT_EQ(row.size(), 1u);
  const double dose = Number(row[0][0]);
  // The CSV gives the error relative to the dose, so it is multiplied by the dose to get sigma in
  // the dose's own unit.
  const double sigma = Number(row[0][1]) * dose;
  // The limit was 1uSv/h, so the dose column, for which no unit was asked, is compared with 1. Two
  // sigma are allowed because this run has statistics of its own.
  EXPECT_NEAR(dose, 1.0, 2.0 * sigma);

  // The same limit in another unit of the quantity; a limit out of reach,
  // at a distance the run adds to its own.
  std::vector<std::string> nano = words;
  nano.insert(nano.end(), {"--limit", "1000 nSv/h"});
  // 1000 nSv/h is 1 uSv/h, so the thickness must be the same but for rounding. The value also has
  // a space before its unit here.
  EXPECT_NEAR(LimitValue(RunOk(nano).out), thickness, 1e-9 * thickness);
  // The file's detectors stand at 100, 200 and so on to 600 m, so 250 m has to be added. The limit
  // is so high that the dose stays under it even with no shield.
  std::vector<std::string> high = {"p.inp",   "--vary",  "lower-thickness=0:60:20", "--at", "250",
                                   "--limit", "1e6uSv/h"};
  high.insert(high.end(), source.begin(), source.end());
  const Outcome unreached = RunOk(high);
  EXPECT_THAT(unreached.out,
              HasSubstr("Limit            not reached: the ambient-dose at 250 m is below "
                        "1e6uSv/h for every lower shield thickness from 0 to 60 cm"));
  EXPECT_THAT(unreached.out, HasSubstr("  250.00  "));
}

TEST_F(StudyTest, BadStudiesAreRefusedBeforeAnyRun) {
  Fields base;
  base.materials = "2 0";
  base.thicknesses = "20 0";
  WriteFile("p.inp", ProblemText(base));
  std::string tooMany;
  // One distance more than the 200 allowed, none of them repeated, so the count alone is refused.
  for (int d = 1; d <= 201; ++d) {
    tooMany += tooMany.empty() ? "" : ",";
    tooMany += std::to_string(d);
  }
  // Ends with --limit itself, so the next word appended must be its value; withLimit does this
  // before adding further options.
  const std::vector<std::string> limit = {"--vary", "lower-thickness=0,20", "--at", "300",
                                          "--limit"};
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    // Status 1 is for a value or a problem that cannot be used; the rows that set 2 combine
    // options that do not go together.
    int status = 1;
  };
  const auto withLimit = [&](const std::string& value, std::vector<std::string> more = {}) {
    std::vector<std::string> words = limit;
    words.push_back(value);
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // Every row follows "run p.inp", so the row that begins with p.inp gives a second problem file.
  // The range 0:1e6:1 would hold 1000001 values and is refused for passing 1000.
  const std::vector<Case> cases = {
      {{"--vary", "depth=1"}, "unknown parameter 'depth'; the parameters are lower-thickness"},
      {{"--vary", "lower-thickness"}, "gives no values"},
      {{"--vary", "lower-thickness=0:10:0"}, "the step 0 does not lead from 0 to 10"},
      {{"--vary", "lower-thickness=10:0:1"}, "the step 1 does not lead from 10 to 0"},
      {{"--vary", "lower-thickness=0:1e6:1"}, "gives more than 1000 values"},
      {{"--vary", "lower-thickness=0,x"}, "--vary lower-thickness: 'x' is not a number"},
      {{"--vary", "lower-thickness=5,-5"},
       "--vary lower-thickness -5 cm: a thickness is 0 cm or more"},
      {{"--vary", "lower-thickness=1e8"}, "a problem file cannot hold it"},
      {{"--vary", "upper-thickness=0,10"}, "the problem has no upper shield (material 0)"},
      {{"--vary", "energy=0.01"}, "--vary energy 0.01 MeV: the source energy is outside"},
      {{"--vary", "energy=1", "--source", "Co-60"}, "the energy varies only a source given"},
      {{"--vary", "half-angle=200"}, "the half-angle is outside 0 to 180 degrees"},
      {{"--vary", "shield-elevation=0"}, "the shield elevation must be positive"},
      {{"--vary", "air-density=0"}, "the air density must be positive"},
      {{"--distances", "50,120,50"}, "--distances gives 50 m twice"},
      {{"--distances", "0,50"}, "0 m is outside what a problem file holds"},
      {{"--distances", "50,x"}, "--distances: 'x' is not a number"},
      {{"--distances", tooMany}, "gives 201 distances, more than 200"},
      {withLimit("1uSv/h", {"--activity", "1Ci"}),
       "is not a unit of absorbed dose in air; the units are Gy/h, mGy/h, "},
      // The hint to the quantity of the unit, once.
      {withLimit("1mrem"),
       "mrem is a unit of ambient dose equivalent H*(10): add --quantity ambient-dose\n"},
      {withLimit("1uGy/h"), "is a rate, which needs --activity"},
      {withLimit("1"), "--limit '1' has no unit"},
      {withLimit("-1Gy"), "--limit '-1Gy' is not a positive number"},
      {{"--limit", "1Gy"}, "--limit and --at go together", 2},
      {{"--limit", "1Gy", "--at", "300"}, "--limit needs --vary", 2},
      {{"p.inp", "--vary", "lower-thickness=0"}, "--vary studies one problem file", 2},
      {{"--vary", "lower-thickness=0", "--html", "r.html"}, "--html does not hold a study", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Written anew for each case, so a file changed by one case cannot affect the check of the
    // next.
    WriteFile("keep.csv", "old\n");
    std::vector<std::string> words = {"run", "p.inp"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    words.insert(words.end(), {"--csv", "keep.csv"});
    const Outcome outcome = RunProgram(words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_EQ(outcome.out, "");  // nothing was run
    // A refused study must leave an existing CSV file as it was, so the refusal has to come before
    // the output is opened for writing.
    EXPECT_EQ(ReadFile("keep.csv"), "old\n");
  }
  // --at itself must be a distance.
  WriteFile("keep.csv", "old\n");
  // Kept apart from the table because withLimit puts --at 300 into its words. The -3 is taken as
  // the value of --at, not as an option, and is then refused as a distance.
  const Outcome at = RunProgram(
      {"run", "p.inp", "--vary", "lower-thickness=0,20", "--limit", "1Gy", "--at", "-3"});
  EXPECT_EQ(at.status, 1);
  EXPECT_THAT(at.err, HasSubstr("--at -3 m is outside what a problem file holds"));
}

}  // namespace
}  // namespace doril
