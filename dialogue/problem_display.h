// The problem data listed on the screen for checking before a run or a save.
#pragma once

#include "console/console.h"
#include "model/problem_description.h"

namespace doril {

// Writes the entered problem data, one quantity per line; changes nothing.
void ShowProblemData(Console& console, const ProblemDescription& problem);

}  // namespace doril
