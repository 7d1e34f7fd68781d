// The output files of one `doril run` call (--csv, --plot, --html), opened
// before the first run and written together after the last.
//
// Every output is opened before any work: its temporary file is created
// beside the target (or the device, FIFO or descriptor it names is opened),
// so that every refusal that depends on the target (a bad name, a folder
// that does not exist or cannot be written, a directory, a FIFO nobody
// reads, a file the call reads, two outputs naming one file) comes before
// the runs. Once the results are known each output is written, and all of
// them replace their targets together, one call after another.
//
// A new output joins in two places, as --html does: a row {option, name} in
// RunOutputNames (run_outputs.cpp), which gives it every check above, and,
// after the runs and before CommitRunOutputs,
//   if (RunOutput* html = FindRunOutput(outputs, "--html")) {
//     WriteRunOutput(*html, HtmlReportLines(results, setup, ReportDate()));
//   }
// Its lines are written as records ending in CR LF.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/run_options.h"
#include "console/console.h"

namespace doril {

// An output as the command line names it.
struct RunOutputName {
  std::string option;  // "--csv"
  std::string name;    // the file name given
};

// The outputs of the options given, in the order they are written.
std::vector<RunOutputName> RunOutputNames(const RunOptions& options);

// A usage error when two outputs name the same file (the same name in the
// same folder, the folders' links resolved: `out.csv` and `./out.csv`);
// "" when they do not.
std::string SameOutputRefusal(const std::vector<RunOutputName>& names);

struct RunOutput {
  std::string option;
  OutputTextFile file;
};
struct RunOutputs {
  std::vector<std::unique_ptr<RunOutput>> files;
};

// Opens every output; refuses (FatalError naming the option and the file)
// one that cannot be written or that is one of `inputs`, the files the call
// reads. On a refusal the outputs opened so far are abandoned.
void OpenRunOutputs(RunOutputs& outputs, const std::vector<RunOutputName>& names,
                    const std::vector<std::string>& inputs);

// The open output of `option`, or null when the call has none.
RunOutput* FindRunOutput(RunOutputs& outputs, std::string_view option);

// Hands the lines to the output's temporary file (or device).
void WriteRunOutput(RunOutput& output, const std::vector<std::string>& lines);

// Writes out, syncs and closes every output, then replaces the targets: a
// failure while writing replaces none of them (FatalError names the file);
// only a rename failing after another succeeded leaves the first one done,
// and is reported. The renames are done under an exclusive advisory lock of
// each folder involved, so that calls writing the same files replace them
// one call after another.
void CommitRunOutputs(RunOutputs& outputs);

}  // namespace doril
