/*
 * Checks the results report in its two forms: to a text file when one is passed, and to the
 * console when the pointer is null. The expected text is held once, as records with their first
 * character in place; FileText keeps each record whole, while ScreenText drops that character. The
 * console form also clears the screen and waits for ENTER between the problem echo and the dose
 * table. The dose sums are worked out backwards from the means and uncertainties the table should
 * show.
 */
#include "dialogue/results_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/skyshine/lbrf_test_files.h"

namespace doril {
namespace {

using Records = std::vector<std::string>;

const std::string kRule = " " + std::string(63, '-');

// Concrete below lead in mean free paths, silo, three distances: one with an
// uncertainty, one whose ten batches were equal, one no photon reached.
ProblemDescription SiloProblem() {
  ProblemDescription problem;
  problem.historyCount = 1005;
  problem.sourceEnergy = 1.25;
  problem.shieldMaterial = {Material::Concrete, Material::Lead};
  problem.shieldThicknessEntered = {30.0, -2.5};
  problem.airDensity = 0.0012;
  problem.shieldElevationM = 2.0;
  problem.detectorHeightM = 1.0;
  problem.detectorDistanceM = 750.0;
  problem.intermediateDistanceCount = 2;
  // The table takes its rows from this array, one more than the intermediate count: here two
  // intermediate distances and the final 750 m.
  problem.detectorDistancesM[0] = 250.0;
  problem.detectorDistancesM[1] = 500.0;
  problem.detectorDistancesM[2] = 750.0;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  return problem;
}

RunResults SiloResults() {
  RunResults results;
  // Mean 2.0E-17 with a standard error of 3.21 % of it.
  const double mean = 2.0e-17;
  const double standardError = 0.0321 * mean;
  results.doseSum[0] = 10 * mean;
  // Turns the uncertainty formula for ten batches around: (square sum / 10 - mean squared) / 9 is
  // the squared standard error. With this sum the bracket is 9 * standardError squared, so the row
  // shows 3.21.
  results.doseSquareSum[0] = 10 * mean * mean + 9 * 10 * standardError * standardError;
  results.doseSum[1] = 10 * 3.3e-18;
  // Ten equal batches have no spread, so this row shows .00. The sums at index 2 are left at zero,
  // and a zero mean gives no percentage, hence the n/a in the third row.
  results.doseSquareSum[1] = 10 * (3.3e-18 * 3.3e-18);
  results.doseSum[3] = 99.0;  // beyond the problem's distances: never read
  return results;
}

Records SiloEcho() {
  return {
      "",
      "",
      "",
      "******************** DORIL RESULTS ********************",
      " Number of histories                      =     1005",
      " Source photon energy (MeV)               =    1.250",
      " Lower shield elevation above source (m)  =     2.00",
      " Detector elevation above source (m)      =     1.00",
      " Maximum source to detector distance (m)  =   750.00",
      "",
      " Lower (1st) Shield material = CONCRETE",
      " Shield thickness (cm) =    30.00",
      "",
      " Upper (2nd) Shield material = LEAD",
      " Shield thickness (mfp) =     2.50",
      "",
      "  ",
      " Source geometry =  SILO COLLIMATION",
      " Collimation conical half-angle (degrees)  =    30.00",
  };
}

Records SiloTable() {
  return {
      "",
      "",
      "                         SKYSHINE DOSES ",
      kRule,
      "      X(m)      g/cm^2      rad/photon    R/photon        +-%",
      kRule,
      "    250.00       30.00       2.00E-17     2.29E-17        3.21",
      "    500.00       60.00       3.30E-18     3.78E-18         .00",
      "    750.00       90.00       0.00E+00     0.00E+00         n/a",
      kRule,
      "",
  };
}

std::string FileText(const Records& records) {
  std::string text;
  for (const std::string& record : records) {
    text += record + "\r\n";
  }
  return text;
}

// The console shows a record without its first character, on a new line
// after the previous record.
std::string ScreenText(const Records& records, bool& lineEndPending) {
  // The last line stays open, and lineEndPending is left true to say so; the caller has to add
  // that line end.
  std::string text;
  for (const std::string& record : records) {
    if (lineEndPending) {
      text += '\n';
    }
    // substr(1) throws on an empty string, so an empty record is passed through as it is.
    text += record.empty() ? record : record.substr(1);
    lineEndPending = true;
  }
  return text;
}

std::string ReportToFile(const ProblemDescription& problem, const RunResults& results) {
  testing::ScratchDirectory directory("report");
  std::ostringstream screen;
  std::istringstream keyboard;
  Console console{&keyboard, &screen};
  OutputTextFile file;
  const std::string path = directory.File("RESULTS.TXT");
  OpenOutputFile(file, path);
  WriteResultsReport(console, &file, problem, results);
  // Closing before the read makes sure that the records have reached the file. The binary mode
  // below keeps CR LF as two bytes on every platform.
  CloseOutputFile(file);
  EXPECT_EQ(screen.str(), "");
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ResultsReportTest, FileReportIsExact) {
  Records expected = SiloEcho();
  const Records table = SiloTable();
  expected.insert(expected.end(), table.begin(), table.end());
  EXPECT_EQ(ReportToFile(SiloProblem(), SiloResults()), FileText(expected));
}

TEST(ResultsReportTest, ScreenReportClearsTheScreenAndWaitsBeforeTheTable) {
  std::ostringstream screen;
  std::istringstream keyboard("\n");
  Console console{&keyboard, &screen};
  WriteResultsReport(console, nullptr, SiloProblem(), SiloResults());
  FlushConsole(console);

  // With the three empty records that open the echo this makes 24, so the title is the 25th record
  // and has 24 line ends before it.
  Records before(21, "");
  const Records echo = SiloEcho();
  before.insert(before.end(), echo.begin(), echo.end());
  before.push_back("  ");
  before.push_back("  ");
  bool pending = false;
  std::string expected = ScreenText(before, pending);
  // The first line end closes the last one-blank row, and the prompt ends its own line, so the
  // table starts with no line end pending.
  expected += "\n---> Press ENTER to see skyshine doses\n";
  pending = false;
  expected += ScreenText(SiloTable(), pending) + "\n";
  EXPECT_EQ(screen.str(), expected);
  EXPECT_NE(expected.find("\n******************* DORIL RESULTS"), std::string::npos);

  // Without a reply the report stops at the wait, before the table head.
  std::ostringstream stopped;
  std::istringstream noReply;
  Console waiting{&noReply, &stopped};
  // The prompt is written before the reply is read, so it is already on the screen when the lack
  // of input ends the report.
  EXPECT_THROW(WriteResultsReport(waiting, nullptr, SiloProblem(), SiloResults()), FatalError);
  EXPECT_NE(stopped.str().find("---> Press ENTER to see skyshine doses"), std::string::npos);
  EXPECT_EQ(stopped.str().find("SKYSHINE DOSES"), std::string::npos);
}

TEST(ResultsReportTest, PolygonWithoutShields) {
  ProblemDescription problem;
  problem.historyCount = 100000;
  problem.sourceEnergy = 0.662;
  problem.shieldMaterial = {Material::None, Material::None};
  problem.airDensity = 0.00125;
  problem.shieldElevationM = 0.5;
  problem.detectorHeightM = 0.0;
  problem.detectorDistanceM = 1234.5;
  problem.intermediateDistanceCount = 0;
  problem.detectorDistancesM[0] = 1234.5;
  problem.collimationType = CollimationKind::Polygon;
  problem.collimationHalfAngle = 84.3;  // derived for the polygon: not shown
  problem.polygonVertexCount = 3;
  // The fourth point repeats the first to close the outline; the vertex count of 3 keeps it out of
  // the listing.
  problem.polygonXM = {-5.0, 10.25, 0.0, -5.0};
  problem.polygonYM = {0.5, -0.25, 123.456, 0.5};
  RunResults results;
  results.doseSum[0] = 10 * 4.567e-21;
  // The square sum is 1.25 times that of ten equal batches, so the squared relative error is 0.25
  // / 9 and its root 0.5 / 3.
  results.doseSquareSum[0] = 10 * 4.567e-21 * 4.567e-21 * (1 + 0.25);  // 16.67 %
  const std::string expected = FileText({
      "",
      "",
      "",
      "******************** DORIL RESULTS ********************",
      " Number of histories                      =   100000",
      " Source photon energy (MeV)               =     .662",
      " Lower shield elevation above source (m)  =      .50",
      " Detector elevation above source (m)      =      .00",
      " Maximum source to detector distance (m)  =  1234.50",
      "",
      " No lower (1st) shield.",
      " No upper (2nd) shield.",
      " Source geometry = CONVEX POLYGON COLLIMATION",
      "  3 vertices: x-y coordinates are:",
      "     X( 1) =    -5.00    Y( 1) =      .50",
      "     X( 2) =    10.25    Y( 2) =     -.25",
      "     X( 3) =      .00    Y( 3) =   123.46",
      "",
      "",
      "                         SKYSHINE DOSES ",
      kRule,
      "      X(m)      g/cm^2      rad/photon    R/photon        +-%",
      kRule,
      "   1234.50      154.31       4.57E-21     5.23E-21       16.67",
      kRule,
      "",
  });
  EXPECT_EQ(ReportToFile(problem, results), expected);

  // Values too wide for their fields fill them with asterisks.
  problem.polygonVertexCount = kMaxPolygonVertices;
  // 12345678.00 needs eleven characters where the distance column has ten, while the matching
  // g/cm^2 value, 1543209.75, just fits. The vertex count and the indices from 100 on overflow
  // their two digits, and the points not set above are listed as zero.
  problem.detectorDistancesM[0] = 12345678.0;
  const std::string wide = ReportToFile(problem, results);
  EXPECT_NE(wide.find("\r\n ** vertices: x-y coordinates are:\r\n"), std::string::npos);
  EXPECT_NE(wide.find("\r\n     X(**) =      .00    Y(**) =      .00\r\n"), std::string::npos);
  EXPECT_NE(wide.find("\r\n**********  1543209.75"), std::string::npos);
}

}  // namespace
}  // namespace doril
