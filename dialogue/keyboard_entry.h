// Menu option 1: the question-and-answer entry of a problem from the keyboard.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "model/problem_description.h"

namespace doril {

// Asks every entered field of a problem in a fixed order, re-asking material
// and collimation numbers out of range and silo half-angles above 180, bounding
// the energy, bin count and distance count silently, reading the polygon
// vertex file when that collimation is chosen, and deriving every derived
// field. A reply that is not a number of the asked kind is asked again with a
// message naming it.
void EnterProblemFromKeyboard(Console& console, ProblemDescription& problem);

// Prompts for a file name until the reply is neither blank nor holds a
// control byte (which is refused with a message); the name is cut to 32
// bytes, never inside a UTF-8 character, without its trailing blanks.
std::string AskFileName(Console& console, std::string_view prompt);

// AskFileName until the name is of a file that can be opened for reading: a
// name that cannot (a typo, a folder) is answered with one line naming the
// file and why, and the prompt is written again.
std::string AskInputFileName(Console& console, std::string_view prompt);

}  // namespace doril
