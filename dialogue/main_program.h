// The program's spine: start-up screens, the numbered menu and its states,
// the yes/no dialogues, the batch sequence and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

enum MenuState : std::int32_t {
  NoProblem = 0,     // nothing entered or read yet, or after a confirmed restart
  ProblemReady = 1,  // a problem was entered or read and has not been run
  ResultsReady = 2,  // the problem was run; its results are not saved
  ResultsSaved = 3,  // the results were saved with option 7
  Batch = 20,        // doril.inp -> run -> doril.out, without the menu
};

inline constexpr int kBatchOption = 20;

struct Program {
  Console console;
  ProblemDescription problem;
  MenuState menuState = NoProblem;
  std::string problemFileName;   // at most 32 characters, no trailing blanks
  bool problemFromFile = false;  // the problem was read from a problem data file
  RunSettings runSettings;
  RunResults results;  // of the last run
  bool batch = false;
};

// True when the menu accepts `option` in `state`.
bool MenuOptionAllowed(MenuState state, int option);

// Shows the menu and reads replies until one starts with an option that the
// state allows; in state Batch returns kBatchOption at once.
int ReadMenuOption(Console& console, MenuState state);

// Writes the prompt and reads one line: yes exactly when it starts with y or Y.
bool AskYesNo(Console& console, std::string_view prompt);

// The menu loop from program.menuState: shows the menu, carries out each
// accepted option, and returns 0 after "Program DORIL terminate" once the exit
// is confirmed (or the batch sequence is done).
int RunMenuLoop(Program& program);

// The start-up screens and the menu loop (or, when program.batch is set, the
// batch sequence). Returns the exit status after "Program DORIL terminate";
// a FatalError passes through.
int RunMainProgram(Program& program);

// Parses the options (--batch, --help, --version), runs the program on the standard
// streams and turns a FatalError into "DORIL: <message>" on stderr and
// status 1. An unknown option gives the usage on stderr and status 2.
int RunFromCommandLine(int argc, char** argv);

}  // namespace doril
