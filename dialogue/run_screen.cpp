#include "dialogue/run_screen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/compute_run.h"
#include "run/run_engine.h"
#include "run/sequence_draws.h"
#include "skyshine/lbrf_tables.h"
#include "transport/random.h"

namespace doril {

void WriteProgressLine(Console& console, const RunProgress& progress) {
  // The cast comes first so that the division is done in floating point: 2500 of 10000 gives 25.0.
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

std::vector<std::string> PeriodWarning(std::int64_t draws) {
  return {
      "WARNING: this run draws about " + std::to_string(draws) + " random numbers, more than the",
      std::to_string(kMinimalStandardPeriod) +
          " after which the random sequence repeats: its later histories",
      "repeat earlier ones and its uncertainties come out too small. For a run",
      "this large use the parallel engine (doril run --threads)."};
}

void WriteRunHead(Console& console, std::optional<std::int64_t> draws) {
  std::vector<std::string> warning;
  // Without an estimate there is nothing to compare, so no warning appears.
  if (draws && ExceedsSingleSequencePeriod(*draws)) {
    warning = PeriodWarning(*draws);
  }
  // The warning and an empty line take the place of the last empty lines.
  const int emptyLines = 25 - (warning.empty() ? 0 : static_cast<int>(warning.size()) + 1);
  for (int i = 0; i < emptyLines; ++i) {
    WriteRecord(console, "");
  }
  if (!warning.empty()) {
    for (const std::string& line : warning) {
      WriteTextLine(console, line);
    }
    WriteRecord(console, "");
  }
  WriteTextLine(console, "TRACKING PARTICLES THROUGH THE SHIELDS . . . ");
  WriteTextLine(console, " ");
}

bool RunProblem(Console& console, const ProblemDescription& problem, bool fromFile,
                const RunSettings& settings, RunResults& results) {
  std::string refusal = RunRefusalReason(problem);
  if (refusal.empty() && fromFile) {
    refusal = ProblemFileRunRefusalReason(problem);
  }
  if (!refusal.empty()) {
    WriteTextLine(console, refusal);
    return false;
  }
  auto tables = std::make_unique<LbrfTables>();
  if (settings.loadResponseTables) {
    settings.loadResponseTables(*tables);
  } else {
    LoadLbrfTables(*tables);
  }
  // The run's start is made once: its response cache is what the refusal
  // checks, and its transport is what the draw estimate tracks.
  RunStart start = StartRunResponses(problem, *tables, settings);
  refusal = settings.response.table == nullptr
                ? ResponseRefusalReason(problem, *start.responses)
                : ResponseRefusalReason(problem, *tables, settings.response);
  if (!refusal.empty()) {
    WriteTextLine(console, refusal);
    return false;
  }
  start.setup = PrepareTransport(problem);
  const auto writeProgress = [&console](const RunProgress& progress) {
    WriteProgressLine(console, progress);
  };
  if (TrackedHistories(problem, settings) > kPilotHistories) {
    WriteRunHead(console, EstimateSingleSequenceDraws(problem, settings, start.setup));
    results = ComputeRun(problem, start, settings, writeProgress);
    return true;
  }
  // A run no longer than the estimate's pilot would be tracked twice: the
  // run counts its own draws instead, and the head and the progress lines it
  // holds back are written after it, as the estimate would have had them (no
  // count when the tracking stops with a FatalError).
  std::vector<RunProgress> reports;
  std::int64_t draws = 0;
  const auto writeHeld = [&](std::optional<std::int64_t> count) {
    WriteRunHead(console, count);
    for (const RunProgress& progress : reports) {
      WriteProgressLine(console, progress);
    }
  };
  try {
    results = ComputeRun(
        problem, start, settings,
        [&reports](const RunProgress& progress) { reports.push_back(progress); }, &draws);
  } catch (const FatalError&) {
    writeHeld(std::nullopt);
    throw;
  }
  writeHeld(draws);
  return true;
}

}  // namespace doril
