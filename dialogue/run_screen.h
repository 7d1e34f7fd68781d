// Running the held problem on the screen: menu option 5 and the batch sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

// Refuses a problem that cannot be run by writing the reason, and returns
// false; a problem read from a file (`fromFile`) is also refused for the
// values only a file can give (ProblemFileRunRefusalReason). Otherwise reads
// LOWGAM.DAT and HIGHGAM.DAT afresh, refuses a problem to which they give no
// finite dose (ResponseRefusalReason, on the run's own response cache),
// estimates the run's random draws (EstimateSingleSequenceDraws), writes the
// head (WriteRunHead) and then the progress line, rewritten in place, while
// the run is computed; stores the results and returns true. A run of at most
// kPilotHistories histories counts its draws itself and its screen is written
// after it, the same bytes. Throws FatalError when the response-function
// files cannot be read.
bool RunProblem(Console& console, const ProblemDescription& problem, bool fromFile,
                const RunSettings& settings, RunResults& results);

// The head of the run screen: 25 empty lines (they scroll the menu away),
// "TRACKING PARTICLES THROUGH THE SHIELDS . . . " and a line holding a blank
// for the progress line. When the run will draw more random numbers than the
// generator's period, four lines saying so and pointing to the parallel
// engine, and an empty line, stand in the place of the last five empty lines.
void WriteRunHead(Console& console, std::optional<std::int64_t> draws);

// The warning of WriteRunHead for a run of `draws` random numbers.
std::vector<std::string> PeriodWarning(std::int64_t draws);

// The progress line: "+", the histories done (I12), " particles of ", the
// history count (I12), "; Percent completed = ", the percentage (F7.1), " %".
void WriteProgressLine(Console& console, const RunProgress& progress);

}  // namespace doril
