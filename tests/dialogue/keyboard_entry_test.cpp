// Keyboard entry: the exact dialogue, its re-prompts and its silent bounds.
#include "dialogue/keyboard_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "model/materials.h"
#include "tests/dialogue/test_support.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::ErrorOf;

// The console as a test sees it: replies come from a string, and the output is
// collected. The output holds no echo of the replies, so a record written after
// a reply continues the prompt's line.
struct ScriptedConsole {
  // The console keeps pointers to this object's own two streams, so use the object where it was
  // built: a moved one would hold a console still pointing at the old streams.
  explicit ScriptedConsole(const std::string& replies) : input(replies) {
    console.input = &input;
    console.output = &output;
  }
  // Flushes first, so that text the console may still hold back is included. Reading the string
  // does not clear it: a second call returns the screen from its beginning again.
  std::string Screen() {
    FlushConsole(console);
    return output.str();
  }
  std::istringstream input;
  std::ostringstream output;
  Console console;
};

// The last line gets its newline too. A prompt that waits for a reply on its own line must
// therefore be appended outside this call.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text += '\n';
  }
  return text;
}

// The names are padded with blanks to nine characters, the width of "No shield". The screens are
// compared exactly, so the trailing blanks count.
const std::string kFirstMaterialList = Lines({
    "Select the first (lower) shield material",
    "   0 = No shield",
    "   1 = Aluminum ",
    "   2 = Concrete ",
    "   3 = Iron     ",
    "   4 = Lead     ",
});
const std::string kSecondMaterialList = Lines({
    "Select the second (top) shield material",
    "   0 = No shield",
    "   1 = Aluminum ",
    "   2 = Concrete ",
    "   3 = Iron     ",
    "   4 = Lead     ",
});
const std::string kMaterialPrompt = "Enter material number ==> ";
// The sign of the reply picks the unit: 25.5 means 25.5 cm, while -2 means two mean free paths,
// which are converted to cm.
const std::string kThicknessPrompt = "(positive number for cm; negative for mfp) ==> ";
const std::string kCollimationList = Lines({
    "Select the geometry of the source collimation",
    "   1 = Silo collimation",
    "   2 = Convex N-point polygon collimation",
});
const std::string kCollimationPrompt = "Enter the source collimation number ==> ";
// The range in this text is not the one enforced: the tests below expect -5, 120 and 180 to be
// taken and 200 to be asked again.
const std::string kHalfAnglePrompt =
    "Enter the half-angle of collimation in degrees (0<angle<90) ==> ";
// A line holding a single blank, written right after a reply.
const std::string kBlank = " \n";

// The dialogue up to the air density question, for the replies given.
std::string ScreenAfterShields(const std::string& first, const std::string& second) {
  // Each prompt is followed by kBlank because the reply is not echoed: the blank record ends the
  // prompt's line. The two shield blocks come from the caller, since a list may repeat and the
  // thickness question is absent for "No shield".
  return "Enter the total number of particle histories to be tracked ==> " + kBlank +
         "Enter the source photon energy (MeV) ==> " + kBlank +
         "Enter the desired number of energy bins (<=50) ==> " + kBlank + first + second;
}

// Where a question spans several lines, only its last one stays outside Lines, as the reply is
// awaited there without a newline. The collimation block runs to the end of the screen and differs
// from test to test.
std::string ScreenFromAirDensity(const std::string& collimation) {
  return "Enter the air mass density (g/cm^3) ==> " + kBlank +
         Lines({"Enter the vertical distance between the lower shield and the",
                "horizontal plane through the source (m) "}) +
         "(NOTE: this must be a positive number) ==> " + kBlank +
         Lines({"Enter the vertical distance between the horizontal plane through",
                "the detector and the horizontal plane through the source (m) ",
                "(NOTE: distance is positive for detectors located above the source"}) +
         "       and negative for detectors below the source elevation) ==> " + kBlank +
         "Enter the horizontal distance from the source to detector (m) ==> " + kBlank +
         Lines({"Enter the number of intermediate distances at which the skyshine dose"}) +
         "should be calculated ( <=19 ) ==> " + kBlank + collimation;
}

TEST(EnterProblemFromKeyboard, TwoSlabsSiloDialogue) {
  ScriptedConsole scripted(
      "1000 5\n"  // the second number is ignored
      "1.0\n"
      "10\n"
      "7\n"  // not a material: the list again
      "4\n"
      "-2\n"
      "2\n"
      "\n"  // an empty reply is passed over
      "25.5\n"
      "0.00122\n"
      "2\n"
      "-1.5\n"
      "500\n"
      "4\n"
      "3\n"  // not a collimation: the list again
      "1\n"
      "200\n"  // above 180: asked again
      "30\n");
  ProblemDescription problem;
  EnterProblemFromKeyboard(scripted.console, problem);

  // Refusals look different. After material 7 or collimation 3 the list follows directly behind
  // the prompt, with no blank record between, whereas the half-angle 200 gets its blank record
  // before the prompt returns. The empty reply before 25.5 leaves no trace, so the second
  // thickness prompt appears once.
  const std::string expected =
      ScreenAfterShields(kFirstMaterialList + kMaterialPrompt + kFirstMaterialList +
                             kMaterialPrompt + kBlank +
                             Lines({"Enter the thickness of the first (lower) shield"}) +
                             kThicknessPrompt + kBlank,
                         kSecondMaterialList + kMaterialPrompt + kBlank +
                             Lines({"Enter the thickness of the second (top) shield"}) +
                             kThicknessPrompt + kBlank) +
      ScreenFromAirDensity(kCollimationList + kCollimationPrompt + kCollimationList +
                           kCollimationPrompt + kBlank + kHalfAnglePrompt + kBlank +
                           kHalfAnglePrompt + kBlank);
  EXPECT_EQ(scripted.Screen(), expected);

  EXPECT_EQ(problem.historyCount, 1000);
  EXPECT_EQ(problem.sourceEnergy, 1.0);
  EXPECT_EQ(problem.energyBinCount, 10);
  EXPECT_EQ(problem.shieldMaterial, (std::array<Material, 2>{Material::Lead, Material::Concrete}));
  EXPECT_EQ(problem.shieldThicknessEntered, (std::array<double, 2>{-2.0, 25.5}));
  // The entered -2 becomes 2 mean free paths of lead at the source energy of 1.0 MeV, so the
  // conversion needs both the material and the energy answered earlier.
  EXPECT_EQ(problem.shieldThicknessCm[0], MeanFreePathsToCm(2.0, Material::Lead, 1.0));
  EXPECT_EQ(problem.shieldThicknessCm[1], 25.5);
  EXPECT_EQ(problem.entryMaterial, Material::Lead);
  EXPECT_EQ(problem.airDensity, 0.00122);
  EXPECT_EQ(problem.shieldElevationM, 2.0);
  EXPECT_EQ(problem.shieldElevationCm, 200.0);
  EXPECT_EQ(problem.detectorHeightM, -1.5);
  EXPECT_EQ(problem.detectorDistanceM, 500.0);
  EXPECT_EQ(problem.intermediateDistanceCount, 4);
  // Four intermediate distances split 500 m into five equal steps of 100 m. Index 0 holds the
  // nearest point and index 4, equal to the count, the detector itself.
  EXPECT_EQ(problem.detectorDistancesM[0], 100.0);
  EXPECT_EQ(problem.detectorDistancesM[4], 500.0);
  // With 10 bins, edge 10 is the top of the last bin and equals the source energy.
  EXPECT_EQ(problem.energyBinEdges[10], 1.0);
  EXPECT_EQ(problem.collimationType, CollimationKind::Silo);
  EXPECT_EQ(problem.collimationHalfAngle, 30.0);
}

TEST(EnterProblemFromKeyboard, NoShieldSkipsBothThicknessQuestions) {
  // The two zeros after the 5 answer the material questions and no thickness follows. If a
  // thickness were asked for, it would swallow 0.0012 and shift all later answers by one.
  ScriptedConsole scripted("100\n1\n5\n0\n0\n0.0012\n1\n0\n100\n0\n1\n120\n");
  ProblemDescription problem;
  problem.shieldThicknessEntered = {9.0, 9.0};  // nothing is taken over
  EnterProblemFromKeyboard(scripted.console, problem);
  EXPECT_EQ(scripted.Screen(), ScreenAfterShields(kFirstMaterialList + kMaterialPrompt + kBlank,
                                                  kSecondMaterialList + kMaterialPrompt + kBlank) +
                                   ScreenFromAirDensity(kCollimationList + kCollimationPrompt +
                                                        kBlank + kHalfAnglePrompt + kBlank));
  EXPECT_EQ(problem.shieldThicknessEntered, (std::array<double, 2>{0.0, 0.0}));
  // Concrete is expected here although no reply chose it; with a lower slab, as in the test above,
  // the entry material is that slab's.
  EXPECT_EQ(problem.entryMaterial, Material::Concrete);
  EXPECT_EQ(problem.collimationHalfAngle, 120.0);  // only above 180 is refused
  EXPECT_EQ(problem.detectorDistancesM[0], 100.0);
}

// Replies of a complete silo dialogue with one slab, in question order.
std::vector<std::string> StandardReplies() {
  // The order must match Question below. The upper shield is "0", so its thickness is not asked
  // and has no entry here.
  return {"10000", "1.25", "20", "2", "30", "0", "0.0012", "2", "1", "500", "4", "1", "30"};
}
// The values serve as indices into StandardReplies, from kHistories at 0 to kHalfAngle at 12. A
// question added or moved in one place must be changed in the other as well.
enum Question {
  kHistories,
  kEnergy,
  kBins,
  kLower,
  kLowerThickness,
  kUpper,
  kAir,
  kElevation,
  kHeight,
  kDistance,
  kIntermediate,
  kCollimation,
  kHalfAngle
};

std::string Script(const std::vector<std::string>& replies) {
  std::string script;
  for (const std::string& line : replies) {
    script += line + "\n";
  }
  return script;
}

// Replaces one standard reply instead of adding one, so it suits only replies that the dialogue
// accepts or silently adjusts. A reply that is asked again would use up the next question's
// answer, and the script would run short.
ProblemDescription EnterWith(Question question, const std::string& reply) {
  std::vector<std::string> replies = StandardReplies();
  replies[question] = reply;
  ScriptedConsole scripted(Script(replies));
  ProblemDescription problem;
  EnterProblemFromKeyboard(scripted.console, problem);
  return problem;
}

TEST(EnterProblemFromKeyboard, SilentBounds) {
  struct Case {
    Question question;
    std::string reply;
    std::function<void(const ProblemDescription&)> check;
  };
  // The 1.25 expected for energies 0.01 and -3 cannot come from the script, whose own 1.25 was
  // replaced; it is the value put in for energies that are too low. 0.02 is still accepted, and
  // 150 is cut to 100. Some cases check a derived array instead of the count: -5 bins become one,
  // so edge 1 is already the source energy.
  const Case cases[] = {
      {kEnergy, "0.01", [](auto& p) { EXPECT_EQ(p.sourceEnergy, 1.25); }},
      {kEnergy, "0.02", [](auto& p) { EXPECT_EQ(p.sourceEnergy, 0.02); }},
      {kEnergy, "-3", [](auto& p) { EXPECT_EQ(p.sourceEnergy, 1.25); }},
      {kEnergy, "150", [](auto& p) { EXPECT_EQ(p.sourceEnergy, 100.0); }},
      {kEnergy, "1.5E1", [](auto& p) { EXPECT_EQ(p.energyBinEdges[20], 15.0); }},
      {kBins, "60", [](auto& p) { EXPECT_EQ(p.energyBinCount, 50); }},
      {kBins, "0", [](auto& p) { EXPECT_EQ(p.energyBinCount, 1); }},
      {kBins, "-5", [](auto& p) { EXPECT_EQ(p.energyBinEdges[1], 1.25); }},
      {kIntermediate, "25",
       [](auto& p) {
         EXPECT_EQ(p.intermediateDistanceCount, 19);
         EXPECT_EQ(p.detectorDistancesM[19], 500.0);
       }},
      {kIntermediate, "-3",
       [](auto& p) {
         EXPECT_EQ(p.intermediateDistanceCount, 0);
         EXPECT_EQ(p.detectorDistancesM[0], 500.0);
       }},
      {kHalfAngle, "-5", [](auto& p) { EXPECT_EQ(p.collimationHalfAngle, -5.0); }},
      {kHalfAngle, "180", [](auto& p) { EXPECT_EQ(p.collimationHalfAngle, 180.0); }},
      {kHistories, "-7", [](auto& p) { EXPECT_EQ(p.historyCount, -7); }},
  };
  for (const Case& c : cases) {
    // The trace shows the question as its index, for example 1 for the energy.
    SCOPED_TRACE("question " + std::to_string(c.question) + " reply '" + c.reply + "'");
    c.check(EnterWith(c.question, c.reply));
  }
}

TEST(EnterProblemFromKeyboard, ReplyThatIsNotANumberIsAskedAgain) {
  // The run without a typo supplies both the expected problem and the expected screen for the
  // cases below.
  ScriptedConsole standard(Script(StandardReplies()));
  ProblemDescription expected;
  EnterProblemFromKeyboard(standard.console, expected);
  const std::string standardScreen = standard.Screen();

  struct Case {
    Question question;
    std::string reply;
    std::string message;  // the line written before the question is asked again
  };
  // The whole reply must form a finite number: "1.2e" and "7S" fail on their ends, and nan and inf
  // are refused too. An integer too large for the field gets the same message as a word.
  const Case cases[] = {
      {kHistories, "many", "number of particle histories: 'many' is not an integer"},
      {kHistories, "2.5", "number of particle histories: '2.5' is not an integer"},
      {kHistories, "99999999999", "number of particle histories: '99999999999' is not an integer"},
      {kEnergy, "nan", "source photon energy: 'nan' is not a number"},
      {kEnergy, "inf", "source photon energy: 'inf' is not a number"},
      {kLower, "lead", "lower shield material: 'lead' is not an integer"},
      {kAir, "1.2e", "air mass density: '1.2e' is not a number"},
      {kCollimation, "silo", "collimation number: 'silo' is not an integer"},
      {kHalfAngle, "7S", "collimation half-angle: '7S' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::vector<std::string> replies = StandardReplies();
    // Inserted before the valid reply, so the question meets the typo first and the good answer
    // second. For kLower the script reads "lead", then "2".
    replies.insert(replies.begin() + c.question, c.reply);
    ScriptedConsole scripted(Script(replies));
    ProblemDescription problem;
    EnterProblemFromKeyboard(scripted.console, problem);
    // The same problem as without the typo.
    EXPECT_EQ(problem.historyCount, expected.historyCount);
    EXPECT_EQ(problem.sourceEnergy, expected.sourceEnergy);
    EXPECT_EQ(problem.shieldMaterial, expected.shieldMaterial);
    EXPECT_EQ(problem.shieldThicknessCm, expected.shieldThicknessCm);
    EXPECT_EQ(problem.airDensity, expected.airDensity);
    EXPECT_EQ(problem.collimationType, expected.collimationType);
    EXPECT_EQ(problem.collimationHalfAngle, expected.collimationHalfAngle);
    // The same screen, with the message behind the prompt of the typo and the
    // prompt once more on the next line.
    const std::string screen = scripted.Screen();
    const std::size_t at = screen.find(c.message + "; please answer again\n");
    ASSERT_NE(at, std::string::npos) << screen;
    // The first question has no newline before it, so its line starts at 0.
    const std::size_t lineStart =
        screen.rfind('\n', at) == std::string::npos ? 0 : screen.rfind('\n', at) + 1;
    // For a question of several lines this is only the last one. A word given as material thus
    // brings back the prompt alone, while an unknown number brings back the list.
    const std::string prompt = screen.substr(lineStart, at - lineStart);
    // An empty prompt would make the next comparison succeed without proving anything.
    ASSERT_TRUE(prompt.ends_with("==> ")) << prompt;
    const std::size_t next = screen.find('\n', at) + 1;
    EXPECT_EQ(screen.substr(next, prompt.size()), prompt);
    // Cutting out the message, its newline and the repeated prompt must leave the standard screen,
    // character for character.
    EXPECT_EQ(screen.substr(0, at) + screen.substr(next + prompt.size()), standardScreen);
  }

  // The end of the input still ends the dialogue.
  ScriptedConsole ended("100\n1.0\n");
  // Only two questions are answered. The third finds no input, which must raise an error and not
  // count as one more unusable reply, or the question would repeat forever.
  ProblemDescription problem;
  EXPECT_THAT(ErrorOf([&] { EnterProblemFromKeyboard(ended.console, problem); }),
              HasSubstr("end of console input"));
}

class PolygonEntryTest : public testing_support::ScratchDirectoryTest {};

TEST_F(PolygonEntryTest, ReadsTheVertexFileAfterABlankName) {
  testing_support::WriteFile("tri.dat", "3\n4 0\n0 3\n-1 -1\n");
  std::vector<std::string> replies = StandardReplies();
  replies[kElevation] = "4";
  replies[kCollimation] = "2";
  // With collimation 2 the file name is asked in place of the half-angle, so the blank name takes
  // that slot and the real one is appended.
  replies[kHalfAngle] = "   ";
  replies.push_back("tri.dat");
  std::string script;
  for (const std::string& line : replies) {
    script += line + "\n";
  }
  ScriptedConsole scripted(script);
  ProblemDescription problem;
  EnterProblemFromKeyboard(scripted.console, problem);
  const std::string namePrompt = "Enter the file name containing the N-point polygo vertices ==> ";
  const std::string screen = scripted.Screen();
  // The two prompts stand back to back: a blank name is passed over without a message, and an
  // accepted name is not followed by a blank record.
  EXPECT_TRUE(screen.ends_with(kCollimationPrompt + kBlank + namePrompt + namePrompt))
      << screen.substr(screen.size() - 200);
  EXPECT_EQ(problem.polygonFileName, "tri.dat");
  EXPECT_EQ(problem.polygonVertexCount, 3);
  EXPECT_EQ(problem.polygonXM[3], 4.0);
  // The source plane is 4 m from the shield and the farthest vertex, (4, 0), lies 4 m out, so the
  // angle is acos(4 / sqrt(32)), about 45 degrees. The comparison is exact, so the digits of the
  // constant and the order of operations matter.
  EXPECT_EQ(problem.collimationHalfAngle,
            std::acos(4.0 / std::sqrt(16.0 + 16.0)) * 180.0 / 3.1415927410125732);

  // A name longer than 32 characters is cut. A file that cannot be opened (a
  // typo, a folder) is answered with one line and the name asked again; the
  // answers before it stay. Here the input then ends.
  std::filesystem::create_directory("a-folder");
  // Takes the place of "tri.dat"; the blank name stays ahead of it. The cut after 32 characters
  // falls right behind "than-", as the message below shows.
  replies.back() = "a-vertex-file-name-of-more-than-32-characters";
  replies.push_back("a-folder");
  replies.push_back("tri.dat");
  script.clear();
  for (const std::string& line : replies) {
    script += line + "\n";
  }
  ScriptedConsole retyped(script);
  ProblemDescription again;
  EnterProblemFromKeyboard(retyped.console, again);
  EXPECT_TRUE(retyped.Screen().ends_with(
      namePrompt +
      "cannot open file 'a-vertex-file-name-of-more-than-' for reading: no such "
      "file; please type the name again\n" +
      namePrompt +
      "cannot open file 'a-folder' for reading: it is a directory; please type the "
      "name again\n" +
      namePrompt))
      << retyped.Screen().substr(retyped.Screen().size() - 400);
  EXPECT_EQ(again.polygonFileName, "tri.dat");
  // The elevation given before the failed names is still there, so only the name was asked again.
  EXPECT_EQ(again.shieldElevationM, 4.0);
  EXPECT_EQ(again.polygonVertexCount, 3);

  // Drops the last two replies, leaving the overlong name as the final one. It cannot be opened,
  // and the repeated question then meets the end of the input.
  script.resize(script.size() - std::string("a-folder\ntri.dat\n").size());
  ScriptedConsole ended(script);
  EXPECT_THAT(ErrorOf([&] { EnterProblemFromKeyboard(ended.console, problem); }),
              HasSubstr("end of console input"));
}

}  // namespace
}  // namespace doril
