#include "dialogue/run_screen.h"

#include <memory>
#include <string>

#include "run/compute_run.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

void WriteProgressLine(Console& console, const RunProgress& progress) {
  const double percent =
      static_cast<double>(progress.historiesDone) * 100.0 / progress.historyCount;
  std::string record = "+";
  record += FormatInteger(progress.historiesDone, 12);
  record += " particles of ";
  record += FormatInteger(progress.historyCount, 12);
  record += "; Percent completed = ";
  record += FormatFixed(percent, 7, 1);
  record += " %";
  WriteRecord(console, record);
}

bool RunProblem(Console& console, const ProblemDescription& problem, const RunSettings& settings,
                RunResults& results) {
  const std::string refusal = RunRefusalReason(problem);
  if (!refusal.empty()) {
    WriteTextLine(console, refusal);
    return false;
  }
  auto tables = std::make_unique<LbrfTables>();
  LoadLbrfTables(*tables);

  for (int i = 0; i < 25; ++i) {
    WriteRecord(console, "");
  }
  WriteTextLine(console, "TRACKING PARTICLES THROUGH THE SHIELDS . . . ");
  WriteTextLine(console, " ");
  results = ComputeRun(problem, *tables, settings, [&console](const RunProgress& progress) {
    WriteProgressLine(console, progress);
  });
  return true;
}

}  // namespace doril
