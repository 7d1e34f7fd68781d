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
#include "run/parallel_run.h"
#include "run/run_records.h"
#include "skyshine/lbrf_tables.h"
#include "skyshine/response_table.h"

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
  // The set's exact response table: evaluated (evaluateTable), or with
  // --response fit the measure of the fit's error; tableLoaded is false when
  // a fit's set has none.
  ResponseTable responseTable;
  bool tableLoaded = false;
  bool evaluateTable = true;
  int threads = 0;  // 0: the single-sequence engine
  std::uint64_t seed = 1;
  TransportGame game = TransportGame::kAnalog;  // kWeighted: --variance-reduction
  std::optional<int> histories;                 // --histories
  std::optional<double> targetError;            // --target-error, a fraction
  std::optional<double> maxTimeSeconds;         // --max-time
  std::string maxTimeText;                      // --max-time as given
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

// The runs of a problem at the distances beyond those a run holds: the
// same problem with further detector distances, one run per line.
struct DistanceGroup {
  ProblemDescription problem;
  std::vector<RunResults> runs;  // one per line
  RunResults combined;           // rad (or rem) per decay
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
  // --distances: every distance, ascending; the first kMaxDistances are the
  // problem's own, the rest those of furtherGroups, in order. Empty when the
  // problem keeps the distances it was read with.
  std::vector<double> distancesM;
  std::vector<DistanceGroup> furtherGroups;
};

// One row of the table: a distance and the results there, in the unit of the call.
struct ResultRow {
  double distanceM = 0.0;
  double airMassThickness = 0.0;  // g/cm2
  double value = 0.0;
  double standardError = 0.0;
  double relativeUncertainty = 0.0;  // a fraction; NaN when the value is 0
  // Of the response the run used, folded over its bins as the dose is, and
  // both together (in quadrature); NaN when not known (no table, no dose).
  double responseRelUncertainty = 0.0;
  double totalRelUncertainty = 0.0;
  DoseQuality quality = DoseQuality::kOk;
  std::vector<double> lineValues;  // each line's share, yield-weighted
};
// Every distance of the problem's rows: its distancesM, or its own.
std::vector<double> AllDistances(const ProblemResult& result);

// One row per distance, ascending, those of furtherGroups after the problem's own.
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

// The engine and game of the call, for the reports: "single random
// sequence, ..." or "parallel, 4 threads, seed 1, ...".
std::string EngineText(const RunSetup& setup);

// The shortest text that reads back as the same double.
std::string ExactText(double value);
// One number printed by a printf format of one conversion ("%.2E").
std::string Printed(const char* format, double value);
// A count with its noun, singular for one: "1 distance", "3 distances".
std::string CountText(std::size_t count, std::string_view noun);

// The report of the call up to the first problem, and of each problem: its
// description, then its table.
std::string ReportHead(const RunSetup& setup);
std::string ProblemReport(const ProblemResult& result, const RunSetup& setup);
std::string ProblemDescriptionText(const ProblemResult& result, const RunSetup& setup);
std::string DoseTable(const ProblemResult& result, const RunSetup& setup);
// One row of a dose table without the line columns (distance, air mass,
// value, +-% with the mark of poor statistics, resp% and total%), and the
// notes under a table of `rows`: the legend of the mark (when a row is poor)
// and what the uncertainties cover.
std::string DoseRowText(const ResultRow& row);
std::string TableNotes(const std::vector<ResultRow>& rows);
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

// The Response set lines of the reports: a note alone (path empty), or a
// file with its title line.
struct ResponseSetEntry {
  std::string note;
  std::string path;
  std::string title;
};
std::vector<ResponseSetEntry> ResponseSetEntries(const RunSetup& setup);

// What the +- of the tables covers, in one sentence.
extern const char* const kUncertaintyStatement;
// What the resp and total columns cover, in one sentence.
extern const char* const kResponseUncertaintyStatement;

// The text as XML (and HTML) character data: markup characters and quotes
// escaped, control bytes and bytes that are not UTF-8 shown as '?'.
std::string XmlText(std::string_view text);

// The number of characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view text);

// The lines of the CSV file and of the SVG plot.
std::vector<std::string> CsvLines(const std::vector<ProblemResult>& results, const RunSetup& setup);
std::vector<std::string> PlotLines(const std::vector<ProblemResult>& results,
                                   const RunSetup& setup);

// A plot of curves of the results against any x: one point per row, with
// its standard error.
struct PlotPoint {
  double x = 0.0;
  double value = 0.0;
  double standardError = 0.0;
};
struct PlotCurve {
  std::string name;  // its legend entry
  std::vector<PlotPoint> points;
};
struct PlotAxis {
  std::string name;      // in the title: "... against <name>"
  std::string label;     // under the axis, with the unit
  bool fromZero = true;  // the axis starts at 0 rather than below the smallest x
};
std::vector<std::string> CurvePlotLines(const std::vector<PlotCurve>& curves, const PlotAxis& axis,
                                        const std::string& subtitle, const RunSetup& setup);
// The plot's subtitle for the runs of `results`: source, activity, quantity
// and response set.
std::string PlotSubtitle(const std::vector<ProblemResult>& results, const RunSetup& setup);

}  // namespace doril
