// The command line of doril_lbrf: seeds read exactly, the values of the
// options with several numbers, and errors that name the value at fault.
#include "tools/lbrf/cli/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace doril::lbrf {
namespace {

TEST(ParseOptions, ReadsEverySeedExactly) {
  struct Case {
    const char* text;
    std::uint64_t seed;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value a 64-bit seed can hold; the text one
  // higher is among the refused ones further down.
  const Case cases[] = {
      {"0", 0},
      {"20240611", 20240611},
      {"9007199254740993", 9007199254740993ULL},  // 2^53 + 1: no double holds it
      {"18446744073709551615", 18446744073709551615ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOptions({"--seed", c.text}).settings.seed, c.seed) << c.text;
  }
  // Without arguments the seed is 20240611. The second case above has the same number, so it alone
  // could not tell a seed that was read from the default.
  EXPECT_EQ(ParseOptions({}).settings.seed, 20240611u);
}

TEST(ParseOptions, SetsEveryValueOfAnOptionWithSeveral) {
  const Options o =
      ParseOptions({"--fit-range", "10", "2000", "--band", "50", "600", "2.5", "--robust", "2", "3",
                    "--quantity", "ambient-dose", "--threads", "0", "--quick"});
  EXPECT_EQ(o.pipeline.fit.lo, 10.0);
  EXPECT_EQ(o.pipeline.fit.hi, 2000.0);
  EXPECT_EQ(o.pipeline.fit.bandFrom, 50.0);
  EXPECT_EQ(o.pipeline.fit.bandTo, 600.0);
  EXPECT_EQ(o.pipeline.fit.bandWeight, 2.5);
  EXPECT_EQ(o.pipeline.fit.robustScale, 2.0);
  EXPECT_EQ(o.pipeline.fit.robustPasses, 3);
  EXPECT_EQ(o.settings.kind, ResponseKind::AmbientDoseEquivalent);
  // --threads 0 is accepted and gives one thread, not zero.
  EXPECT_EQ(o.settings.threads, 1);
  EXPECT_TRUE(o.pipeline.quick);
  EXPECT_FALSE(o.help);
  // --help stops the reading: what follows it is not looked at.
  EXPECT_TRUE(ParseOptions({"--quick", "--help", "--bogus"}).help);
}

TEST(ParseOptions, RefusesBadValuesNamingThem) {
  struct Case {
    std::vector<std::string> arguments;
    // Text the error message must contain: the bad value itself or the words that describe the
    // error.
    std::string named;
  };
  // Where a value is missing, the message names the last word read: --fit-range takes two numbers,
  // so after a lone 10 it names the 10. The values 1e10 and -3e9 are well-formed numbers but lie
  // outside a 32-bit int.
  const Case cases[] = {
      {{"--seed", "-1"}, "-1"},
      {{"--seed", "18446744073709551616"}, "18446744073709551616"},  // 2^64
      {{"--seed", "9007199254740993.0"}, "9007199254740993.0"},
      {{"--seed", "1e3"}, "1e3"},
      {{"--seed", " 7"}, " 7"},
      {{"--seed", ""}, "not a seed"},
      {{"--seed"}, "missing value after --seed"},
      {{"--fit-range", "10"}, "missing value after 10"},
      {{"--threads", "four"}, "four"},
      {{"--threads", "1e10"}, "out of range: 1e10"},
      {{"--iterations", "-3e9"}, "out of range: -3e9"},
      {{"--scale", "inf"}, "inf"},
      {{"--quantity", "dose"}, "unknown quantity dose"},
      {{"--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    try {
      ParseOptions(c.arguments);
      // Reached only when nothing was thrown; without it an accepted bad value would pass
      // unnoticed. The loop still goes on to the next case.
      ADD_FAILURE() << "accepted " << c.arguments.front() << " " << c.named;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// Two seeds that are the same double give different Monte Carlo values.
TEST(LbrfTool, UsesTheSeedAsWritten) {
  // Runs the tool through the shell and returns what it printed after the first line. The wall
  // time in that line can differ between runs of one seed and would spoil both comparisons below.
  auto run = [](const std::string& seed) {
    const std::string path = ::testing::TempDir() + "seed-" + seed + ".tsv";
    const std::string command = std::string(DORIL_LBRF_EXECUTABLE) +
                                " --quick --threads 1 --only 1 --seed " + seed + " > " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);  // with the wall time
    std::ostringstream rest;
    rest << in.rdbuf();
    return rest.str();
  };
  // These are 2^53 and 2^53 + 1. Rounded to a double, the second becomes the first, and the
  // outputs would then match.
  const std::string a = run("9007199254740992"), b = run("9007199254740993");
  // An empty first output could also satisfy the inequality below.
  EXPECT_GT(a.size(), 100u);
  EXPECT_NE(a, b);
  // The same seed repeats the same text, so the difference above comes from the seed and not from
  // variation between runs.
  EXPECT_EQ(b, run("9007199254740993"));
}

// The variance-reduction options that no run can use are refused before
// any Monte Carlo, with a message naming the option or the file.
TEST(LbrfTool, RefusesVarianceReductionItCannotRun) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const std::string missing = ::testing::TempDir() + "no-such-values.tsv";
  const Case cases[] = {
      {" --ground --dose-importance VALUES", "--dose-importance works in infinite air only"},
      {" --dose-importance VALUES --importance-cone 200", "--importance-cone must be 0-180"},
      {" --dose-importance MISSING", "cannot read the importance table"},
      {" --ground --far-from 1000", "--far-from and --far-share work in infinite air only"},
      {" --far-share 0", "--far-from must be >= 0 m and --far-share > 0"},
      {" --far-from -5", "--far-from must be >= 0 m and --far-share > 0"},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    const std::string values = std::string(DORIL_SOURCE_DIR) + "/data/lbrf-values.tsv";
    // VALUES and MISSING in the cases stand for the paths built here. A case with neither word
    // runs as written.
    for (const auto& [word, path] : {std::pair{"VALUES", values}, std::pair{"MISSING", missing}}) {
      if (const auto at = arguments.find(word); at != std::string::npos) {
        arguments.replace(at, std::string(word).size(), path);
      }
    }
    const std::string errors = ::testing::TempDir() + "variance-reduction-errors.txt";
    // Only the error text is kept. The cases share one file, but 2> empties it at each run, so the
    // text read back belongs to this case.
    const std::string command = std::string(DORIL_LBRF_EXECUTABLE) + " --quick --only 1" +
                                arguments + " > /dev/null 2> " + errors;
    EXPECT_NE(std::system(command.c_str()), 0) << command;
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.message), std::string::npos) << command << ": " << text;
  }
}

}  // namespace
}  // namespace doril::lbrf
