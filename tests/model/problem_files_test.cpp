// Problem data file: the eleven lines written, read back, bounded and refused;
// polygon vertex file reading.
#include "model/problem_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>

#include "model/materials.h"
#include "tests/console/special_files.h"
#include "tests/scratch_files.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::CrLfLines;
using testing_support::ErrorOf;
using testing_support::ReadFile;
using testing_support::WriteFile;

class ProblemFileTest : public testing_support::ScratchDirectoryTest {};

// Sets the entered values and then derives the rest from them, so the derivation has to stay the
// last step. The sign of a thickness picks its unit: 30.0 is centimetres of concrete, -2.0 is two
// mean free paths of lead.
ProblemDescription ReferenceProblem() {
  ProblemDescription problem;
  problem.historyCount = 10000;
  problem.energyBinCount = 50;
  problem.sourceEnergy = 0.662;
  problem.shieldMaterial = {Material::Concrete, Material::Lead};
  problem.shieldThicknessEntered = {30.0, -2.0};
  problem.airDensity = 0.0012;
  problem.shieldElevationM = 2.0;
  problem.detectorHeightM = -1.5;
  problem.detectorDistanceM = 500.0;
  problem.intermediateDistanceCount = 9;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  DeriveProblemQuantities(problem);
  return problem;
}

// Exact text of ReferenceProblem() as a file, without line ends. Index i holds line i + 1, so
// lines[9] is the collimation code and lines[10] the half-angle or polygon name. Tests copy it and
// replace one entry; a change here has to go with one in ReferenceProblem().
const std::vector<std::string> kReferenceLines = {
    "          10000",        // I15
    "             50",        // I15
    "      .662",             // F10.3
    " 2         4",           // I2, 8X, I2
    "     30.00      -2.00",  // F10.2, 1X, F10.2
    "   1.200E-03",           // G12.4 below 0.1: exponent form
    "      2.00      -1.50",  // F10.2, 1X, F10.2
    "    500.00",             // F10.2
    "  9",                    // I3
    " 1",                     // I2
    "     30.00",             // F10.2
};

TEST_F(ProblemFileTest, WritesTheElevenLines) {
  WriteProblemFile(ReferenceProblem(), "silo.inp");
  EXPECT_EQ(ReadFile("silo.inp"), CrLfLines(kReferenceLines));

  // No square.dat exists in the directory, so saving a polygon problem has to work from the name
  // alone, without opening the vertex file.
  ProblemDescription polygon = ReferenceProblem();
  polygon.collimationType = CollimationKind::Polygon;
  polygon.polygonFileName = "square.dat";
  polygon.airDensity = 1.2;
  WriteProblemFile(polygon, "polygon.inp");
  std::vector<std::string> lines = kReferenceLines;
  lines[5] = "   1.200    ";  // G12.4 from 0.1 up: fixed form and four blanks
  lines[9] = " 2";
  lines[10] = "square.dat                      ";  // padded to 32 characters
  EXPECT_EQ(ReadFile("polygon.inp"), CrLfLines(lines));
}

// Each changed value has more digits than its field keeps: 0.66249 becomes .662, 30.004 becomes
// 30.00, 0.00122345 becomes 1.223E-03, -1.499 becomes -1.50 and 45.678 becomes 45.68. The checks
// expect the rounded values exactly.
TEST_F(ProblemFileTest, RoundTripKeepsTheProblemUpToTheFieldRounding) {
  ProblemDescription written = ReferenceProblem();
  written.sourceEnergy = 0.66249;
  written.shieldThicknessEntered = {30.004, -2.0};
  written.airDensity = 0.00122345;
  written.detectorHeightM = -1.499;
  written.collimationHalfAngle = 45.678;
  // The energy and a thickness changed after ReferenceProblem() had derived its fields, so they
  // are derived again to match.
  DeriveProblemQuantities(written);
  WriteProblemFile(written, "trip.inp");

  ProblemDescription read;
  ReadProblemFile(read, "trip.inp");
  EXPECT_EQ(read.historyCount, 10000);
  EXPECT_EQ(read.energyBinCount, 50);
  EXPECT_EQ(read.sourceEnergy, 0.662);
  EXPECT_EQ(read.shieldMaterial, written.shieldMaterial);
  EXPECT_EQ(read.shieldThicknessEntered[0], 30.0);
  EXPECT_EQ(read.shieldThicknessEntered[1], -2.0);
  EXPECT_EQ(read.airDensity, 0.001223);
  EXPECT_EQ(read.shieldElevationM, 2.0);
  EXPECT_EQ(read.detectorHeightM, -1.5);
  EXPECT_EQ(read.detectorDistanceM, 500.0);
  EXPECT_EQ(read.intermediateDistanceCount, 9);
  EXPECT_EQ(read.collimationType, CollimationKind::Silo);
  EXPECT_EQ(read.collimationHalfAngle, 45.68);
  // Derived again from the values read: the mean free paths with the energy of line 3.
  EXPECT_EQ(read.shieldThicknessCm[0], 30.0);
  // The energy here is the rounded 0.662, not the 0.66249 that was written; a centimetre value
  // carried over from the written problem would differ.
  EXPECT_EQ(read.shieldThicknessCm[1], MeanFreePathsToCm(2.0, Material::Lead, 0.662));
  // Nine intermediate detectors split 500 m into ten steps of 50 m, so index 8 lies at 450 m and
  // index 9 is the far detector.
  EXPECT_EQ(read.detectorDistancesM[9], read.detectorDistancesM[8] + 50.0);
  // Fifty bins have 51 edges; the last one has to equal the source energy exactly.
  EXPECT_EQ(read.energyBinEdges[50], 0.662);
  EXPECT_EQ(read.entryMaterial, Material::Concrete);
  EXPECT_EQ(read.shieldElevationCm, 200.0);

  // Saving the problem read back gives the same file.
  WriteProblemFile(read, "again.inp");
  // The values read are already rounded to their fields, so a second write has nothing left to
  // round.
  EXPECT_EQ(ReadFile("again.inp"), ReadFile("trip.inp"));
}

// Out-of-range counts are handled differently at each end. A bin count below 1 is raised to 1, but
// 51 is refused in the next test; more than 19 intermediate distances are cut to 19, but -1 is
// refused there.
TEST_F(ProblemFileTest, ReaderBoundsSilentlyAndReadsFreeForm) {
  struct Case {
    int line;  // 1-based line replaced
    std::string text;
    int binCount;
    int intermediateCount;
  };
  // 19 is itself allowed and stays. In "7, 8 bins" the comma ends the number and the rest of the
  // line is ignored.
  const Case cases[] = {
      {9, "25", 50, 19}, {2, "0", 1, 9},         {2, "-4", 1, 9},
      {9, "19", 50, 19}, {2, "7, 8 bins", 7, 9}, {9, " 3 intermediate distances", 50, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " = '" + c.text + "'");
    std::vector<std::string> lines = kReferenceLines;
    lines[c.line - 1] = c.text;
    WriteFile("bounds.inp", CrLfLines(lines));
    ProblemDescription problem;
    ReadProblemFile(problem, "bounds.inp");
    EXPECT_EQ(problem.energyBinCount, c.binCount);
    EXPECT_EQ(problem.intermediateDistanceCount, c.intermediateCount);
    // The top edge sits at the bounded count, which shows that the bins are derived after
    // bounding: "0" gives one bin with 0.662 at index 1.
    EXPECT_EQ(problem.energyBinEdges[c.binCount], 0.662);
    // The last detector follows the intermediate ones: with 3 of them, the steps are 125 m and
    // index 3 lies at 500 m.
    EXPECT_NEAR(problem.detectorDistancesM[c.intermediateCount], 500.0, 1e-9);
  }
  // LF line ends and anything after line 11 are accepted.
  std::string text;
  for (const std::string& line : kReferenceLines) {
    text += line + "\n";
  }
  WriteFile("lf.inp", text + "trailing text\n");
  ProblemDescription problem;
  ReadProblemFile(problem, "lf.inp");
  EXPECT_EQ(problem.collimationHalfAngle, 30.0);
}

TEST_F(ProblemFileTest, RefusesValuesTheProblemCannotHold) {
  struct Case {
    int line;
    std::string text;
    std::vector<std::string> fragments;  // expected in the message
  };
  const Case cases[] = {
      {2, "51", {"line 2", "51"}},
      {3, "0.019", {"line 3", "0.019"}},
      {3, "100.5", {"line 3", "100.5"}},
      {4, " 5         4", {"line 4", "5"}},
      {4, "-1         4", {"line 4", "-1"}},
      {4, " 0         4", {"line 5", "30"}},  // 30 cm given for an absent lower slab
      {4, " 2         0", {"line 5", "-2"}},  // mean free paths of no material
      {9, " -1", {"line 9", "-1"}},
      {1, "many", {"line 1", "'many'"}},
      {1, "1000.5", {"line 1", "'1000.5'"}},
      {5, "30.0", {"line 5"}},  // one thickness of two
      {7, "2.0 abc", {"line 7", "'abc'"}},
  };
  const ProblemDescription before = ReferenceProblem();
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " = '" + c.text + "'");
    std::vector<std::string> lines = kReferenceLines;
    lines[c.line - 1] = c.text;
    WriteFile("bad.inp", CrLfLines(lines));
    ProblemDescription problem = before;
    const std::string message = ErrorOf([&] { ReadProblemFile(problem, "bad.inp"); });
    EXPECT_THAT(message, HasSubstr("'bad.inp'"));
    for (const std::string& fragment : c.fragments) {
      EXPECT_THAT(message, HasSubstr(fragment));
    }
    EXPECT_EQ(problem.historyCount, before.historyCount);  // left as it was
    EXPECT_EQ(problem.shieldMaterial, before.shieldMaterial);
  }
}

TEST_F(ProblemFileTest, MissingOrShortFilesNameTheFile) {
  ProblemDescription problem;
  EXPECT_THAT(ErrorOf([&] { ReadProblemFile(problem, "absent.inp"); }), HasSubstr("'absent.inp'"));

  std::vector<std::string> lines = kReferenceLines;
  // Ten lines remain, ending with the silo code, so the missing line is the half-angle.
  lines.pop_back();
  WriteFile("short.inp", CrLfLines(lines));
  const std::string message = ErrorOf([&] { ReadProblemFile(problem, "short.inp"); });
  EXPECT_THAT(message, HasSubstr("'short.inp'"));
  EXPECT_THAT(message, HasSubstr("line 11"));

  lines[9] = " 2";
  WriteFile("short-polygon.inp", CrLfLines(lines));
  EXPECT_THAT(ErrorOf([&] { ReadProblemFile(problem, "short-polygon.inp"); }),
              HasSubstr("line 11"));

  lines.push_back("   ");
  WriteFile("blank-name.inp", CrLfLines(lines));
  EXPECT_THAT(ErrorOf([&] { ReadProblemFile(problem, "blank-name.inp"); }),
              HasSubstr("'blank-name.inp', line 11"));

  // The tab has to appear escaped as \x09 in the message, not as a raw control character.
  lines.back() = "poly\tname.dat";
  WriteFile("control.inp", CrLfLines(lines));
  EXPECT_THAT(ErrorOf([&] { ReadProblemFile(problem, "control.inp"); }),
              HasSubstr("'control.inp', line 11: the polygon vertex file name 'poly\\x09name.dat' "
                        "holds a control character"));

  lines.back() = "nowhere.dat";
  WriteFile("no-vertices.inp", CrLfLines(lines));
  EXPECT_THAT(ErrorOf([&] { ReadProblemFile(problem, "no-vertices.inp"); }),
              HasSubstr("'nowhere.dat'"));
}

TEST_F(ProblemFileTest, ReadsThePolygonNamedOnLine11) {
  // Coordinates may be separated by a blank or a comma, and text after the second number is
  // ignored.
  WriteFile("square.dat", "4\n10 10\n-10,10\n-10 -10\n10 -10 last corner\n");
  std::vector<std::string> lines = kReferenceLines;
  lines[6] = "     10.00      1.00";
  lines[9] = " 3";  // anything but 1 is a polygon
  // The extra words start beyond the 32 characters of the name field and must not become part of
  // the name.
  lines[10] = "square.dat                         and more";
  WriteFile("polygon.inp", CrLfLines(lines));
  ProblemDescription problem;
  ReadProblemFile(problem, "polygon.inp");
  EXPECT_EQ(problem.collimationType, CollimationKind::Polygon);
  EXPECT_EQ(problem.polygonFileName, "square.dat");
  EXPECT_EQ(problem.polygonVertexCount, 4);
  EXPECT_EQ(problem.polygonXM[1], -10.0);
  EXPECT_EQ(problem.polygonYM[1], 10.0);
  EXPECT_EQ(problem.polygonXM[4], 10.0);  // ring closed
  EXPECT_EQ(problem.polygonYM[4], 10.0);
  // The corners lie 10 m along each axis and the polygon 10 m up, so the slant distance is
  // sqrt(100 + 100 + 100) and the half-angle about 54.74 degrees. The comparison is exact, so the
  // code has to convert with this same value of pi, which is about 9e-8 above M_PI.
  EXPECT_EQ(problem.collimationHalfAngle,
            std::acos(10.0 / std::sqrt(300.0)) * 180.0 / 3.1415927410125732);

  // Saved again, the collimation is written as the polygon's own code 2.
  WriteProblemFile(problem, "resaved.inp");
  // The name takes 10 characters and 22 blanks fill the field of 32.
  EXPECT_TRUE(
      ReadFile("resaved.inp").ends_with("\r\n 2\r\nsquare.dat" + std::string(22, ' ') + "\r\n"));
}

TEST_F(ProblemFileTest, VertexFile) {
  ProblemDescription problem;
  // Reading the vertices also computes the half-angle from this elevation, so it has to be set
  // before the call.
  problem.shieldElevationM = 5.0;
  problem.polygonFileName = "many.dat";

  // 150 declared: only the first 100 vertex lines are read (points on the
  // parabola y = x^2, a convex polygon).
  std::string text = "150\r\n";
  for (int i = 1; i <= 100; ++i) {
    text += std::to_string(i) + " " + std::to_string(i * i) + "\r\n";
  }
  text += "not a vertex\r\n";
  WriteFile("many.dat", text);
  ReadPolygonVertexFile(problem);
  EXPECT_EQ(problem.polygonVertexCount, 100);
  EXPECT_EQ(problem.polygonXM[99], 100.0);
  EXPECT_EQ(problem.polygonYM[99], 10000.0);
  // The closing copy of the first vertex goes to index 100, so a full polygon needs 101 slots.
  EXPECT_EQ(problem.polygonXM[100], 1.0);
  EXPECT_EQ(problem.polygonYM[100], 1.0);
  // The farthest vertex, (100, 10000), sets the half-angle, giving a cone that encloses the whole
  // polygon.
  EXPECT_EQ(problem.collimationHalfAngle,
            std::acos(5.0 / std::sqrt(25.0 + 100.0 * 100.0 + 10000.0 * 10000.0)) * 180.0 /
                3.1415927410125732);

  struct Case {
    std::string text;
    std::string fragment;
  };
  const Case bad[] = {
      {"0\n", "line 1"},         {"-3\n1 1\n", "line 1"},  {"3\n1 1\n2 2\n", "ends before line 4"},
      {"2\n1 1\n2\n", "line 3"}, {"2\n1 1\n2 x\n", "'x'"}, {"", "ends before line 1"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    WriteFile("bad.dat", c.text);
    problem.polygonFileName = "bad.dat";
    const std::string message = ErrorOf([&] { ReadPolygonVertexFile(problem); });
    EXPECT_THAT(message, HasSubstr("'bad.dat'"));
    EXPECT_THAT(message, HasSubstr(c.fragment));
  }
}

// A problem 2 m below the polygon of the vertex file `name`, which holds `text`.
ProblemDescription UnderPolygonOf(const std::string& name, const std::string& text) {
  WriteFile(name, text);
  ProblemDescription problem;
  problem.shieldElevationM = 2.0;
  problem.polygonFileName = name;
  return problem;
}

TEST_F(ProblemFileTest, PolygonsAsUsersWriteThem) {
  // Repeated vertices, the first one repeated at the end included, are
  // dropped: each of these is the square of the first line.
  const std::string same[] = {
      "4\n10 10\n-10 10\n-10 -10\n10 -10\n",
      "5\n10 10\n-10 10\n-10 -10\n10 -10\n10 10\n",                 // closed
      "6\n10 10\n10 10\n-10 10\n-10 -10\n10 -10\n10 -10\n",         // two given twice
      "7\n10 10\n-10 10\n-10 10\n-10 -10\n10 -10\n10 10\n10 10\n",  // both
  };
  ProblemDescription open = UnderPolygonOf("square.dat", same[0]);
  ReadPolygonVertexFile(open);
  for (const std::string& text : same) {
    SCOPED_TRACE(text);
    ProblemDescription problem = UnderPolygonOf("same.dat", text);
    ReadPolygonVertexFile(problem);
    EXPECT_EQ(problem.polygonVertexCount, 4);
    // The coordinate containers are compared whole, so dropped vertices must leave nothing behind:
    // the seven-vertex text has to end up the same as the four-vertex one.
    EXPECT_EQ(problem.polygonXM, open.polygonXM);
    EXPECT_EQ(problem.polygonYM, open.polygonYM);
    EXPECT_EQ(problem.collimationHalfAngle, open.collimationHalfAngle);
  }

  // Accepted as given: the other orientation, a vertex in the middle of an
  // edge, a triangle off the source axis.
  for (const std::string text :
       {"4\n10 10\n10 -10\n-10 -10\n-10 10\n", "5\n10 10\n0 10\n-10 10\n-10 -10\n10 -10\n",
        "3\n20 1\n30 1\n25 9\n"}) {
    SCOPED_TRACE(text);
    ProblemDescription problem = UnderPolygonOf("good.dat", text);
    ReadPolygonVertexFile(problem);
    // The first character is the declared count, a single digit here, so equality means no vertex
    // was dropped, not even (0, 10) in the middle of an edge.
    EXPECT_EQ(problem.polygonVertexCount, text[0] - '0');
  }

  struct Refused {
    std::string text;
    std::string reason;
  };
  // Repeats are dropped before counting, so the closed segment has 2 vertices, not 3. The star
  // turns the same way at each point, so the turn direction alone cannot refuse it; its five turns
  // of 144 degrees add up to 720, twice round.
  const Refused refused[] = {
      {"1\n10 10\n", "1 distinct vertex, fewer than 3"},
      {"2\n10 10\n-10 10\n", "2 distinct vertices"},
      {"3\n10 10\n-10 10\n10 10\n", "2 distinct vertices"},  // closed segment
      {"4\n5 5\n5 5\n5 5\n5 5\n", "1 distinct vertex"},
      {"3\n0 0\n5 5\n10 10\n", "lie on one line"},
      {"4\n0 0\n10 0\n5 0\n0 10\n", "turns back on itself at vertex (10, 0)"},   // a spike
      {"4\n10 10\n0 0\n-10 10\n0 -10\n", "not convex: it turns the other way"},  // a dart
      {"4\n10 10\n-10 -10\n-10 10\n10 -10\n", "not convex"},                     // a bow tie
      {"5\n0 10\n5.878 -8.09\n-9.511 3.09\n9.511 3.09\n-5.878 -8.09\n",
       "go round it more than once"},  // a five-pointed star
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.text);
    ProblemDescription problem = UnderPolygonOf("bad.dat", c.text);
    const std::string message = ErrorOf([&] { ReadPolygonVertexFile(problem); });
    EXPECT_THAT(message, HasSubstr("file 'bad.dat': "));
    EXPECT_THAT(message, HasSubstr(c.reason));
  }
}

// Every problem that option 3 saves reads back; one it cannot write so that it
// reads back is refused with the value named, and no file is touched.
TEST_F(ProblemFileTest, EverySavedProblemReadsBack) {
  struct Case {
    const char* name;
    std::function<void(ProblemDescription&)> change;
    std::string refusal;  // empty: saved and read back
  };
  // The fields with two decimals hold 10 characters. 9999999.99 just fits, 1E7 needs 11 as
  // 10000000.00, and 9999999.996 rounds up to that same text, so the fit has to be judged after
  // rounding. A minus sign takes one place: -999999.99 fits and -1000000.00 does not. The air
  // density switches to exponent form, so extreme values still fit.
  const Case cases[] = {
      {"thickness 1E7 cm", [](auto& p) { p.shieldThicknessEntered[0] = 1.0e7; },
       "the lower shield thickness 1e+07 does not fit its field of 10 characters"},
      {"largest thickness that fits", [](auto& p) { p.shieldThicknessEntered[0] = 9999999.99; },
       ""},
      {"rounds up out of its field", [](auto& p) { p.shieldThicknessEntered[0] = 9999999.996; },
       "lower shield thickness"},
      {"-1E6 mean free paths", [](auto& p) { p.shieldThicknessEntered[1] = -1.0e6; },
       "upper shield thickness -1e+06"},
      {"elevation 1E7 m", [](auto& p) { p.shieldElevationM = 1.0e7; }, "shield elevation 1e+07"},
      {"detector 1E7 m below", [](auto& p) { p.detectorHeightM = -1.0e7; }, "detector height"},
      {"distance 1E7 m", [](auto& p) { p.detectorDistanceM = 1.0e7; }, "detector distance 1e+07"},
      {"half-angle -1E6", [](auto& p) { p.collimationHalfAngle = -1.0e6; },
       "collimation half-angle -1e+06"},
      {"air density 1E-300", [](auto& p) { p.airDensity = 1.0e-300; }, ""},
      {"air density 1E300", [](auto& p) { p.airDensity = 1.0e300; }, ""},
      {"a billion histories", [](auto& p) { p.historyCount = 2147483647; }, ""},
      {"negative half-angle that fits", [](auto& p) { p.collimationHalfAngle = -999999.99; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProblemDescription problem = ReferenceProblem();
    c.change(problem);
    // An existing file lets the refused cases show that nothing was overwritten.
    WriteFile("kept.inp", "old contents\n");
    if (c.refusal.empty()) {
      // ProblemFileRefusal gives the reason without writing, and an empty string means the problem
      // can be saved. It has to agree with WriteProblemFile, which is checked below against the
      // same text.
      EXPECT_EQ(ProblemFileRefusal(problem), "");
    } else {
      EXPECT_THAT(ProblemFileRefusal(problem), HasSubstr(c.refusal));
    }
    const std::string message = ErrorOf([&] { WriteProblemFile(problem, "kept.inp"); });
    if (c.refusal.empty()) {
      // Stops here on failure, since the file would still hold the old contents and the read below
      // would say nothing about the writer.
      ASSERT_EQ(message, "");
      ProblemDescription read;
      EXPECT_EQ(ErrorOf([&] { ReadProblemFile(read, "kept.inp"); }), "");
      // Written again, it gives the same file.
      WriteProblemFile(read, "again.inp");
      EXPECT_EQ(ReadFile("again.inp"), ReadFile("kept.inp"));
    } else {
      EXPECT_THAT(message, HasSubstr("'kept.inp'"));
      EXPECT_THAT(message, HasSubstr(c.refusal));
      EXPECT_EQ(ReadFile("kept.inp"), "old contents\n");
    }
  }
}

TEST_F(ProblemFileTest, FailedWriteKeepsTheOldFile) {
  WriteFile("kept.inp", "old contents\n");
  std::string message;
  {
    // The reference file takes 153 bytes with its line ends, so the write fails partway. The inner
    // block confines the limit to this one write.
    testing_support::FileSizeLimit limit(64);  // the eleven lines do not fit
    // Without an active limit the write would succeed and the test would prove nothing.
    ASSERT_TRUE(limit.active());
    message = ErrorOf([] { WriteProblemFile(ReferenceProblem(), "kept.inp"); });
  }
  EXPECT_THAT(message, HasSubstr("'kept.inp'"));
  EXPECT_THAT(message, HasSubstr("the existing file is unchanged"));
  EXPECT_EQ(ReadFile("kept.inp"), "old contents\n");
  // Only kept.inp may remain; a partly written file left beside it would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace doril
