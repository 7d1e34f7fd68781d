// The built-in nuclide table, spectrum files and the lines that are run.
#include "command/sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/scratch_files.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::ErrorOf;
using testing_support::ReadFile;
using testing_support::WriteFile;

TEST(NuclideTable, TheBuiltInTableIsTheDataFile) {
  // The table in the program and the one parsed from the data file are compared entry by entry, in
  // the same order, so a change to one of them alone fails here.
  const std::vector<Nuclide> builtIn = BuiltInNuclides();
  const std::vector<Nuclide> file = ParseNuclideTable(
      ReadFile(std::string(DORIL_SOURCE_DIR) + "/data/nuclide-lines.tsv"), "data file");
  ASSERT_EQ(builtIn.size(), 24u);
  // Equal sizes are asserted before the loop because it indexes both tables with the same i; the
  // lines of each nuclide are guarded likewise.
  ASSERT_EQ(builtIn.size(), file.size());
  std::size_t lineCount = 0;
  for (std::size_t i = 0; i < builtIn.size(); ++i) {
    EXPECT_EQ(builtIn[i].name, file[i].name);
    ASSERT_EQ(builtIn[i].lines.size(), file[i].lines.size());
    for (std::size_t l = 0; l < builtIn[i].lines.size(); ++l) {
      // Energies and yields are compared exactly, without a tolerance, as both sides should come
      // from the same decimal text.
      EXPECT_EQ(builtIn[i].lines[l].energy, file[i].lines[l].energy);
      EXPECT_EQ(builtIn[i].lines[l].yield, file[i].lines[l].yield);
    }
    lineCount += builtIn[i].lines.size();
  }
  // The totals are fixed numbers, so lines lost from both tables alike are still noticed.
  EXPECT_EQ(lineCount, 324u);
  const Nuclide& cobalt = FindNuclide(builtIn, "Co-60");
  // The half-life is kept as text, with its unit in a field of its own.
  EXPECT_EQ(cobalt.halfLife, "5.2711");
  EXPECT_EQ(cobalt.halfLifeUnit, "y");
  ASSERT_EQ(cobalt.lines.size(), 2u);
  EXPECT_EQ(cobalt.lines[0].energy, 1.173228);
  EXPECT_EQ(cobalt.lines[0].yield, 0.9985);
  EXPECT_EQ(cobalt.lines[1].energy, 1.332492);
  EXPECT_EQ(cobalt.lines[1].yield, 0.999826);
}

TEST(NuclideTable, NamesAsUsersWriteThem) {
  const std::vector<Nuclide> nuclides = BuiltInNuclides();
  // Case and the separator, be it a hyphen, space, underscore or nothing, don't matter, and the
  // table's own spelling is returned.
  for (const char* name : {"Co-60", "co60", "CO-60", "Co 60", "co_60"}) {
    EXPECT_EQ(FindNuclide(nuclides, name).name, "Co-60") << name;
  }
  // The whole name has to match: "ra226" finds Ra-226 although Ra-226_eq begins the same way.
  EXPECT_EQ(FindNuclide(nuclides, "ra226").name, "Ra-226");
  EXPECT_EQ(FindNuclide(nuclides, "Ra-226-eq").name, "Ra-226_eq");
  EXPECT_EQ(FindNuclide(nuclides, "n16").name, "N-16");
  // The message repeats the name as typed, lists known nuclides and points to the option that
  // shows them.
  const std::string unknown = ErrorOf([&] { FindNuclide(nuclides, "Co-61"); });
  EXPECT_THAT(unknown, HasSubstr("unknown nuclide 'Co-61'"));
  EXPECT_THAT(unknown, HasSubstr("Cs-137"));
  EXPECT_THAT(unknown, HasSubstr("--list-sources"));
  // A name made of separators alone has nothing left to compare and must be refused, not matched
  // to some entry.
  EXPECT_THAT(ErrorOf([&] { FindNuclide(nuclides, "--"); }), HasSubstr("unknown nuclide '--'"));
  // Two entries that read alike are refused rather than guessed at.
  const std::vector<Nuclide> alike = ParseNuclideTable(
      "n\th\tu\te\tp\ts\n"
      "Xx-1\t1\ty\t1.0\t1.0\tA\n"
      "XX1\t1\ty\t2.0\t1.0\tB\n",
      "test");
  // "xx-1" equals both Xx-1 and XX1 once case and hyphen are ignored, and it is spelled exactly
  // like neither.
  EXPECT_THAT(ErrorOf([&] { FindNuclide(alike, "xx-1"); }), HasSubstr("ambiguous nuclide"));
  // An exact spelling settles the choice, so both entries stay reachable. The source "B" proves
  // that the second one was found.
  EXPECT_EQ(FindNuclide(alike, "XX1").sourceId, "B");
  EXPECT_THAT(ErrorOf([] { ParseNuclideTable("header\nCo-60\t5\ty\tx\t1\tA\n", "test"); }),
              HasSubstr("nuclide table test, line 2"));
}

class SpectrumFileTest : public testing_support::ScratchDirectoryTest {};

TEST_F(SpectrumFileTest, LinesCommentsAndSeparators) {
  // The file has Windows line ends and separates its fields by space, comma or tab. A comment may
  // fill a line or follow the numbers.
  WriteFile("s.txt",
            "# energy_MeV photons_per_decay\r\n"
            "1.173228 0.9985\r\n"
            "\r\n"
            "1.332492,0.999826   # the second line\r\n"
            "0.01\t0.5 extra fields are ignored\r\n"
            "0.6 0\r\n");
  const std::vector<SourceLine> lines = ReadSpectrumFile("s.txt");
  // The comment and the blank line are dropped, but "0.6 0" is kept: reading accepts a zero yield,
  // and leaving it out is the job of PlanLines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].energy, 1.332492);
  EXPECT_EQ(lines[1].yield, 0.999826);
  // PlanLines sorts the four lines into two that are run and two that are skipped with a reason,
  // in file order: 0.01 MeV first, then 0.6 MeV without photons.
  const LinePlan plan = PlanLines(lines);
  ASSERT_EQ(plan.used.size(), 2u);
  ASSERT_EQ(plan.skipped.size(), 2u);
  EXPECT_EQ(plan.skipped[0].line.energy, 0.01);
  EXPECT_EQ(plan.skipped[0].reason, "below 0.02 MeV");
  EXPECT_EQ(plan.skipped[1].reason, "no photons");
  // 0.02 MeV itself is run, like a problem's energy of 0.02 MeV.
  EXPECT_EQ(PlanLines({{0.02, 1.0}}).used.size(), 1u);
}

TEST_F(SpectrumFileTest, BadLinesAreNamedWithTheirLine) {
  // std::pair turns the literals into const char*, so rows with texts of different lengths share
  // one type, as the braced list requires.
  for (const auto& [text, message] : {
           std::pair{"1.25 1\nabc 1\n", "spectrum file 's.txt', line 2: 'abc' is not a number"},
           std::pair{"1.25 1\n0.6 -0.5\n",
                     "spectrum file 's.txt', line 2: the yield -0.5 photons per decay is negative"},
           std::pair{"150 1\n", "line 1: the energy 150 MeV is above 100 MeV"},
           std::pair{"-1 1\n", "line 1: the energy -1 MeV is not positive"},
           std::pair{"1.25\n", "line 1: the photons per decay are missing"},
           std::pair{"1.25 nan\n", "line 1: 'nan' is not a number"},
           std::pair{"# nothing\n\n", "spectrum file 's.txt' holds no gamma line"},
       }) {
    SCOPED_TRACE(text);
    // Each row replaces the same file, which lets the lambda below name it without a capture.
    WriteFile("s.txt", text);
    EXPECT_THAT(ErrorOf([] { ReadSpectrumFile("s.txt"); }), HasSubstr(message));
  }
  EXPECT_THAT(ErrorOf([] { ReadSpectrumFile("absent.txt"); }),
              HasSubstr("cannot open file 'absent.txt' for reading: no such file"));
}

}  // namespace
}  // namespace doril
