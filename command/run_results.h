// What `doril run` computed, and the tables, report and plot made of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/precision.h"
#include "command/sources.h"
#include "command/units.h"
#include "model/problem_description.h"
#include "run/dose_statistics.h"
#include "run/run_records.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

// What every problem of one call shares.
struct RunSetup {
  std::string title;       // --title; empty when not given
  std::string sourceText;  // how the source was given, for the report
  std::string sourceName;  // the nuclide or spectrum file, short, for the plot; "" for own energy
  bool ownEnergy = true;   // no --source or --spectrum: each problem's own energy
  LinePlan lines;          // the lines of --source or --spectrum
  std::optional<Activity> activity;
  Quantity quantity = Quantity::AirDose;
  DoseUnit unit;
  std::string responseSetText;  // which set, for the report
  std::string responseSetName;  // which set, in a few words, for the plot
  LbrfFiles responseFiles;
  int threads = 0;  // 0: the single-sequence engine
  std::uint64_t seed = 1;
  std::optional<int> histories;          // --histories
  std::optional<double> targetError;     // --target-error, a fraction
  std::optional<double> maxTimeSeconds;  // --max-time
  std::string maxTimeText;               // --max-time as given
};

// How a run to a target error or a time limit went: the history count of
// each round (the last is the one reported), why it stopped, and the largest
// relative error of the last round.
struct PrecisionOutcome {
  std::vector<int> rounds;
  RoundStop stop = RoundStop::kReached;
  int bound = kMaxRoundHistories;  // the history bound of the rounds
  WorstError worst;
};

// One problem of the call, with a run per line.
struct ProblemResult {
  std::string fileName;    // as given
  std::string label;       // its legend entry
  std::string vertexPath;  // the vertex file read, for a polygon
  ProblemDescription problem;
  std::vector<SourceLine> lines;              // the lines run
  std::vector<RunResults> runs;               // one per line
  RunResults combined;                        // rad (or rem) per decay
  std::optional<PrecisionOutcome> precision;  // with --target-error or --max-time
};

// One row of the table: a distance and the results there, in the unit of the call.
struct ResultRow {
  double distanceM = 0.0;
  double airMassThickness = 0.0;  // g/cm2
  double value = 0.0;
  double standardError = 0.0;
  double relativeUncertainty = 0.0;  // a fraction; NaN when the value is 0
  DoseQuality quality = DoseQuality::kOk;
  std::vector<double> lineValues;  // each line's share, yield-weighted
};
std::vector<ResultRow> ResultRows(const ProblemResult& result, const RunSetup& setup);

// The unit as the tables name it: "uGy/h", "Gy/decay" or, for the problem's
// own energy, "Gy/photon".
std::string UnitLabel(const RunSetup& setup);

// What a precision run reached, as one line for the error output: "p.inp:
// target error 3.00 % reached with ..."; with a "warning: " in front when
// the target was not reached.
std::string PrecisionMessage(const ProblemResult& result, const RunSetup& setup);

// The line for the error output when some distance of the problem has poor
// statistics or no dose (a suggestion of what to do), or "".
std::string QualityWarning(const ProblemResult& result, const RunSetup& setup);

// The report of the call up to the first problem, and of each problem.
std::string ReportHead(const RunSetup& setup);
std::string ProblemReport(const ProblemResult& result, const RunSetup& setup);
// With several problems at the same distances: one table of them all; "" otherwise.
std::string SummaryTable(const std::vector<ProblemResult>& results, const RunSetup& setup);

// The legend entry of a problem when no --label gives one: the title for a
// single problem, else the file name without folder and extension.
std::string DefaultLabel(const std::string& fileName, const std::string& title,
                         std::size_t problemCount);

// The statistical quality of a distance in words: "ok", "poor" or "no photon
// escaped"; the legend line of the poor mark; and, for a precision run, its
// account (empty otherwise). The report's own texts, for the HTML report.
std::string QualityText(DoseQuality quality);
std::string PoorStatisticsLegend();
std::string PrecisionSummary(const ProblemResult& result, const RunSetup& setup);

// What the +- of the tables covers, in one sentence.
extern const char* const kUncertaintyStatement;

// The text as XML (and HTML) character data: markup characters and quotes
// escaped, control bytes and bytes that are not UTF-8 shown as '?'.
std::string XmlText(std::string_view text);

// The number of characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view text);

// The lines of the CSV file and of the SVG plot.
std::vector<std::string> CsvLines(const std::vector<ProblemResult>& results, const RunSetup& setup);
std::vector<std::string> PlotLines(const std::vector<ProblemResult>& results,
                                   const RunSetup& setup);

}  // namespace doril
