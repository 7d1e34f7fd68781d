// `doril run PROBLEM... [options]`: the problems computed without a dialogue,
// for real sources, in the units asked for, into a report, a CSV table and an
// SVG plot.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace doril {

// Runs the command on the words after "run", writing the report to `out` and
// progress and messages to `err`; returns the exit status: 0 on success, 1 on
// an error ("DORIL: <message>" naming the file or value), 2 on a usage error.
// `errIsTerminal` allows the progress line, which rewrites itself.
int RunCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
               bool errIsTerminal);

// The same on the standard streams, for main: argv[0] is "run".
int RunCommandFromMain(int argc, char** argv);

}  // namespace doril
