// Running the held problem on the screen: menu option 5 and the batch sequence.
#pragma once

#include "console/console.h"
#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

// Refuses a problem that cannot be run by writing the reason, and returns
// false. Otherwise reads LOWGAM.DAT and HIGHGAM.DAT afresh, clears the screen,
// writes "TRACKING PARTICLES THROUGH THE SHIELDS . . . " and then the
// progress line, rewritten in place, while the run is computed; stores the
// results and returns true. Throws FatalError when the response-function files
// cannot be read.
bool RunProblem(Console& console, const ProblemDescription& problem, const RunSettings& settings,
                RunResults& results);

// The progress line: "+", the histories done (I12), " particles of ", the
// history count (I12), "; Percent completed = ", the percentage (F7.1), " %".
void WriteProgressLine(Console& console, const RunProgress& progress);

}  // namespace doril
