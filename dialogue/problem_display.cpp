// The problem data display of the menu's view option.
#include "dialogue/problem_display.h"

#include <string>

#include "model/materials.h"

namespace doril {
namespace {

// A thickness is shown in the unit it was entered in: a negative value is
// minus a number of mean free paths.
void WriteThicknessLine(Console& console, double thickness) {
  // The sign alone picks the unit, so the minus is taken off before printing: -2.5 is shown as
  // 2.50 mfp, while 2.5 is shown as 2.50 cm. A thickness of zero counts as centimetres.
  if (thickness < 0.0) {
    WriteTextLine(console, "Shield thickness (mfp) = " + FormatFixed(-thickness, 8, 2));
  } else {
    WriteTextLine(console, "Shield thickness (cm)  = " + FormatFixed(thickness, 8, 2));
  }
}

// The file name padded with blanks (or cut) to its 32 characters.
std::string FixedLengthName(const std::string& name) {
  // A name shorter than the limit passes through substr whole, and resize then fills it up with
  // blanks. A 12-character name therefore gets 20 blanks, which keeps the closing parenthesis of
  // the vertex file line in the same column for every name.
  std::string padded = name.substr(0, kFileNameLength);
  padded.resize(kFileNameLength, ' ');
  return padded;
}

}  // namespace

// The values come straight from the record in the form in which they were entered; nothing is
// derived or checked here. The listing therefore also works for a problem that has not been run.
void ShowProblemData(Console& console, const ProblemDescription& problem) {
  const std::string emptyLine;
  const std::string singleBlank = " ";

  WriteTextLine(console,
                "Total number of particle histories = " + FormatInteger(problem.historyCount, 10));
  WriteTextLine(console, emptyLine);
  WriteTextLine(console,
                "Number of energy bins used = " + FormatInteger(problem.energyBinCount, 3));
  WriteTextLine(console, "Source photon energy (MeV) =" + FormatFixed(problem.sourceEnergy, 10, 3));
  WriteTextLine(console, "Air density (g/cm^3) = " + FormatFixed(problem.airDensity, 10, 6));
  WriteTextLine(console, emptyLine);

  // Index 0 is the lower shield and index 1 the upper one. An absent shield gets a single sentence
  // and no thickness line, because its stored thickness has no meaning for the user.
  if (problem.shieldMaterial[0] == Material::None) {
    WriteTextLine(console, "No lower (1st) shield");
    WriteTextLine(console, singleBlank);
  } else {
    WriteTextLine(console, std::string("Lower shield material = ") +
                               MaterialDisplayName(problem.shieldMaterial[0]));
    WriteThicknessLine(console, problem.shieldThicknessEntered[0]);
  }
  if (problem.shieldMaterial[1] == Material::None) {
    WriteTextLine(console, "No upper (2nd) shield.");
  } else {
    WriteTextLine(console, std::string("Upper shield material = ") +
                               MaterialDisplayName(problem.shieldMaterial[1]));
    WriteThicknessLine(console, problem.shieldThicknessEntered[1]);
  }
  WriteTextLine(console, singleBlank);

  WriteTextLine(console, "Source to lower shield distance (m) = " +
                             FormatFixed(problem.shieldElevationM, 8, 2));
  WriteTextLine(console, "Detector height above source elevation (m) = " +
                             FormatFixed(problem.detectorHeightM, 8, 2));
  WriteTextLine(console, emptyLine);
  WriteTextLine(console, "Max. source-to-detector distance (m) = " +
                             FormatFixed(problem.detectorDistanceM, 10, 2));
  WriteTextLine(console, "No. of intermediate calculational distances = " +
                             FormatInteger(problem.intermediateDistanceCount, 3));
  WriteTextLine(console, emptyLine);

  // Each kind of collimation ends with its own spacer line, so a new case has to write one too.
  // For a polygon only the vertex file is named: neither the vertices nor the half-angle worked
  // out from them is listed.
  switch (problem.collimationType) {
    case CollimationKind::Silo:
      WriteTextLine(console, "Source collimation = SILO GEOMETRY");
      WriteTextLine(console, "collimation half-angle (deg) = " +
                                 FormatFixed(problem.collimationHalfAngle, 8, 2));
      WriteTextLine(console, emptyLine);
      break;
    case CollimationKind::Polygon:
      WriteTextLine(console, "Source collimation = CONVEX N-POINT GEOMETRY");
      WriteTextLine(
          console, "    (using vertices in file " + FixedLengthName(problem.polygonFileName) + ")");
      WriteTextLine(console, singleBlank);
      break;
  }
}

}  // namespace doril
