// The command line of `doril run`, and its documentation.
#include "command/run_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tests/scratch_files.h"

namespace doril {
namespace {

using ::testing::HasSubstr;

// Feeds lists of command-line words straight to ParseRunOptions and compares the options or the
// usage error that come back, so no problem file is opened. The first two tests split the parser's
// work: one covers word lists it accepts, the other word lists it rejects, told apart by whether
// usageError is empty. The last test does not parse at all: it pulls the option names out of the
// text of RunUsage and looks for each in the manual page and the README, so a new option in the
// usage fails here until both describe it.
TEST(RunOptions, ValuesInEitherFormAndProblemsAnywhere) {
  const ParsedRunOptions parsed =
      ParseRunOptions({"a.inp",        "--source",    "Co-60",     "--activity=500Ci",
                       "b.inp",        "--units",     "mrem/h",    "--quantity",
                       "ambient-dose", "--csv=t.csv", "--plot",    "p.svg",
                       "--histories",  "5000",        "--threads", "4",
                       "--seed",       "7",           "--quiet",   "--label",
                       "A, 1",         "--label=B",   "--title",   "T",
                       "--html",       "r.html",      "--label",   "C",
                       "--",           "--odd.inp"});
  // Ends the test on a usage error, since the comparisons below mean something only for a list
  // that was accepted.
  ASSERT_EQ(parsed.usageError, "");
  const RunOptions& options = parsed.options;
  // Files keep their order although options stand between them. After the bare "--" a word counts
  // as a file even when it begins with dashes, as "--odd.inp" does.
  EXPECT_EQ(options.problemFiles, (std::vector<std::string>{"a.inp", "b.inp", "--odd.inp"}));
  EXPECT_EQ(options.nuclide, "Co-60");
  EXPECT_EQ(options.activity, "500Ci");
  EXPECT_EQ(options.units, "mrem/h");
  EXPECT_EQ(options.quantity, "ambient-dose");
  EXPECT_EQ(options.csvFile, "t.csv");
  EXPECT_EQ(options.plotFile, "p.svg");
  // Numbers stay text at this stage, so "5000" is compared as a string.
  EXPECT_EQ(options.histories, "5000");
  EXPECT_EQ(options.threads, "4");
  EXPECT_EQ(options.seed, "7");
  // --label may repeat, unlike --source. The values keep their order in both forms, and the comma
  // in "A, 1" does not split it. There are three because a count that differs from the three
  // problem files is a usage error.
  EXPECT_EQ(options.labels, (std::vector<std::string>{"A, 1", "B", "C"}));
  EXPECT_EQ(options.title, "T");
  EXPECT_EQ(options.htmlFile, "r.html");
  EXPECT_TRUE(options.quiet);
  EXPECT_FALSE(options.ground);
  // The unit of an activity typed as a word of its own belongs to it; a word
  // after it that is not a unit stays a problem file.
  for (const auto& [words, activity, problems] : {
           // The last row shows that a value which already has its unit takes no second one: after
           // 1000Ci the word Ci is a problem file.
           std::tuple{std::vector<std::string>{"p.inp", "--activity", "1000", "Ci"}, "1000Ci",
                      std::vector<std::string>{"p.inp"}},
           std::tuple{std::vector<std::string>{"--activity=2.5", "uCi", "p.inp"}, "2.5uCi",
                      std::vector<std::string>{"p.inp"}},
           std::tuple{std::vector<std::string>{"--activity", "1000", "Ci.inp"}, "1000",
                      std::vector<std::string>{"Ci.inp"}},
           std::tuple{std::vector<std::string>{"--activity", "1000Ci", "Ci"}, "1000Ci",
                      std::vector<std::string>{"Ci"}},
       }) {
    const ParsedRunOptions joined = ParseRunOptions(words);
    EXPECT_EQ(joined.options.activity, activity);
    EXPECT_EQ(joined.options.problemFiles, problems);
  }
  // Values are checked where they are used, not here.
  EXPECT_EQ(ParseRunOptions({"p.inp", "--activity", "-5Ci"}).usageError, "");
  // These two options stand without a problem file, which would otherwise give "no problem file
  // given".
  EXPECT_EQ(ParseRunOptions({"--help"}).usageError, "");
  EXPECT_EQ(ParseRunOptions({"--list-sources"}).usageError, "");
}

TEST(RunOptions, UsageErrors) {
  // The vector's type is spelled out because nested braces alone give the loop nothing to deduce
  // the pairs from.
  for (const auto& [words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "no problem file given"},
           {{"--csv", "t.csv"}, "no problem file given"},
           {{"p.inp", "--frobnicate"}, "unknown option '--frobnicate'"},
           {{"p.inp", "--source"}, "option --source needs a value"},
           {{"p.inp", "--csv", "--histories", "2000"},
            "option --csv needs a value before --histories"},
           {{"p.inp", "--title", "--quiet"}, "option --title needs a value before --quiet"},
           {{"p.inp", "--units="}, "option --units needs a value"},
           {{"p.inp", "--quiet=yes"}, "option --quiet takes no value"},
           {{"p.inp", "--source", "Co-60", "--source", "Cs-137"}, "option --source is given twice"},
           {{"p.inp", "--ground", "--ground"}, "option --ground is given twice"},
           {{"p.inp", "--source", "Co-60", "--spectrum", "s.txt"},
            "--source and --spectrum both give the source"},
           {{"p.inp", "--ground", "--data", "d"},
            "--data and --ground both choose the response set"},
           {{"p.inp", "--seed", "3"}, "--seed needs --threads"},
           {{"a.inp", "b.inp", "--label", "A"}, "2 problem files but 1 --label: give"},
       }) {
    // Only the start is compared, so a message may go on with advice, as the last row does after
    // "give".
    EXPECT_THAT(ParseRunOptions(words).usageError, ::testing::StartsWith(message));
  }
}

// Every option of the usage is described in the manual page and in the README.
TEST(RunOptions, EveryOptionIsDocumented) {
  const std::string manual =
      testing_support::ReadFile(std::string(DORIL_SOURCE_DIR) + "/docs/doril.1");
  const std::string readme =
      testing_support::ReadFile(std::string(DORIL_SOURCE_DIR) + "/README.md");
  // An empty manual ends the test here instead of failing once for each option.
  ASSERT_FALSE(manual.empty());
  const std::string usage = RunUsage();
  std::set<std::string> options;
  // Each search resumes where the last name ended. With "--csv" at 10, end becomes 15, at is set
  // to 13, and the next find starts at 15.
  for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < usage.size() &&
           (std::islower(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) {
      ++end;
    }
    // A bare "--" has no letters after it and is not an option name.
    if (end > at + 2) {
      options.insert(usage.substr(at, end - at));
    }
    at = end - 2;
  }
  // Guards against a scan that finds little or nothing, with which the loop below would pass
  // without checking much.
  EXPECT_GE(options.size(), 15u);
  for (const std::string& name : options) {
    // roff writes a hyphen as \- in the manual page.
    std::string roff;
    // For example, --csv is looked for as \-\-csv.
    for (const char c : name) {
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    EXPECT_THAT(manual, HasSubstr(roff)) << name;
    // Only the opening backtick is required, so the README may put the option's value inside the
    // same code span.
    EXPECT_THAT(readme, HasSubstr("`" + name)) << name;
  }
}

}  // namespace
}  // namespace doril
