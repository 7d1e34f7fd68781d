/*
 * Checks the screen text that ShowProblemData writes for a filled-in problem, as whole text in two
 * tests and as searched-for pieces in the others, since blanks, empty lines and column widths are
 * part of the layout. Display runs the function on a console made of string streams. SiloProblem
 * supplies a complete problem, from which the later tests change just the fields they need.
 */
#include "dialogue/problem_display.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace doril {
namespace {

// The screen text of the display, with the last line's end written.
std::string Display(const ProblemDescription& problem) {
  std::istringstream in;
  std::ostringstream out;
  Console console{&in, &out};
  ShowProblemData(console, problem);
  // The console holds back the end of the last line until more output follows, so without this
  // flush the text would lack its final line end.
  FlushConsole(console);
  return out.str();
}

ProblemDescription SiloProblem() {
  ProblemDescription problem;
  problem.historyCount = 10000;
  problem.energyBinCount = 50;
  problem.sourceEnergy = 0.662;
  problem.airDensity = 0.0012;
  problem.shieldMaterial = {Material::Concrete, Material::Lead};
  // The sign picks the unit: 30.0 is shown as 30.00 cm, while -2.0 is shown as 2.00 mean free
  // paths, without its minus. Index 0 is the lower shield, index 1 the upper.
  problem.shieldThicknessEntered = {30.0, -2.0};
  problem.shieldElevationM = 2.5;
  problem.detectorHeightM = 1.0;
  problem.detectorDistanceM = 1000.0;
  problem.intermediateDistanceCount = 9;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  return problem;
}

TEST(ShowProblemData, SiloWithTwoSlabs) {
  EXPECT_EQ(Display(SiloProblem()),
            "Total number of particle histories =      10000\n"
            "\n"
            "Number of energy bins used =  50\n"
            "Source photon energy (MeV) =      .662\n"
            "Air density (g/cm^3) =    .001200\n"
            "\n"
            "Lower shield material = CONCRETE\n"
            "Shield thickness (cm)  =    30.00\n"
            "Upper shield material = LEAD\n"
            "Shield thickness (mfp) =     2.00\n"
            " \n"
            "Source to lower shield distance (m) =     2.50\n"
            "Detector height above source elevation (m) =     1.00\n"
            "\n"
            "Max. source-to-detector distance (m) =    1000.00\n"
            "No. of intermediate calculational distances =   9\n"
            "\n"
            "Source collimation = SILO GEOMETRY\n"
            "collimation half-angle (deg) =    30.00\n"
            "\n");
}

TEST(ShowProblemData, PolygonWithoutShields) {
  ProblemDescription problem = SiloProblem();
  // Nine digits leave one blank in the ten-wide field, where the 10000 of the silo case leaves
  // five.
  problem.historyCount = 123456789;
  problem.energyBinCount = 1;
  problem.sourceEnergy = 1.25;
  problem.shieldMaterial = {Material::None, Material::None};
  problem.shieldThicknessEntered = {0.0, 0.0};
  problem.detectorHeightM = -1.5;
  problem.intermediateDistanceCount = 0;
  problem.collimationType = CollimationKind::Polygon;
  problem.collimationHalfAngle = 81.95;  // derived for a polygon, not shown
  // The short name is expected with blanks filling the gap to the closing parenthesis. The row
  // after it holds one blank, where the silo text ends with an empty line.
  problem.polygonFileName = "square.dat";
  EXPECT_EQ(Display(problem),
            "Total number of particle histories =  123456789\n"
            "\n"
            "Number of energy bins used =   1\n"
            "Source photon energy (MeV) =     1.250\n"
            "Air density (g/cm^3) =    .001200\n"
            "\n"
            "No lower (1st) shield\n"
            " \n"
            "No upper (2nd) shield.\n"
            " \n"
            "Source to lower shield distance (m) =     2.50\n"
            "Detector height above source elevation (m) =    -1.50\n"
            "\n"
            "Max. source-to-detector distance (m) =    1000.00\n"
            "No. of intermediate calculational distances =   0\n"
            "\n"
            "Source collimation = CONVEX N-POINT GEOMETRY\n"
            "    (using vertices in file square.dat                      )\n"
            " \n");
}

TEST(ShowProblemData, ShieldVariants) {
  using enum Material;
  struct Case {
    Material lower, upper;
    double lowerThickness, upperThickness;
    // Each piece starts at the empty line after the air density and runs to the next heading, so
    // an added or dropped line between the shield rows breaks the match.
    const char* shieldLines;
  };
  const Case cases[] = {
      // Lower only, in mean free paths: the upper line follows directly.
      {Iron, None, -12.5, 0.0,
       "\n\nLower shield material = IRON\nShield thickness (mfp) =    12.50\n"
       "No upper (2nd) shield.\n \nSource to"},
      // Upper only.
      {None, Lead, 0.0, 5.0,
       "\n\nNo lower (1st) shield\n \nUpper shield material = LEAD\n"
       "Shield thickness (cm)  =     5.00\n \nSource to"},
      {Aluminum, Aluminum, 0.25, 0.0,
       "\n\nLower shield material = ALUMINUM\nShield thickness (cm)  =      .25\n"
       "Upper shield material = ALUMINUM\nShield thickness (cm)  =      .00\n \nSource to"},
  };
  // The material, not the thickness, decides whether a shield is shown: the upper aluminum of 0.0
  // still gets its two rows, with .00 cm.
  for (const Case& c : cases) {
    ProblemDescription problem = SiloProblem();
    problem.shieldMaterial = {c.lower, c.upper};
    problem.shieldThicknessEntered = {c.lowerThickness, c.upperThickness};
    const std::string text = Display(problem);
    EXPECT_NE(text.find(c.shieldLines), std::string::npos) << text;
  }
}

TEST(ShowProblemData, FieldsThatDoNotFitShowAsterisks) {
  ProblemDescription problem = SiloProblem();
  // 123456789.00 takes twelve characters against the field's ten, and the bin count 1000 takes
  // four against three. Such a field is filled with asterisks instead of being widened or cut.
  problem.detectorDistanceM = 123456789.0;
  problem.energyBinCount = 1000;
  const std::string text = Display(problem);
  EXPECT_NE(text.find("Max. source-to-detector distance (m) = **********\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Number of energy bins used = ***\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace doril
