// Helpers for the dialogue tests: the scratch files of every test and the menu screen.
#pragma once

#include <string>

#include "tests/scratch_files.h"

namespace doril::testing_support {

// The menu screen exactly as the program shows it, with its 28 empty lines
// before and three after.
inline std::string MenuScreen() {
  std::string screen(28, '\n');
  const std::string indent(17, ' ');
  for (const char* line : {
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
    screen += (*line == '\0' ? std::string() : indent + line) + "\n";
  }
  return screen + "\n\n\n";
}

}  // namespace doril::testing_support
