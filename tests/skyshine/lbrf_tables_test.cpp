/*
 * Exercises the reading of the two coefficient files and the search for them on disk. The loading
 * tests turn a known set of tables into file text, write it to a scratch folder, load it back and
 * compare the numbers exactly. The fault tests damage that text at a computed place and expect a
 * FatalError whose message points to the spot. The remaining tests cover where files are looked
 * for: the current directory, the data directories of a program, and named response folders. Those
 * that change the working directory do it through a scoped guard, so later tests start from the
 * old one.
 */
#include "skyshine/lbrf_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/scratch_files.h"
#include "tests/skyshine/lbrf_test_files.h"

namespace doril {
namespace {

using testing::FileLayout;
using testing::ScratchDirectory;

using testing_support::ErrorOf;

// Exact equality is right here because the files are written with 17 significant digits, which
// brings a double back unchanged. ASSERT_EQ leaves only this helper at the first mismatch, so one
// wrong table gives one failure with its i,j instead of hundreds, and the calling test goes on.
void ExpectSameTables(const LbrfTables& expected, const LbrfTables& actual) {
  for (int i = 0; i < kLbrfLowEnergyCount; ++i) {
    for (int j = 0; j < kLbrfLowAngleCount; ++j) {
      ASSERT_EQ(expected.lowEnergySet.a[i][j], actual.lowEnergySet.a[i][j]) << i << "," << j;
      ASSERT_EQ(expected.lowEnergySet.b[i][j], actual.lowEnergySet.b[i][j]) << i << "," << j;
      ASSERT_EQ(expected.lowEnergySet.c[i][j], actual.lowEnergySet.c[i][j]) << i << "," << j;
    }
  }
  for (int i = 0; i < kLbrfHighEnergyCount; ++i) {
    for (int j = 0; j < kLbrfHighAngleCount; ++j) {
      ASSERT_EQ(expected.highEnergySet.a[i][j], actual.highEnergySet.a[i][j]) << i << "," << j;
      ASSERT_EQ(expected.highEnergySet.b[i][j], actual.highEnergySet.b[i][j]) << i << "," << j;
      ASSERT_EQ(expected.highEnergySet.c[i][j], actual.highEnergySet.c[i][j]) << i << "," << j;
    }
  }
}

// The layouts change only line breaks, separators, trailing text and the phi column, so one
// expected table serves them all.
TEST(LbrfTablesTest, EveryLayoutOfTheSameNumbersLoadsTheSameTables) {
  struct Case {
    const char* name;
    FileLayout layout;
  };
  // 20 groups per line is the low grid's full block; the high grid has 17 angles, so its lines end
  // with the block too. The trailing text contains 3.0 on purpose: a reader that went on
  // collecting numbers after the block's last one would take it for data. The phi offset shows
  // that this column does not reach the tables.
  const std::vector<Case> cases = {
      {"one group per line", {}},
      {"three groups per line, commas", {.groupsPerLine = 3, .separator = ", "}},
      {"a whole block on one line", {.groupsPerLine = 20, .separator = " ,"}},
      {"one number per line", {.numberPerLine = true}},
      {"CR LF line ends", {.groupsPerLine = 2, .lineEnd = "\r\n"}},
      {"text after the last number of a block", {.afterBlock = "  end of block 3.0 x"}},
      {"other numbers in the phi column", {.phiOffset = -1234.5}},
  };
  const LbrfTables expected = testing::SmoothTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory("lbrf_layout");
    testing::WriteCoefficientFiles(directory, expected, c.layout);
    LbrfTables loaded;
    LoadLbrfTables(loaded, directory.File(kLowEnergyFileName), directory.File(kHighEnergyFileName));
    ExpectSameTables(expected, loaded);
  }
}

// Replaces the first occurrence only. A pattern that is absent is recorded as a failure, and
// replace at npos then throws std::out_of_range, so a case can't go on with undamaged text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(LbrfTablesTest, FaultyFilesStopTheLoadNamingFileBlockAndLine) {
  const LbrfTables tables = testing::SmoothTables();
  const std::string low = testing::LowFileText(tables);
  const std::string high = testing::HighFileText(tables);
  // With one group per line, block i of LOWGAM.DAT has its title on line
  // 1 + (i - 1) * 21: block 3 on line 43, its fifth group on line 48.
  const auto block3 = low.find("  E = 0.039");
  const auto line48 = [&] {
    auto at = block3;
    for (int i = 0; i < 5; ++i)
      at = low.find('\n', at) + 1;
    return at;
  }();
  // Taken without its line end, so replacing it keeps the numbering of the lines after it.
  const std::string line48Text = low.substr(line48, low.find('\n', line48) - line48);
  // The titles carry the single precision energies with 17 digits, so 0.03 MeV is written as
  // 0.0299... and has to be searched for in that form.
  const auto block2 = low.find("  E = 0.029");
  const auto block2Numbers = low.find('\n', block2) + 1;

  struct Case {
    const char* name;
    std::string lowText;
    std::string highText;
    std::vector<std::string> messageParts;
  };
  const std::vector<Case> cases = {
      {"short low file",
       low.substr(0, line48),
       high,
       {"LOWGAM.DAT", "block 3 (0.04 MeV)", "line 47", "16 of the 80 numbers"}},
      {"title missing at the end",
       low.substr(0, block3),
       high,
       {"LOWGAM.DAT", "block 3 (0.04 MeV)", "line 42", "title"}},
      {"short high file",
       low,
       high.substr(0, high.size() - 30),
       {"HIGHGAM.DAT", "block 5 (100 MeV)", "line 90"}},
      {"letters in a field",
       low,
       Replace(high, "0.75", "0.7S"),
       {"HIGHGAM.DAT", "block 1 (10 MeV)", "line 2", "0.7S"}},
      {"nan",
       Replace(low, line48Text, "25 nan 0.5 0.002"),
       high,
       {"LOWGAM.DAT", "block 3 (0.04 MeV)", "line 48", "nan"}},
      {"a number beyond the double range",
       Replace(low, line48Text, "25 -0.8 1e999 0.002"),
       high,
       {"LOWGAM.DAT", "block 3 (0.04 MeV)", "line 48", "1e999"}},
      {"text after a number inside a block",
       Replace(low, line48Text, line48Text + " degrees"),
       high,
       {"LOWGAM.DAT", "block 3 (0.04 MeV)", "line 48", "degrees"}},
      {"a block without its title line",
       low.substr(0, block2) + low.substr(block2Numbers),
       high,
       {"LOWGAM.DAT", "block 2 (0.03 MeV)", "line 42", "'E'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory("lbrf_fault");
    testing::WriteTextFile(directory.File(kLowEnergyFileName), c.lowText);
    testing::WriteTextFile(directory.File(kHighEnergyFileName), c.highText);
    LbrfTables loaded = tables;
    // A marker that differs from the file's first coefficient, -0.75, so that even a load that
    // stored one number before failing would be noticed.
    loaded.lowEnergySet.a[0][0] = 42.0;
    try {
      LoadLbrfTables(loaded, directory.File(kLowEnergyFileName),
                     directory.File(kHighEnergyFileName));
      // This failure is not fatal, so the check of the marker below still runs.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      const std::string message = error.what();
      for (const std::string& part : c.messageParts) {
        EXPECT_NE(message.find(part), std::string::npos) << message << "\nmissing: " << part;
      }
    }
    // A failed load leaves the tables of the previous run.
    EXPECT_EQ(loaded.lowEnergySet.a[0][0], 42.0);
  }
}

TEST(LbrfTablesTest, MissingFileIsNamed) {
  ScratchDirectory directory("lbrf_missing");
  testing::WriteTextFile(directory.File(kLowEnergyFileName),
                         testing::LowFileText(testing::SmoothTables()));
  LbrfTables loaded;
  // HIGHGAM.DAT is never written here. In the first round both paths are therefore absent and the
  // message must name the low file; in the second the low file is present and the high one must be
  // named.
  for (const std::string& missing :
       {directory.File("NOLOW.DAT"), directory.File(kHighEnergyFileName)}) {
    const bool lowMissing = missing.find("NOLOW") != std::string::npos;
    try {
      LoadLbrfTables(loaded, lowMissing ? missing : directory.File(kLowEnergyFileName),
                     lowMissing ? directory.File(kHighEnergyFileName) : missing);
      ADD_FAILURE() << "no error for " << missing;
    } catch (const FatalError& error) {
      EXPECT_NE(std::string(error.what()).find(lowMissing ? "NOLOW.DAT" : "HIGHGAM.DAT"),
                std::string::npos)
          << error.what();
    }
  }
  try {
    FindLbrfFile("NO_SUCH_RESPONSE_FILE.DAT");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("NO_SUCH_RESPONSE_FILE.DAT"), std::string::npos) << message;
    EXPECT_NE(message.find("current directory"), std::string::npos) << message;
  }
}

// Only the build tree's own programs search its data; an installed copy,
// even one installed inside the build tree, searches the data beside it.
TEST(LbrfTablesTest, BuildTreeDataOnlyForProgramsOfTheBuildTree) {
  namespace fs = std::filesystem;
  // Resolving links and dots first lets the expected folders be compared as plain strings.
  const fs::path build = fs::weakly_canonical(fs::path(DORIL_EXECUTABLE)).parent_path();
  const std::string buildData = (build / "data").string();
  struct Case {
    fs::path program;
    bool fromBuildTree;
    std::string first;  // the first folder searched
  };
  // Being somewhere below the build folder is not enough: build/examples/doril counts as
  // installed. For such a program the first folder is share/doril next to the program's own
  // folder, so /opt/doril/bin/doril gives /opt/doril/share/doril.
  for (const Case& c : {
           Case{build / "doril", true, buildData},
           Case{build / "tests" / "skyshine_lbrf_tables_test", true, buildData},
           Case{build / "tests" / "install" / "bin" / "doril", false,
                (build / "tests" / "install" / "share" / "doril").string()},
           Case{build / "examples" / "doril", false, (build / "share" / "doril").string()},
           Case{"/opt/doril/bin/doril", false, "/opt/doril/share/doril"},
       }) {
    SCOPED_TRACE(c.program.string());
    EXPECT_EQ(RunsFromBuildTree(c.program), c.fromBuildTree);
    const std::vector<std::string> directories = LbrfDataDirectories(c.program);
    // Fatal, because front() of an empty vector is undefined.
    ASSERT_FALSE(directories.empty());
    EXPECT_EQ(directories.front(), c.first);
    // Counts over the whole list, so the build data may not appear as a later fallback for an
    // installed program, nor twice for a build tree one.
    EXPECT_EQ(std::count(directories.begin(), directories.end(), buildData),
              c.fromBuildTree ? 1 : 0);
  }
  EXPECT_EQ(LbrfDataDirectories().front(), buildData) << "this test runs from the build tree";
}

// The files in the current directory are used, and read afresh at every load.
TEST(LbrfTablesTest, LoadsFromTheCurrentDirectoryAfresh) {
  ScratchDirectory directory("lbrf_cwd");
  LbrfTables tables = testing::SmoothTables();
  testing::WriteCoefficientFiles(directory, tables);
  // Declared after the scratch directory and so destroyed before it: the old working directory is
  // restored before the folder is removed.
  testing::WorkingDirectory inside(directory.path());
  EXPECT_EQ(FindLbrfFile(kLowEnergyFileName), kLowEnergyFileName);
  LbrfTables loaded;
  LoadLbrfTables(loaded);
  ExpectSameTables(tables, loaded);

  // One value in each file changes, the second being the last number of the high file, so a load
  // that reused earlier contents of either would fail the comparison.
  tables.lowEnergySet.b[6][11] = 0.875;
  tables.highEnergySet.c[4][16] = 1.0e-4;
  testing::WriteCoefficientFiles(directory, tables);
  LoadLbrfTables(loaded);
  ExpectSameTables(tables, loaded);
}

// A directory takes the file's name, so the name exists but can't be read as a file. The search
// must stop there with an error.
TEST(LbrfTablesTest, SomethingElseByTheNameHereIsAnErrorNotAFallback) {
  ScratchDirectory directory("lbrf_cwd_dir");
  std::filesystem::create_directory(directory.File(kLowEnergyFileName));
  testing::WorkingDirectory inside(directory.path());
  try {
    FindLbrfFile(kLowEnergyFileName);
    ADD_FAILURE() << "a directory named LOWGAM.DAT was passed over";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("LOWGAM.DAT in the current directory"),
              std::string::npos)
        << error.what();
  }
}

// A response set is a folder of both files in the first data directory that
// has it; its files' title lines are kept for the report.
TEST(LbrfTablesTest, ResponseSetIsTheFirstFolderOfThatNameAndKeepsItsTitles) {
  ScratchDirectory first("lbrf_set_first");
  ScratchDirectory second("lbrf_set_second");
  std::filesystem::create_directories(second.path() / "over-ground");
  testing::WriteTextFile(second.File("over-ground/LOWGAM.DAT"),
                         testing::LowFileText(testing::SmoothTables()));
  testing::WriteTextFile(second.File("over-ground/HIGHGAM.DAT"),
                         testing::HighFileText(testing::SmoothTables()));
  // Only the second directory holds the set at this point, so finding it shows that a directory
  // without the folder is passed over.
  const std::vector<std::string> directories = {first.path().string(), second.path().string()};
  LbrfFiles files = FindLbrfSet("over-ground", directories);
  EXPECT_EQ(files.lowEnergyPath, second.File("over-ground/LOWGAM.DAT"));
  EXPECT_EQ(files.highEnergyPath, second.File("over-ground/HIGHGAM.DAT"));
  LbrfTables loaded;
  LoadLbrfTables(loaded, files);
  ExpectSameTables(testing::SmoothTables(), loaded);
  // The title is the first line of the file with its leading blanks but without the line end.
  EXPECT_EQ(files.lowEnergyTitle, "  E = 0.019999999552965164 MeV, phi  a  b  c");
  EXPECT_EQ(files.highEnergyTitle, "  E = 10 MeV, phi  a  b  c");

  // A folder of the name that lacks a file is an error, not a reason to look further.
  std::filesystem::create_directories(first.path() / "over-ground");
  // The new folder in the first directory is empty and now hides the complete one in the second.
  // LOWGAM.DAT is the file reported, although both are absent.
  EXPECT_EQ(
      ErrorOf([&] { FindLbrfSet("over-ground", directories); }),
      "response folder '" + first.File("over-ground") + "' holds no readable file LOWGAM.DAT");
  // The message lists the folders tried in search order.
  EXPECT_EQ(ErrorOf([&] { FindLbrfSet("ambient-dose-equivalent", directories); }),
            "no response set 'ambient-dose-equivalent' (looked in " +
                first.File("ambient-dose-equivalent") + ", " +
                second.File("ambient-dose-equivalent") + ")");
  EXPECT_EQ(ErrorOf([&] { LbrfFilesInFolder(first.File("absent")); }),
            "response folder '" + first.File("absent") + "' does not exist");
}

}  // namespace
}  // namespace doril
