// The menu: its screen, the options each state accepts, the option steps, the
// yes/no rule, the save offer, the batch sequence and the end of input.
#include "dialogue/main_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>

#include "model/problem_files.h"
#include "dialogue/results_report.h"
#include "tests/dialogue/test_support.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::ErrorOf;
using testing_support::MenuScreen;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A program record on a scripted console.
struct ScriptedProgram {
  // The program's console points at the two streams of this object, so the object has to stay
  // where it was built. The streams are declared before the program and therefore outlive it on
  // destruction.
  explicit ScriptedProgram(const std::string& replies)
      : input(replies), program(std::make_unique<Program>()) {
    program->console.input = &input;
    program->console.output = &output;
  }
  // Flushes before copying, so that text still held by the console is included.
  std::string Screen() {
    FlushConsole(program->console);
    return output.str();
  }
  std::istringstream input;
  std::ostringstream output;
  std::unique_ptr<Program> program;
};

// Tries every reply in every state and checks both the returned option and how often the menu was
// shown.
TEST(ReadMenuOption, ShowsTheMenuAndAcceptsOnlyTheOptionsOfTheState) {
  // For each state: the replies 0..10 and a few that are not options, in turn,
  // each followed by 9 (accepted everywhere); a refused reply shows the menu again.
  const std::vector<std::string> accepted[] = {
      {"1", "2", "8", "9"},
      {"3", "4", "5", "8", "9"},
      {"3", "4", "6", "7", "8", "9"},
      {"3", "4", "6", "7", "8", "9"},
  };
  // Beside the plain numbers there are an empty line, a word, separators, a second number, a
  // fraction, a sign, a trailing letter and a number too large for 32 bits.
  const std::vector<std::string> replies = {"0",   "1",   "2",  "3",  "4",          "5", "6",
                                            "7",   "8",   "10", "-1", "",           "x", "  2 , 1",
                                            "3 4", "4.5", "+3", "1x", "99999999999"};
  // The loop number selects the row of accepted options and is also cast to MenuState, so the rows
  // must stay in the order of the enumerators.
  for (int state = 0; state <= 3; ++state) {
    for (const std::string& reply : replies) {
      SCOPED_TRACE("state " + std::to_string(state) + ", reply '" + reply + "'");
      Console console;
      std::istringstream input(reply + "\n9\n");
      std::ostringstream output;
      console.input = &input;
      console.output = &output;
      const int option = ReadMenuOption(console, static_cast<MenuState>(state));
      std::string_view rest = reply;
      std::int32_t number = 0;
      // The expectation uses the program's own field parser, so this test covers the options of
      // each state and the repeated menu, not the parsing rules. The number is turned back into
      // text for the lookup, which makes spellings with the same value equal.
      const bool isAccepted = ParseIntegerField(NextField(rest), number) &&
                              std::find(accepted[state].begin(), accepted[state].end(),
                                        std::to_string(number)) != accepted[state].end();
      // An accepted reply returns at once and leaves the 9 unread. A refused one, such as 10,
      // shows the menu a second time and the 9 is returned.
      EXPECT_EQ(option, isAccepted ? number : 9);
      EXPECT_EQ(output.str(), isAccepted ? MenuScreen() : MenuScreen() + MenuScreen());
    }
  }
  Console console;
  std::istringstream input("");
  std::ostringstream output;
  console.input = &input;
  console.output = &output;
  // In the Batch state the option comes back without reading input or writing a menu, so empty
  // input does no harm. The same console in NoProblem has to fail.
  EXPECT_EQ(ReadMenuOption(console, Batch), kBatchOption);
  EXPECT_EQ(output.str(), "");
  EXPECT_THAT(ErrorOf([&] { ReadMenuOption(console, NoProblem); }),
              HasSubstr("end of console input"));
}

// Only the first character counts: "Yo n" is a yes, while " y" with its leading blank is a no. An
// empty reply is also a no and does not repeat the question.
TEST(AskYesNo, YesExactlyWhenTheReplyStartsWithY) {
  const std::pair<const char*, bool> cases[] = {
      {"y", true},  {"Y", true}, {"yes", true},  {"Yo n", true}, {" y", false},
      {"n", false}, {"", false}, {"x y", false}, {"\ty", false},
  };
  for (const auto& [reply, yes] : cases) {
    Console console;
    std::istringstream input(std::string(reply) + "\n");
    std::ostringstream output;
    console.input = &input;
    console.output = &output;
    EXPECT_EQ(AskYesNo(console, "Question? ==> "), yes) << "'" << reply << "'";
    EXPECT_EQ(output.str(), "Question? ==> ");
  }
}

// Runs the menu in a scratch directory, since the tests save and read files by bare names. The
// helpers are static and work on whatever program a test passes in.
class MenuTest : public testing_support::ScratchDirectoryTest {
 protected:
  // A held problem with results, as after a run.
  static void HoldResults(Program& program, MenuState state) {
    ProblemDescription& problem = program.problem;
    problem.historyCount = 1000;
    problem.sourceEnergy = 1.25;
    problem.energyBinCount = 10;
    problem.shieldMaterial = {Material::Concrete, Material::None};
    problem.shieldThicknessEntered = {10.0, 0.0};
    problem.airDensity = 0.00122;
    problem.shieldElevationM = 2.0;
    problem.detectorDistanceM = 300.0;
    problem.intermediateDistanceCount = 2;
    problem.collimationType = CollimationKind::Silo;
    problem.collimationHalfAngle = 30.0;
    // Fills the dependent values from the fields set above, so it has to come after them. Tests
    // that change a field later do not derive again.
    DeriveProblemQuantities(problem);
    // Two intermediate distances and the detector make three results, at indices 0 to 2. The
    // square sum is 0.11 times the squared dose sum at each of them, so the relative spread is the
    // same everywhere.
    for (int k = 0; k < 3; ++k) {
      program.results.doseSum[k] = 1.0e-16 * (k + 1);
      program.results.doseSquareSum[k] = 1.1e-33 * (k + 1) * (k + 1);
    }
    program.menuState = state;
  }

  // Produces the expected text with the report writer itself. Comparisons against it show that the
  // right results reached the right file, not that the wording is correct. It leaves
  // expected-report.txt behind in the scratch directory.
  static std::string ReportFile(const Program& program) {
    Console console;
    OutputTextFile file;
    OpenOutputFile(file, "expected-report.txt");
    WriteResultsReport(console, &file, program.problem, program.results);
    // Closed before reading back, so that the whole report is in the file.
    CloseOutputFile(file);
    return ReadFile("expected-report.txt");
  }

  // Synthetic response-function files in the working directory.
  static void WriteResponseFiles() {
    // Each block is a heading line followed by its group lines: 15 * (1 + 20) = 315 lines for
    // LOWGAM.DAT and 5 * (1 + 17) = 90 for HIGHGAM.DAT. All groups carry the same numbers, which
    // is enough for tests that look at the flow and not at the doses.
    for (const auto& [name, blocks, groups] :
         {std::tuple{"LOWGAM.DAT", 15, 20}, std::tuple{"HIGHGAM.DAT", 5, 17}}) {
      std::string text;
      for (int i = 0; i < blocks; ++i) {
        text += "block " + std::to_string(i + 1) + "\n";
        for (int j = 0; j < groups; ++j) {
          text += std::to_string(j) + " 1.0E-17 0.5 0.01\n";
        }
      }
      WriteFile(name, text);
    }
  }

  static constexpr const char* kSaveQuestion = "Save results to file? (y/n) ==> ";
  static constexpr const char* kSavePrompt = "Enter file name to save results to ==> ";
  static constexpr const char* kRestartQuestion = "Restart the program? (y/n) ==> ";
  static constexpr const char* kExitQuestion = "Do you really want to end the program? (y/n) ==> ";
};

// A save made through the offer does not mark the results as saved. After first.txt is written and
// the restart declined, option 9 offers the save again, and so does the last option 9.
TEST_F(MenuTest, SaveOfferBeforeRestartAndExit) {
  ScriptedProgram scripted(
      "8\ny\nfirst.txt\nn\n"  // save, then decline the restart: results still unsaved
      "9\nn\nn\n"             // the offer again; no save, no exit
      "9\ny\n\nsecond.txt\ny\n");
  HoldResults(*scripted.program, ResultsReady);
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  // A yes to the save question is followed by a blank record and the name prompt; a no goes
  // straight on to the next question. The empty name in the last round repeats the prompt.
  const std::string expected = MenuScreen() + kSaveQuestion + " \n" + kSavePrompt +
                               kRestartQuestion + MenuScreen() + kSaveQuestion + kExitQuestion +
                               MenuScreen() + kSaveQuestion + " \n" + kSavePrompt + kSavePrompt +
                               kExitQuestion + "Program DORIL terminate\n";
  EXPECT_EQ(scripted.Screen(), expected);
  // Still ResultsReady despite two saves, in contrast to option 7 in the next test.
  EXPECT_EQ(scripted.program->menuState, ResultsReady);
  const std::string report = ReportFile(*scripted.program);
  EXPECT_EQ(ReadFile("first.txt"), report);
  EXPECT_EQ(ReadFile("second.txt"), report);
}

// Saving with option 7 moves the state to ResultsSaved. Options 8 and 9 then ask their own
// question directly, and option 7 can still be used again.
TEST_F(MenuTest, SavedResultsAreNotOfferedAgainAndASecondSaveReplacesTheFirst) {
  // The old file is far longer than the report, so any part of it that survived the save would
  // show up in the final comparison.
  WriteFile("results.txt", std::string(100000, 'x'));
  ScriptedProgram scripted("7\nresults.txt\n7\nresults.txt\n8\nn\n9\ny\n");
  HoldResults(*scripted.program, ResultsReady);
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  EXPECT_EQ(scripted.Screen(), MenuScreen() + kSavePrompt + MenuScreen() + kSavePrompt +
                                   MenuScreen() + kRestartQuestion + MenuScreen() + kExitQuestion +
                                   "Program DORIL terminate\n");
  EXPECT_EQ(scripted.program->menuState, ResultsSaved);
  EXPECT_EQ(ReadFile("results.txt"), ReportFile(*scripted.program));
}

TEST_F(MenuTest, ResultsOnTheScreenThenBackToTheMenu) {
  // Option 6 takes two Enters, one for the pause inside the report and one for the return to the
  // menu.
  ScriptedProgram scripted("6\n\n\n9\ny\n");
  HoldResults(*scripted.program, ResultsSaved);
  std::ostringstream report;
  Console reportConsole;
  std::istringstream enter("\n");
  reportConsole.input = &enter;
  reportConsole.output = &report;
  // A null file sends the report to the console, where it pauses once; that is why this console is
  // given a single Enter.
  WriteResultsReport(reportConsole, nullptr, scripted.program->problem, scripted.program->results);
  FlushConsole(reportConsole);
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  EXPECT_EQ(scripted.Screen(), MenuScreen() + report.str() +
                                   "---> Press ENTER to return to Menu\n" + MenuScreen() +
                                   kExitQuestion + "Program DORIL terminate\n");
}

// After the restart the menu accepts only the options of NoProblem, although the old problem is
// still in memory. Reading a file replaces it and makes the problem ready.
TEST_F(MenuTest, RestartRefusesTheOldProblemUntilANewOneIsRead) {
  ScriptedProgram scripted(
      "8\ny\n"
      "3\n4\n5\n6\n7\n"   // refused: the old problem is still held but may not be used
      "2\n\nsaved.inp\n"  // a blank file name is asked again
      "9\ny\n");
  Program& program = *scripted.program;
  HoldResults(program, ResultsSaved);
  // Saved while the history count is still 1000, the value expected at the end.
  WriteProblemFile(program.problem, "saved.inp");
  program.problem.historyCount = 1;  // changed in memory: the file replaces it
  EXPECT_EQ(RunMenuLoop(program), 0);
  std::string expected = MenuScreen() + kRestartQuestion;
  // Six menus: one after the restart and one more for each of the five refused options 3 to 7.
  for (int i = 0; i < 6; ++i) {
    expected += MenuScreen();
  }
  // One blank record comes before the name question and another after the accepted name, but none
  // after the empty reply between the two prompts.
  expected += std::string(" \n") + "Enter file name containing problem data ==> " +
              "Enter file name containing problem data ==> " + " \n" + MenuScreen() +
              kExitQuestion + "Program DORIL terminate\n";
  EXPECT_EQ(scripted.Screen(), expected);
  EXPECT_EQ(program.menuState, ProblemReady);
  EXPECT_EQ(program.problemFileName, "saved.inp");
  EXPECT_EQ(program.problem.historyCount, 1000);
}

// Without results there is no save offer before either question. "no" declines the exit because it
// does not start with y, and a capital Y confirms it.
TEST_F(MenuTest, RestartInNoProblemLeavesTheStateAndExitCanBeDeclined) {
  ScriptedProgram scripted("8\nn\n8\ny\n9\nno\n9\nY\n");
  scripted.program->menuState = NoProblem;
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  EXPECT_EQ(scripted.Screen(), MenuScreen() + kRestartQuestion + MenuScreen() + kRestartQuestion +
                                   MenuScreen() + kExitQuestion + MenuScreen() + kExitQuestion +
                                   "Program DORIL terminate\n");
  EXPECT_EQ(scripted.program->menuState, NoProblem);
}

// Option 5 is tried twice to show that the refusal leaves the state alone: the second 5 is
// accepted like the first, and each one needs an Enter before the menu returns.
TEST_F(MenuTest, RefusedRunWaitsAndKeepsTheProblemReady) {
  ScriptedProgram scripted("5\n\n5\n\n9\ny\n");
  HoldResults(*scripted.program, ProblemReady);
  scripted.program->problem.historyCount = 9;  // fewer histories than batches
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  const std::string screen = scripted.Screen();
  // Pause line and menu are counted as one text, so each refusal must lead directly back to the
  // menu.
  EXPECT_EQ(CountOf(screen, "---> Press ENTER to return to Menu\n" + MenuScreen()), 2);
  EXPECT_EQ(scripted.program->menuState, ProblemReady);
}

TEST_F(MenuTest, ProblemThatAFileCannotHoldIsNotSaved) {
  // A thickness of 10^7 cm would be written as asterisks, and the file could
  // not be read back: option 3 says so before asking for a name, writes
  // nothing, and the problem stays held.
  WriteFile("kept.inp", "old contents\n");
  // The empty reply answers the pause after the message. No reply is there for a file name, so a
  // name question would disturb the rest of the script.
  ScriptedProgram scripted("3\n\n9\ny\n");
  Program& program = *scripted.program;
  HoldResults(program, ProblemReady);
  program.problem.shieldThicknessEntered[0] = 1.0e7;
  EXPECT_EQ(RunMenuLoop(program), 0);
  EXPECT_EQ(scripted.Screen(), MenuScreen() + " \n" +
                                   "The problem cannot be saved: the lower shield thickness 1e+07 "
                                   "does not fit its field of 10 characters.\n"
                                   "---> Press ENTER to return to Menu\n" +
                                   MenuScreen() + kExitQuestion + "Program DORIL terminate\n");
  EXPECT_EQ(program.menuState, ProblemReady);
  EXPECT_EQ(program.problem.shieldThicknessEntered[0], 1.0e7);
  EXPECT_EQ(ReadFile("kept.inp"), "old contents\n");
  // Only kept.inp may exist, so neither a result nor a partly written file was left. Calling
  // ReportFile in this test would add a file and break the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

// A successful run returns to the menu without a pause, so the 6 follows the 5 directly. At the
// end the n declines the save and the y confirms the exit.
TEST_F(MenuTest, RunMakesResultsReady) {
  WriteResponseFiles();
  ScriptedProgram scripted("5\n6\n\n\n9\nn\ny\n");
  HoldResults(*scripted.program, ProblemReady);
  // Keeps the run short and still lies well above the count of 9 that is refused elsewhere.
  scripted.program->problem.historyCount = 200;
  EXPECT_EQ(RunMenuLoop(*scripted.program), 0);
  const std::string screen = scripted.Screen();
  EXPECT_THAT(screen, HasSubstr("TRACKING PARTICLES THROUGH THE SHIELDS . . . "));
  EXPECT_THAT(screen, HasSubstr("---> Press ENTER to see skyshine doses"));
  EXPECT_THAT(screen, HasSubstr(kSaveQuestion));  // option 9 in ResultsReady
  EXPECT_EQ(scripted.program->menuState, ResultsReady);
}

// The first Enter leaves the title screen, and the options start only after it.
TEST_F(MenuTest, StartUpScreensThenTheMenu) {
  ScriptedProgram scripted("\n9\ny\n");
  // Any value other than 100 will do here: the check at the end shows that the main program sets
  // the interval itself.
  scripted.program->runSettings.progressInterval = 7;
  EXPECT_EQ(RunMainProgram(*scripted.program), 0);
  const std::string screen = scripted.Screen();
  EXPECT_TRUE(screen.starts_with(std::string(24, '\n') + std::string(24, ' ') + "***********\n"));
  EXPECT_THAT(screen, HasSubstr("through the atmosphere.\n" + std::string(8, '\n') +
                                "---> Press ENTER for the Main Menu \n" + MenuScreen()));
  EXPECT_EQ(scripted.program->runSettings.progressInterval, 100);
}

TEST_F(MenuTest, EndOfInputStopsTheProgram) {
  // The input ends in turn at the title screen, at the menu, at a yes/no question and inside the
  // keyboard entry, after the history count. None of these may loop or finish normally.
  for (const char* replies : {"", "\n", "\n8\n", "\n1\n100\n"}) {
    ScriptedProgram scripted(replies);
    EXPECT_THAT(ErrorOf([&] { RunMainProgram(*scripted.program); }),
                HasSubstr("end of console input"))
        << "'" << replies << "'";
  }
}

// In batch mode the program reads doril.inp, runs it, writes doril.out and ends, without showing
// the menu.
TEST_F(MenuTest, BatchSequence) {
  WriteResponseFiles();
  // Serves only to hold the problem that is written to doril.inp; its console is never used.
  ScriptedProgram source("");
  HoldResults(*source.program, ProblemReady);
  WriteProblemFile(source.program->problem, "doril.inp");

  ScriptedProgram scripted("");  // no console input: the report's pause needs none
  scripted.program->batch = true;
  EXPECT_EQ(RunMainProgram(*scripted.program), 0);
  const std::string screen = scripted.Screen();
  EXPECT_EQ(scripted.program->problemFileName, "doril.inp");
  EXPECT_EQ(CountOf(screen, "DORIL Menu"), 0);
  EXPECT_THAT(screen, HasSubstr("TRACKING PARTICLES THROUGH THE SHIELDS . . . "));
  EXPECT_TRUE(screen.ends_with("Program DORIL terminate\n")) << screen;
  // The expected report is built from the results this run left in memory, so the file must hold
  // exactly those.
  EXPECT_EQ(ReadFile("doril.out"), ReportFile(*scripted.program));

  // A problem the run refuses stops the batch.
  source.program->problem.historyCount = 3;
  // Overwrites the input with a count of 3 histories, too few for a run.
  WriteProblemFile(source.program->problem, "doril.inp");
  ScriptedProgram refused("");
  refused.program->batch = true;
  // From the menu such a refusal only waits for Enter. A batch has nobody to answer, so it ends
  // with an error that names the input file.
  EXPECT_THAT(ErrorOf([&] { RunMainProgram(*refused.program); }), HasSubstr("'doril.inp'"));

  // Removed so that the last run starts without any input file.
  std::filesystem::remove("doril.inp");
  ScriptedProgram missing("");
  missing.program->batch = true;
  EXPECT_THAT(ErrorOf([&] { RunMainProgram(*missing.program); }), HasSubstr("'doril.inp'"));
}

}  // namespace
}  // namespace doril
