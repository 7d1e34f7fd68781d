// The results report: an echo of the problem and the table of skyshine doses,
// written to the screen or into an open text file.
#pragma once

#include "console/console.h"
#include "model/problem_description.h"
#include "run/dose_statistics.h"
#include "run/run_records.h"

namespace doril {

// file == nullptr: the report goes to the screen, preceded by 21 empty records
// and with a wait for Enter before the dose table. Otherwise it goes into that
// open file, which the caller closes.
void WriteResultsReport(Console& console, OutputTextFile* file, const ProblemDescription& problem,
                        const RunResults& results);

}  // namespace doril
