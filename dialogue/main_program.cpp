// Start-up screens, menu loop, yes/no dialogues, batch sequence and command line.
#include "dialogue/main_program.h"

#include <exception>
#include <functional>
#include <iostream>
#include <streambuf>

#include "dialogue/keyboard_entry.h"
#include "dialogue/problem_display.h"
#include "dialogue/results_report.h"
#include "dialogue/run_screen.h"
#include "model/problem_files.h"
#include "skyshine/lbrf_tables.h"

#ifndef DORIL_VERSION
// Fallback for builds that do not define the version. A definition from the build has to be a
// string literal or something else that can be streamed, as --version writes it to the output
// directly.
#define DORIL_VERSION "unknown"
#endif

namespace doril {

namespace {

constexpr std::string_view kReturnToMenu = "---> Press ENTER to return to Menu";
constexpr std::string_view kSaveResultsPrompt = "Enter file name to save results to ==> ";
// Both batch names are fixed and relative, so they refer to the current directory of the process.
constexpr std::string_view kBatchInputFile = "doril.inp";
constexpr std::string_view kBatchOutputFile = "doril.out";

// Writes truly empty lines, used to push old text off the screen, whereas BlankLine writes a line
// holding one blank. A count of zero or less writes nothing.
void EmptyLines(Console& console, int count) {
  for (int i = 0; i < count; ++i) {
    WriteTextLine(console, "");
  }
}

void BlankLine(Console& console) {
  WriteTextLine(console, " ");
}

void ShowStartUpScreens(Console& console) {
  EmptyLines(console, 24);
  const std::string indent = Blanks(24);
  for (std::string_view line :
       {"***********", "***********", "** Doril **", "***********", "***********"}) {
    WriteTextLine(console, indent + std::string(line));
  }
  EmptyLines(console, 1);
  for (std::string_view line : {
           "This program calculates the skyshine dose from an isotropic,",
           "monoenergetic, point, gamma ray source.    The source can be",
           "shielded or unshielded  and the collimation can be  either a",
           "silo or a convex polygon.   The program  uses a  Monte Carlo",
           "approach to track the gamma rays  through the shield and the",
           "approximate  line-beam  response function  to transport them",
           "through the atmosphere.",
       }) {
    WriteTextLine(console, line);
  }
  EmptyLines(console, 8);
  WaitForEnter(console, "---> Press ENTER for the Main Menu ");
}

void ShowMenu(Console& console) {
  EmptyLines(console, 28);
  const std::string indent = Blanks(17);
  for (std::string_view line : {
           "*************** DORIL Menu *****************",
           "",
           "  1 - Enter problem data from the keyboard  ",
           "  2 - Read problem data from a file         ",
           "",
           "  3 - Save problem data to a file           ",
           "  4 - View problem data on the screen       ",
           "",
           "  5 - Run the problem                       ",
           "",
           "  6 - View results on the screen            ",
           "  7 - Save results to a file                ",
           "",
           "  8 - Restart program (i.e. do new case)    ",
           "  9 - Exit program                          ",
           "",
           "********************************************",
           "        ENTER an option number (1-9)        ",
       }) {
    // Empty entries are written without the indent, so the spacer lines of the menu carry no
    // trailing blanks.
    WriteTextLine(console, line.empty() ? std::string() : indent + std::string(line));
  }
  EmptyLines(console, 3);
}

// Asks for the name of a file and saves to it with `save`. A save that fails
// (a mistyped folder, a name that cannot be created) is answered with one
// line and the name asked again: what the program holds stays.
void SaveAskingAgain(Console& console, std::string_view prompt,
                     const std::function<void(const std::string&)>& save) {
  for (;;) {
    const std::string name = AskFileName(console, prompt);
    try {
      // Only a FatalError leads to another prompt; any other exception leaves the function. The
      // callback may therefore run several times and must be able to start afresh with a new name
      // each time.
      save(name);
      return;
    } catch (const FatalError& error) {
      WriteTextLine(console, std::string(error.what()) + "; please type the name again");
    }
  }
}

// Writes the results report into the named file, replacing it only once complete.
void SaveResults(Program& program, std::string_view fileName) {
  OutputTextFile file;
  OpenOutputFile(file, fileName);
  try {
    // The address of the file selects the file form of the report, which has no leading empty
    // lines and no wait for Enter. Passing nullptr here would send the report to the screen.
    WriteResultsReport(program.console, &file, program.problem, program.results);
  } catch (...) {
    // Gives up the partly written output on any exception, then passes the same exception on.
    // SaveAskingAgain needs to see that FatalError in order to ask for another name.
    AbandonOutputFile(file);
    throw;
  }
  CloseOutputFile(file);
}

// Option 3. A problem that a problem data file cannot hold is refused before
// a name is asked: the message names the value, and the problem stays held.
void SaveProblem(Program& program) {
  const std::string refusal = ProblemFileRefusal(program.problem);
  if (!refusal.empty()) {
    WriteTextLine(program.console, "The problem cannot be saved: " + refusal + ".");
    // The menu begins with 28 empty lines, so without this wait the refusal would scroll away
    // before it could be read.
    WaitForEnter(program.console, kReturnToMenu);
    return;
  }
  SaveAskingAgain(program.console, "Enter file name to save problem data in ==> ",
                  [&](const std::string& name) { WriteProblemFile(program.problem, name); });
}

// Options 8 and 9 in state ResultsReady offer to save the results first.
void OfferToSaveResults(Program& program) {
  // In state ResultsSaved the results are already in a file, and in the earlier states there are
  // none to save, so only ResultsReady leads to the question.
  if (program.menuState != ResultsReady) {
    return;
  }
  if (AskYesNo(program.console, "Save results to file? (y/n) ==> ")) {
    BlankLine(program.console);
    SaveAskingAgain(program.console, kSaveResultsPrompt,
                    [&](const std::string& name) { SaveResults(program, name); });
  }
}

void Terminate(Program& program) {
  WriteTextLine(program.console, "Program DORIL terminate");
  FlushConsole(program.console);
}

// Runs the fixed sequence of read, run, save and show once. No failure is caught here: each one
// leaves as an exception, so the closing message and status 0 are reached only when every step
// succeeded.
int RunBatchSequence(Program& program) {
  program.problemFileName = std::string(kBatchInputFile);
  ReadProblemFile(program.problem, program.problemFileName);
  // Makes RunProblem apply the additional refusal checks for problems read from a file, after the
  // checks that apply to every problem.
  program.problemFromFile = true;
  if (!RunProblem(program.console, program.problem, program.problemFromFile, program.runSettings,
                  program.results)) {
    // RunProblem has already written the reason on the screen. The exception adds the file name
    // and turns the refusal into exit status 1, since there is no menu to go back to.
    throw FatalError("the problem in file " + Quoted(program.problemFileName) + " cannot be run");
  }
  // The file is written before the screen report because the latter stops for Enter: doril.out is
  // complete by the time the program waits.
  SaveResults(program, kBatchOutputFile);
  WriteResultsReport(program.console, nullptr, program.problem, program.results);
  Terminate(program);
  return 0;
}

// Carries out one menu option; returns true when the program is to end.
bool CarryOutOption(Program& program, int option) {
  Console& console = program.console;
  switch (option) {
    case 1:
      // The state changes only after the entry has returned. If an exception breaks it off, the
      // menu state is not advanced to ProblemReady for a half-filled problem.
      EnterProblemFromKeyboard(console, program.problem);
      program.problemFromFile = false;
      program.menuState = ProblemReady;
      break;
    case 2:
      BlankLine(console);
      program.problemFileName =
          AskInputFileName(console, "Enter file name containing problem data ==> ");
      BlankLine(console);
      ReadProblemFile(program.problem, program.problemFileName);
      // Set on this path and cleared by option 1, so that the flag describes the problem now held;
      // RunProblem chooses its checks by it.
      program.problemFromFile = true;
      program.menuState = ProblemReady;
      break;
    case 3:
      BlankLine(console);
      SaveProblem(program);
      break;
    case 4:
      BlankLine(console);
      ShowProblemData(console, program.problem);
      WaitForEnter(console, kReturnToMenu);
      break;
    case 5:
      // On success the state moves on, and option 5 is no longer accepted for this problem. On
      // refusal the state stays ProblemReady, and the wait keeps the reason on the screen until it
      // has been read.
      if (RunProblem(console, program.problem, program.problemFromFile, program.runSettings,
                     program.results)) {
        program.menuState = ResultsReady;
      } else {
        WaitForEnter(console, kReturnToMenu);
      }
      break;
    case 6:
      WriteResultsReport(console, nullptr, program.problem, program.results);
      WaitForEnter(console, kReturnToMenu);
      break;
    case 7:
      SaveAskingAgain(console, kSaveResultsPrompt,
                      [&](const std::string& name) { SaveResults(program, name); });
      // Reached only after a save has succeeded, since SaveAskingAgain does not return before
      // that. From here on, options 8 and 9 no longer offer to save.
      program.menuState = ResultsSaved;
      break;
    case 8:
      OfferToSaveResults(program);
      if (AskYesNo(console, "Restart the program? (y/n) ==> ")) {
        // A restart resets only the state. The old problem and results stay in memory, but the
        // menu refuses the options that would show, save or run them until option 1 or 2 supplies
        // a new problem.
        program.menuState = NoProblem;
      }
      break;
    case 9:
      OfferToSaveResults(program);
      if (AskYesNo(console, "Do you really want to end the program? (y/n) ==> ")) {
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

// Passes the standard input through and, once it is exhausted, supplies one
// empty line, so that the batch report's single pause for Enter does not need
// any console input.
class EndAsEnterBuffer : public std::streambuf {
 public:
  // The source buffer is borrowed, not owned, and has to outlive this object.
  explicit EndAsEnterBuffer(std::streambuf* source) : source_(source) {}

 protected:
  int_type underflow() override {
    // Takes one character and moves the source past it, so nothing is read ahead: whatever this
    // buffer has not handed out is still in the source.
    int_type c = source_->sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      // Example: with the input "a" and no newline, the reader gets 'a', then one '\n', then the
      // end of file on every later call. Without the flag the newlines would never stop, and a
      // loop waiting for the end of the input would not finish.
      if (supplied_) {
        return traits_type::eof();
      }
      supplied_ = true;
      c = traits_type::to_int_type('\n');
    }
    current_ = traits_type::to_char_type(c);
    // The get area is the single character current_. Once it is consumed the area is empty, and
    // the stream calls underflow again for the next one.
    setg(&current_, &current_, &current_ + 1);
    return traits_type::to_int_type(current_);
  }

 private:
  std::streambuf* source_;
  bool supplied_ = false;
  char current_ = '\0';
};

// The stream is a parameter because the same text goes to standard output when asked for with
// --help and to standard error after a wrong command line.
void WriteUsage(std::ostream& out) {
  out << "Usage: doril [--batch | --help | --version]\n"
         "       doril run PROBLEM... [options]\n"
         "\n"
         "DORIL computes the skyshine dose from an isotropic, monoenergetic point\n"
         "gamma-ray source, unshielded or behind one or two shield slabs, collimated\n"
         "by a silo (cone) or a convex polygon. Photons are tracked through the\n"
         "shields by Monte Carlo and carried through the air with the line-beam\n"
         "response function; the dose per source photon is given at a series of\n"
         "detector distances with its statistical uncertainty.\n"
         "\n"
         "Commands:\n"
         "  doril            the menu dialogue on the console: enter or read a\n"
         "                   problem, save it, view it, run it, and view or save\n"
         "                   the results\n"
         "  doril --batch    read the problem data file doril.inp in the current\n"
         "                   directory, run it, write the results report to doril.out\n"
         "                   and show it on the screen (it waits once for Enter before\n"
         "                   the dose table; the end of the input counts as Enter)\n"
         "  doril run PROBLEM... [options]\n"
         "                   run problem data files without the dialogue: nuclide\n"
         "                   lines or a spectrum, an activity, doses or dose rates in\n"
         "                   the unit asked for, a CSV table and an SVG plot\n"
         "                   (doril run --help lists its options)\n"
         "  doril --help     show this text and exit\n"
         "  doril --version  show the version and exit\n"
         "\n"
         "The response-function files LOWGAM.DAT and HIGHGAM.DAT are read at the\n"
         "start of every run from the current directory; a file not found there is\n"
         "taken from the first of these folders that holds it:\n";
  // The folders this program searches, as it searches them: the build tree's
  // data only when it runs from its build tree.
  for (const std::string& directory : LbrfDataDirectories()) {
    out << "  " << directory << "\n";
  }
  out << "(doril run's response sets are folders of the same names in them; doril run\n"
         "evaluates the exact response table lbrf-table.tsv beside LOWGAM.DAT unless\n"
         "--response fit is given.)\n";
}

}  // namespace

// This table is what keeps options from running on data that is not there. Options 6 and 7 need
// results, and 3, 4 and 5 need a problem. After a run, 1, 2 and 5 are refused too, so a new case
// starts with option 8. A new menu option needs an entry here as well as in CarryOutOption.
bool MenuOptionAllowed(MenuState state, int option) {
  switch (state) {
    case NoProblem:
      return option == 1 || option == 2 || option == 8 || option == 9;
    case ProblemReady:
      return option == 3 || option == 4 || option == 5 || option == 8 || option == 9;
    case ResultsReady:
    case ResultsSaved:
      return option == 3 || option == 4 || (option >= 6 && option <= 9);
    case Batch:
      return option == kBatchOption;
  }
  // Reached only for a state value that matches none of the enumerators; nothing is allowed then.
  return false;
}

int ReadMenuOption(Console& console, MenuState state) {
  if (state == Batch) {
    // Returns without showing the menu or touching the input. The batch number cannot be typed in
    // the other states, because MenuOptionAllowed accepts it only in state Batch.
    return kBatchOption;
  }
  for (;;) {
    ShowMenu(console);
    const std::string line = ReadLine(console);
    std::string_view rest = line;
    std::int32_t option = 0;
    // The order matters: option is checked against the state only if the field parsed as an
    // integer. A reply that fails either test shows the whole menu again without a message.
    if (ParseIntegerField(NextField(rest), option) && MenuOptionAllowed(state, option)) {
      return option;
    }
  }
}

bool AskYesNo(Console& console, std::string_view prompt) {
  WritePrompt(console, prompt);
  const std::string reply = ReadLine(console);
  // Everything that is not a clear yes counts as no, including an empty line, so pressing Enter
  // alone neither restarts nor ends the program. There is no second question for an unclear reply.
  return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y');
}

int RunMenuLoop(Program& program) {
  for (;;) {
    const int option = ReadMenuOption(program.console, program.menuState);
    if (option == kBatchOption) {
      // The batch sequence ends the loop with its own status and writes the closing message
      // itself, so Terminate is not called again here.
      return RunBatchSequence(program);
    }
    if (CarryOutOption(program, option)) {
      Terminate(program);
      return 0;
    }
  }
}

int RunMainProgram(Program& program) {
  // Applies to both modes and overwrites any interval the caller put into the settings.
  program.runSettings.progressInterval = 100;
  if (!program.batch) {
    ShowStartUpScreens(program.console);
    program.menuState = NoProblem;
    return RunMenuLoop(program);
  }
  // The batch report still pauses once for Enter; the end of the input answers it.
  std::istream* const consoleInput = program.console.input;
  // Wraps the buffer of the present input instead of replacing it, so real input is still used
  // first. The buffer is declared before the stream that uses it and is therefore destroyed after
  // it.
  EndAsEnterBuffer buffer(consoleInput->rdbuf());
  std::istream batchInput(&buffer);
  // From here the console points to a local stream. Both ways out below put the old pointer back;
  // otherwise the caller's Program would be left with a pointer to a destroyed object.
  program.console.input = &batchInput;
  program.menuState = Batch;
  try {
    const int status = RunMenuLoop(program);
    program.console.input = consoleInput;
    return status;
  } catch (...) {
    program.console.input = consoleInput;
    throw;
  }
}

int RunFromCommandLine(int argc, char** argv) {
  bool batch = false;
  // Arguments are handled from left to right and the first decisive one wins: "--batch --help"
  // prints the help and runs nothing, while "--bad --help" reports the unknown option with status
  // 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      WriteUsage(std::cout);
      return 0;
    }
    if (option == "--version") {
      std::cout << "doril " << DORIL_VERSION << "\n";
      return 0;
    }
    if (option == "--batch") {
      // Only remembered, not acted on, so that the arguments after it are still checked before
      // anything runs.
      batch = true;
    } else if (!option.starts_with("-")) {
      // A problem file named on the command line: the batch sequence always
      // reads doril.inp, and `doril run` takes files by name.
      std::cerr << "DORIL: " << (batch ? "--batch takes no file name" : "unknown command") << " "
                << Quoted(option) << (batch ? ": it always reads doril.inp" : "")
                << "; to run a problem data file by name: doril run " << option << "\n\n";
      WriteUsage(std::cerr);
      // Status 2 marks a command line that was not understood; failures while running give 1.
      return 2;
    } else {
      std::cerr << "DORIL: unknown option " << Quoted(option) << "\n\n";
      WriteUsage(std::cerr);
      return 2;
    }
  }

  // Created only after all arguments were accepted, so a wrong command line causes no dialogue and
  // no file access.
  Program program;
  program.console.input = &std::cin;
  program.console.output = &std::cout;
  program.batch = batch;
  try {
    const int status = RunMainProgram(program);
    // A screen that could not be written (a full disk behind a redirection) is
    // a failure, not a finished session.
    std::cout.flush();
    // Buffered text may fail to reach its target only when it is flushed, so the stream state is
    // tested after the flush. This replaces even a status of 0 from a finished session.
    if (!std::cout) {
      std::cerr << "DORIL: cannot write to standard output\n";
      return 1;
    }
    return status;
  } catch (const FatalError& error) {
    // The console is flushed before the message is written, so that screen text still held back
    // comes out ahead of the error.
    FlushConsole(program.console);
    std::cerr << "DORIL: " << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    // Not expected (for example memory exhausted): reported the same way.
    FlushConsole(program.console);
    std::cerr << "DORIL: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace doril
