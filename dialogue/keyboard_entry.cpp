// Keyboard entry of a problem.
#include "dialogue/keyboard_entry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "model/problem_files.h"

namespace doril {

namespace {

// A line holding a single blank separates the questions on the screen.
void BlankLine(Console& console) {
  WriteTextLine(console, " ");
}

// AskNumbers reports through pointers, one for integers and one for reals. The kind letter "i"
// goes with the integer pointer, so the real pointer can be null; AskReal below is the mirror
// image with "r". Changing the letter means changing which pointer is passed.
std::int32_t AskInteger(Console& console, std::string_view prompt, std::string_view what) {
  std::int32_t value = 0;
  AskNumbers(console, prompt, what, &value, nullptr, "i");
  return value;
}

double AskReal(Console& console, std::string_view prompt, std::string_view what) {
  double value = 0.0;
  AskNumbers(console, prompt, what, nullptr, &value, "r");
  return value;
}

// The entry list pads each material name to this many columns.
constexpr std::size_t kEntryListNameWidth = 9;

// Loops until the number typed maps to a material. The heading and the whole list are written
// again on each try, so the codes are on the screen next to the repeated prompt.
Material AskMaterial(Console& console, std::string_view firstLine, std::string_view what) {
  for (;;) {
    WriteTextLine(console, firstLine);
    for (const MaterialProperties& row : kMaterialTable) {
      std::string name = row.name;
      // Taking the larger of the two lengths means resize can only pad: a 4-character name gains 5
      // blanks, while a 12-character name keeps all 12 instead of being cut to 9.
      name.resize(std::max(name.size(), kEntryListNameWidth), ' ');
      WriteTextLine(console, "   " + std::to_string(MaterialCode(row.id)) + " = " + name);
    }
    // The optional is empty when the number matches no material, which sends the loop round again
    // without a message.
    const std::optional<Material> material =
        MaterialFromCode(AskInteger(console, "Enter material number ==> ", what));
    if (material) {
      BlankLine(console);
      return *material;
    }
  }
}

// The thickness question of a present slab; an absent slab gets 0 unasked.
double AskThickness(Console& console, Material material, std::string_view line,
                    std::string_view what) {
  // This return also skips the closing blank line, so an absent slab leaves no trace in the
  // dialogue.
  if (material == Material::None) {
    return 0.0;
  }
  WriteTextLine(console, line);
  // The reply is returned as typed, sign included, because the sign carries the unit: 12.5 is a
  // thickness in centimetres and -2 is one of two mean free paths. Taking the absolute value or
  // clamping at zero here would lose that.
  const double thickness =
      AskReal(console, "(positive number for cm; negative for mfp) ==> ", what);
  BlankLine(console);
  return thickness;
}

}  // namespace

std::string AskFileName(Console& console, std::string_view prompt) {
  for (;;) {
    WritePrompt(console, prompt);
    // The cut comes before both tests, so they judge the name that will really be used. A reply
    // whose first 32 bytes are blank counts as blank even if text follows.
    const std::string name = CutText(ReadLine(console), kFileNameLength);
    if (HasControlByte(name)) {
      WriteTextLine(console, "The file name " + Quoted(name) +
                                 " holds a control character; please type it again");
    } else if (name.find_first_not_of(' ') != std::string::npos) {
      // A reply of blanks alone reaches neither branch and simply brings the prompt back without a
      // message.
      return name;
    }
  }
}

std::string AskInputFileName(Console& console, std::string_view prompt) {
  for (;;) {
    const std::string name = AskFileName(console, prompt);
    InputTextFile file;
    try {
      // The opening is only a trial: the stream is local to this pass of the loop and the caller
      // receives just the name, which it opens again itself when it reads the contents.
      OpenInputFile(file, name);
      return name;
    } catch (const FatalError& error) {
      WriteTextLine(console, std::string(error.what()) + "; please type the name again");
    }
  }
}

void EnterProblemFromKeyboard(Console& console, ProblemDescription& problem) {
  // Starts from a fresh description, so nothing of an earlier problem survives in fields that this
  // dialogue does not ask, such as the polygon file name when a silo is chosen.
  problem = ProblemDescription{};

  problem.historyCount =
      AskInteger(console, "Enter the total number of particle histories to be tracked ==> ",
                 "number of particle histories");
  BlankLine(console);

  problem.sourceEnergy =
      AskReal(console, "Enter the source photon energy (MeV) ==> ", "source photon energy");
  // The two ends are treated differently: an energy that is too high becomes the maximum, but one
  // that is too low becomes the fallback energy, not the lower limit. A reply of 0 or a negative
  // number therefore also gives the fallback.
  if (problem.sourceEnergy < kMinBinEnergy) {
    problem.sourceEnergy = kFallbackSourceEnergy;
  } else if (problem.sourceEnergy > kMaxSourceEnergy) {
    problem.sourceEnergy = kMaxSourceEnergy;
  }
  BlankLine(console);

  problem.energyBinCount = AskInteger(
      console, "Enter the desired number of energy bins (<=50) ==> ", "number of energy bins");
  // At least one bin is kept: replies of 0 or -3 both become 1.
  if (problem.energyBinCount > kMaxEnergyBins) {
    problem.energyBinCount = kMaxEnergyBins;
  } else if (problem.energyBinCount < 1) {
    problem.energyBinCount = 1;
  }
  BlankLine(console);

  // Index 0 is the lower slab and index 1 the upper one, in both the material and the thickness
  // arrays. Each material has to be asked before its thickness, since AskThickness uses it to
  // decide whether to ask at all.
  problem.shieldMaterial[0] =
      AskMaterial(console, "Select the first (lower) shield material", "lower shield material");
  problem.shieldThicknessEntered[0] =
      AskThickness(console, problem.shieldMaterial[0],
                   "Enter the thickness of the first (lower) shield", "lower shield thickness");
  problem.shieldMaterial[1] =
      AskMaterial(console, "Select the second (top) shield material", "upper shield material");
  problem.shieldThicknessEntered[1] =
      AskThickness(console, problem.shieldMaterial[1],
                   "Enter the thickness of the second (top) shield", "upper shield thickness");

  problem.airDensity =
      AskReal(console, "Enter the air mass density (g/cm^3) ==> ", "air mass density");
  BlankLine(console);

  WriteTextLine(console, "Enter the vertical distance between the lower shield and the");
  WriteTextLine(console, "horizontal plane through the source (m) ");
  problem.shieldElevationM =
      AskReal(console, "(NOTE: this must be a positive number) ==> ", "shield elevation");
  BlankLine(console);

  WriteTextLine(console, "Enter the vertical distance between the horizontal plane through");
  WriteTextLine(console, "the detector and the horizontal plane through the source (m) ");
  WriteTextLine(console, "(NOTE: distance is positive for detectors located above the source");
  problem.detectorHeightM =
      AskReal(console, "       and negative for detectors below the source elevation) ==> ",
              "detector height");
  BlankLine(console);

  problem.detectorDistanceM =
      AskReal(console, "Enter the horizontal distance from the source to detector (m) ==> ",
              "source to detector distance");
  BlankLine(console);

  WriteTextLine(console, "Enter the number of intermediate distances at which the skyshine dose");
  problem.intermediateDistanceCount =
      AskInteger(console, "should be calculated ( <=19 ) ==> ", "number of intermediate distances");
  BlankLine(console);
  // Unlike the bin count, zero is a valid answer here and stays; only negative replies are raised
  // to 0.
  if (problem.intermediateDistanceCount > kMaxIntermediateDistances) {
    problem.intermediateDistanceCount = kMaxIntermediateDistances;
  } else if (problem.intermediateDistanceCount < 0) {
    problem.intermediateDistanceCount = 0;
  }

  for (;;) {
    WriteTextLine(console, "Select the geometry of the source collimation");
    WriteTextLine(console, "   1 = Silo collimation");
    WriteTextLine(console, "   2 = Convex N-point polygon collimation");
    const std::int32_t code =
        AskInteger(console, "Enter the source collimation number ==> ", "collimation number");
    // The code is tested before it is converted, so the switch below works on a kind that came
    // from an accepted number.
    if (IsCollimationCode(code)) {
      problem.collimationType = CollimationFromCode(code);
      break;
    }
  }
  BlankLine(console);

  switch (problem.collimationType) {
    case CollimationKind::Silo:
      do {
        problem.collimationHalfAngle =
            AskReal(console, "Enter the half-angle of collimation in degrees (0<angle<90) ==> ",
                    "collimation half-angle");
        BlankLine(console);
      } while (problem.collimationHalfAngle > 180.0);
      break;
    case CollimationKind::Polygon:
      // The name has to be stored first, because ReadPolygonVertexFile is given only the problem
      // and no separate name.
      problem.polygonFileName = AskInputFileName(
          console, "Enter the file name containing the N-point polygo vertices ==> ");
      ReadPolygonVertexFile(problem);
      break;
  }

  // Comes last because the derived fields depend on the entered ones, which are complete and
  // bounded only at this point. A new question belongs above this call.
  DeriveProblemQuantities(problem);
}

}  // namespace doril
