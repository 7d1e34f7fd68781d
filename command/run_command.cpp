#include "command/run_command.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include "command/html_report.h"
#include "command/precision.h"
#include "command/run_options.h"
#include "command/run_outputs.h"
#include "command/run_results.h"
#include "command/sources.h"
#include "command/study.h"
#include "command/units.h"
#include "console/console.h"
#include "model/problem_files.h"
#include "run/compute_run.h"
#include "run/parallel_run.h"
#include "run/sequence_draws.h"
#include "run/source_lines.h"
#include "skyshine/lbrf_tables.h"
#include "skyshine/response_table.h"
#include "transport/random.h"

namespace doril {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStandardOutputFailed = "cannot write to standard output";

// Progress of the runs of a call on one line of the error output, rewritten
// in place.
struct ProgressLine {
  std::ostream* err = nullptr;  // null: no progress shown
  std::size_t shown = 0;        // characters of the line on the screen

  // The carriage return moves to the start of the line without erasing it, so a shorter text would
  // leave the tail of the longer one. After 20 characters, a text of 18 is followed by 2 blanks
  // and then written again, which puts the cursor back at its end.
  void Show(const std::string& text) {
    if (err == nullptr) {
      return;
    }
    *err << '\r' << text;
    if (text.size() < shown) {
      *err << std::string(shown - text.size(), ' ') << '\r' << text;
    }
    // No newline ends the text, so a buffered stream could hold it back until much later.
    err->flush();
    shown = text.size();
  }
  // Blanks the line and returns to column one, so that whatever is printed next starts on a clean
  // line. A second call does nothing, because shown is then 0.
  void Clear() {
    if (err != nullptr && shown > 0) {
      *err << '\r' << std::string(shown, ' ') << '\r';
      err->flush();
      shown = 0;
    }
  }
};

// A whole number, in exponent form too (1e5), that fits 32 bits.
std::int32_t WholeNumber(std::string_view option, const std::string& text) {
  std::int32_t value = 0;
  if (ParseIntegerField(text, value)) {
    return value;
  }
  double real = 0.0;
  const std::string quoted = std::string(option) + " " + Quoted(text, kMaxQuotedField);
  if (!ParseRealField(text, real) || real != std::floor(real)) {
    throw FatalError(quoted + " is not a whole number");
  }
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  constexpr double kSmallest = std::numeric_limits<std::int32_t>::min();
  if (real > kLargest || real < kSmallest) {
    throw FatalError(quoted + " is beyond the largest whole number allowed, " +
                     std::to_string(std::numeric_limits<std::int32_t>::max()));
  }
  return static_cast<std::int32_t>(real);
}

std::string LineText(double energy) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g MeV", energy);
  return text;
}

// The vertex file of a polygon problem: a relative name is looked for beside
// the problem file first, then in the current directory.
std::string VertexPath(const std::string& problemFile, const std::string& polygonFileName) {
  const fs::path name(polygonFileName);
  const fs::path folder = fs::path(problemFile).parent_path();
  // With no folder in the problem file's path, beside it and in the current directory are the same
  // place, so the name can go back unchanged.
  if (name.is_absolute() || folder.empty()) {
    return polygonFileName;
  }
  // The error_code form of exists does not throw: a path that cannot be examined counts as absent
  // and the plain name is used.
  std::error_code error;
  const fs::path beside = folder / name;
  if (fs::exists(beside, error)) {
    return beside.string();
  }
  return polygonFileName;
}

// The response set for the quantity and options, found but not read yet.
LbrfFiles ChooseResponseSet(const RunOptions& options, Quantity quantity, std::string& text,
                            std::string& name) {
  if (!options.dataFolder.empty()) {
    text = "from the folder " + options.dataFolder + " (--data), taken to give " +
           (quantity == Quantity::AmbientDose ? "H*(10) in rem" : "air dose in rad") +
           " per photon";
    name = "folder " + options.dataFolder;
    return LbrfFilesInFolder(options.dataFolder);
  }
  if (quantity == Quantity::AmbientDose) {
    const std::string set =
        options.ground ? "ambient-dose-equivalent-over-ground" : "ambient-dose-equivalent";
    text = set + " (H*(10) in rem per photon, " +
           (options.ground ? "air over ground)" : "infinite air)");
    name = set;
    return FindLbrfSet(set);
  }
  if (options.ground) {
    text = "over-ground (air dose in rad per photon, air over ground)";
    name = "over-ground";
    return FindLbrfSet("over-ground");
  }
  text = "the default set (air dose in rad per photon, infinite air)";
  name = "default";
  return LbrfFiles{FindLbrfFile(kLowEnergyFileName), FindLbrfFile(kHighEnergyFileName), {}, {}};
}

// Hands the report on; a standard output that fails (a full disk) stops the
// call before more runs, and before any output file is replaced.
void FlushReport(std::ostream& out) {
  out.flush();
  if (!out) {
    throw FatalError(kStandardOutputFailed);
  }
}

// Past its period the single sequence repeats itself: the later histories
// repeat earlier ones and the uncertainties come out too small.
void WarnBeyondPeriod(const ProblemDescription& problem, const RunSettings& settings,
                      const RunSetup& setup, std::ostream& err, const std::string& label) {
  // A positive thread count selects the parallel engine, which does not draw from the single
  // sequence.
  if (setup.threads > 0) {
    return;
  }
  const std::optional<std::int64_t> draws = EstimateSingleSequenceDraws(problem, settings);
  // Without an estimate there is nothing to compare, and no warning is given.
  if (draws && ExceedsSingleSequencePeriod(*draws)) {
    err << "DORIL: warning: " << label << "the run draws about " << *draws
        << " random numbers, more than the " << kMinimalStandardPeriod
        << " after which the single random sequence repeats; use --threads for a run this "
           "large\n";
  }
}

// The over-ground sets hold for photons that leave 2 m above the ground
// seen by detectors 1 m above it: detectors 1 m below the point the
// responses start from. Other heights are another geometry; say so.
void WarnGroundGeometry(const ProblemDescription& problem, bool ground, std::ostream& err,
                        const std::string& fileName) {
  constexpr double kGroundSetDetectorDropM = 1.0;
  // Positive when the detectors lie below the top: a height of -1.00 m gives a drop of 1.00 m, and
  // a height of 0.50 m is reported as 0.50 m above.
  const double dropM = -EscapePlaneHeightM(problem);
  // The tolerance is half the last digit printed below, so a drop of 1.004 m, which would print as
  // 1.00, passes in silence while 1.01 m is reported.
  if (!ground || std::abs(dropM - kGroundSetDetectorDropM) <= 0.005) {
    return;
  }
  char where[64];
  std::snprintf(where, sizeof where, "%.2f m %s", std::abs(dropM), dropM >= 0 ? "below" : "above");
  err << "DORIL: warning: " << fileName << ": the detectors are " << where
      << " the top of the shield (the collimation's top without a shield); the over-ground "
         "response set holds for detectors 1 m below it, photons leaving 2 m above the ground\n";
}

// The response the runs of the call evaluate.
ResponseChoice ChoiceOf(const RunSetup& setup) {
  return {setup.tableLoaded ? &setup.responseTable : nullptr, setup.evaluateTable};
}

// The set's exact response table, beside its LOWGAM.DAT: required when it is
// to be evaluated; with --response fit read when there, for the fit's error.
void LoadResponseTable(RunSetup& setup) {
  const std::string path =
      (fs::path(FolderOf(setup.responseFiles.lowEnergyPath)) / kResponseTableFileName).string();
  std::error_code error;
  if (!fs::exists(path, error)) {
    if (setup.evaluateTable) {
      throw FatalError("response table " + path +
                       " not found: the response set has no exact table beside its " +
                       kLowEnergyFileName + " (--response fit evaluates its fit files alone)");
    }
    return;
  }
  ReadResponseTable(setup.responseTable, path);
  setup.tableLoaded = true;
}

RunResults ComputeLine(const ProblemDescription& problem, const LbrfTables& tables,
                       const RunSettings& settings, const RunSetup& setup,
                       const RunProgressCallback& progress) {
  if (setup.threads > 0) {
    return ComputeRunParallel(problem, tables, settings,
                              ParallelSettings{setup.threads, setup.seed, setup.game}, progress);
  }
  return ComputeRun(problem, tables, settings, progress);
}

// What the runs of a call share.
struct Computation {
  const LbrfTables& tables;
  const RunSetup& setup;
  ProgressLine& progressLine;
  std::ostream& err;
};

// Refuses, before any run, a problem that a run of one of its distance groups
// would refuse; `what` names it.
void CheckRunnable(const ProblemResult& result, const std::string& what) {
  for (const ProblemDescription& group : DistanceGroupProblems(result)) {
    std::string refusal = RunRefusalReason(group);
    if (refusal.empty()) {
      refusal = ProblemFileRunRefusalReason(group);
    }
    if (!refusal.empty()) {
      throw FatalError(what + ": " + refusal);
    }
  }
}

// Refuses, before any run, a problem to which the response tables give no
// finite dose at some distance, line energy, scattered energy or angle.
void CheckResponses(const ProblemResult& result, const LbrfTables& tables, const RunSetup& setup,
                    const std::string& what) {
  for (const ProblemDescription& group : DistanceGroupProblems(result)) {
    for (const SourceLine& line : result.lines) {
      const std::string refusal =
          ResponseRefusalReason(GroupProblemAtEnergy(group, line.energy), tables, ChoiceOf(setup));
      if (!refusal.empty()) {
        throw FatalError(what +
                         (result.lines.size() > 1 ? ", line of " + LineText(line.energy) : "") +
                         ": " + refusal);
      }
    }
  }
}

// Thrown from the progress of a round that has run out of time: the round
// is dropped and the last whole round stands.
struct RoundOutOfTime {};

using Clock = std::chrono::steady_clock;

// Refuses the results of a run that are infinite (a response set whose
// coefficients, or a spectrum whose photons per decay, are beyond any physical
// value): no report, table or plot shows them, and the outputs are not written.
void CheckFiniteResults(const ProblemResult& result, const std::string& what,
                        const RunSetup& setup) {
  for (const ResultRow& row : ResultRows(result, setup)) {
    bool finite = std::isfinite(row.value) && std::isfinite(row.standardError) &&
                  std::isfinite(row.airMassThickness);
    for (const double lineValue : row.lineValues) {
      finite = finite && std::isfinite(lineValue);
    }
    if (!finite) {
      throw FatalError(what + ": the result at " + ExactText(row.distanceM) +
                       " m is beyond the range of numbers; the response set's coefficients, the "
                       "source's photons per decay, the activity or the air density are beyond "
                       "any physical value");
    }
  }
}

// Runs every line of the problem with `histories` histories each, for each
// group of its distances (the same random sequence for each group, so a
// distance's dose does not depend on the others), and combines them into
// `result`, which is changed only when all its lines have run. With a
// deadline the runs stop at it (RoundOutOfTime). `labelHead` names the
// problem in the progress line.
void RunRound(ProblemResult& result, int histories, const std::string& labelHead,
              const Computation& computation, const std::optional<Clock::time_point>& deadline) {
  ProgressLine& progressLine = computation.progressLine;
  std::vector<ProblemDescription> groups = DistanceGroupProblems(result);
  std::vector<DistanceGroup> done;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups[g].historyCount = histories;
    DistanceGroup group{groups[g], {}, {}};
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
      const SourceLine& line = result.lines[i];
      const ProblemDescription problem = GroupProblemAtEnergy(group.problem, line.energy);
      RunSettings settings;
      settings.response = ChoiceOf(computation.setup);
      settings.progressInterval =
          progressLine.err != nullptr || deadline ? std::max(100, problem.historyCount / 500) : 0;
      std::string label = labelHead;
      if (groups.size() > 1) {
        label += ", distances " + std::to_string(g * kMaxDistances + 1) + " to " +
                 std::to_string(g * kMaxDistances + DistanceCount(problem));
      }
      label += ", line " + std::to_string(i + 1) + " of " + std::to_string(result.lines.size()) +
               " (" + std::to_string(line.energy) + " MeV): ";
      WarnBeyondPeriod(problem, settings, computation.setup, computation.err, label);
      progressLine.Show(label + "0.0 %");
      group.runs.push_back(ComputeLine(problem, computation.tables, settings, computation.setup,
                                       [&](const RunProgress& progress) {
                                         if (deadline && Clock::now() >= *deadline) {
                                           throw RoundOutOfTime{};
                                         }
                                         char percent[32];
                                         std::snprintf(percent, sizeof percent, "%.1f %%",
                                                       100.0 * progress.historiesDone /
                                                           progress.historyCount);
                                         progressLine.Show(label + percent);
                                       }));
    }
    group.combined = CombineLineRuns(group.problem, result.lines, group.runs);
    done.push_back(std::move(group));
  }
  result.problem = done.front().problem;
  result.runs = std::move(done.front().runs);
  result.combined = done.front().combined;
  result.furtherGroups.assign(std::make_move_iterator(done.begin() + 1),
                              std::make_move_iterator(done.end()));
}

// The largest relative error over every distance group of the problem.
WorstError FindWorstErrorOfGroups(const ProblemResult& result) {
  WorstError worst = FindWorstError(result.problem, result.combined);
  int before = DistanceCount(result.problem);
  for (const DistanceGroup& group : result.furtherGroups) {
    WorstError inGroup = FindWorstError(group.problem, group.combined);
    if (inGroup.relativeError > worst.relativeError) {
      worst = inGroup;
      worst.distanceIndex += before;
    }
    before += DistanceCount(group.problem);
  }
  return worst;
}

// Runs the problem: one round of its histories, or with a target error or a
// time limit, rounds of growing counts until the target is met, the time is
// up or the count reaches its bound. Each round is a whole run of its count,
// so the results are exactly those of --histories with the last count.
void RunProblem(ProblemResult& result, const std::string& labelHead,
                const Computation& computation) {
  const RunSetup& setup = computation.setup;
  const bool rounds = setup.targetError || setup.maxTimeSeconds;
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (setup.maxTimeSeconds) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(*setup.maxTimeSeconds));
  }
  if (!rounds) {
    RunRound(result, result.problem.historyCount, labelHead, computation, {});
    CheckFiniteResults(result, labelHead, setup);
    return;
  }
  PrecisionOutcome precision;
  if (setup.threads == 0) {
    for (const SourceLine& line : result.lines) {
      precision.bound = std::min(
          precision.bound,
          SingleSequenceHistoryBound(ProblemAtEnergy(result.problem, line.energy), RunSettings{}));
    }
  }
  const double target = setup.targetError.value_or(0.0);
  int histories = result.problem.historyCount;
  for (;;) {
    const std::string roundText = ", round " + std::to_string(precision.rounds.size() + 1) + " (" +
                                  std::to_string(histories) + " histories)";
    const Clock::time_point roundStart = Clock::now();
    try {
      // The first round always runs whole, so that there is a result.
      RunRound(result, histories, labelHead + roundText, computation,
               precision.rounds.empty() ? std::nullopt : deadline);
    } catch (const RoundOutOfTime&) {
      precision.stop = RoundStop::kTimeLimit;
      break;
    }
    const double roundSeconds = std::chrono::duration<double>(Clock::now() - roundStart).count();
    precision.rounds.push_back(histories);
    precision.worst = FindWorstErrorOfGroups(result);
    if (precision.worst.relativeError <= target) {
      precision.stop = RoundStop::kReached;
      break;
    }
    std::optional<int> next =
        NextRoundHistories(histories, precision.worst.relativeError, target, precision.bound);
    if (!next) {
      precision.stop = RoundStop::kHistoryBound;
      break;
    }
    if (deadline) {
      const double remaining = std::chrono::duration<double>(*deadline - Clock::now()).count();
      next = FitRoundToTime(*next, histories, roundSeconds, remaining);
      if (!next) {
        precision.stop = RoundStop::kTimeLimit;
        break;
      }
    }
    histories = *next;
  }
  result.precision = precision;
  CheckFiniteResults(result, labelHead, setup);
}

// The lines of the error output after a problem's runs: what a precision run
// reached, and a warning of poor statistics; `name` names the run.
void ReportRunQuality(const ProblemResult& result, const std::string& name, const RunSetup& setup,
                      std::ostream& err) {
  ProblemResult named = result;
  named.fileName = name;
  if (result.precision) {
    err << "DORIL: " << PrecisionMessage(named, setup) << '\n';
  }
  const std::string quality = QualityWarning(named, setup);
  if (!quality.empty()) {
    err << "DORIL: " << quality << '\n';
  }
}

// "--vary half-angle 30 degrees": one run of a study, in a message.
std::string VaryText(const Study& study, double value) {
  return "--vary " + std::string(InfoOf(study.parameter).name) + " " + StudyValueText(value) + " " +
         std::string(InfoOf(study.parameter).unit);
}

// The runs of a study: the problem at each value, checked before any runs.
std::vector<ProblemResult> StudyRuns(const Study& study, const ProblemResult& base,
                                     const RunSetup& setup) {
  std::vector<ProblemResult> runs;
  for (const double value : study.values) {
    ProblemResult run = base;
    run.problem = ProblemWithValue(base.problem, study.parameter, value, setup.ownEnergy);
    if (setup.ownEnergy) {
      run.lines = {{run.problem.sourceEnergy, 1.0}};
    }
    CheckRunnable(run, VaryText(study, value));
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string StudyLabel(const Study& study, const ProblemResult& run, double value) {
  const StudyParameterInfo& info = InfoOf(study.parameter);
  return run.fileName + ", " + std::string(info.title) + " " + StudyValueText(value) + " " +
         std::string(info.unit);
}

// The distance of the run nearest `atM`.
double NearestDistance(const ProblemResult& run, double atM) {
  double nearest = 0.0;
  for (const double distance : AllDistances(run)) {
    if (nearest == 0.0 || std::abs(distance - atM) < std::abs(nearest - atM)) {
      nearest = distance;
    }
  }
  return nearest;
}

// The dose at `atM` (one of the run's distances, within 5 mm) of each run.
StudyPoint PointAt(const ProblemResult& run, double value, double atM, const RunSetup& setup) {
  const std::vector<ResultRow> rows = ResultRows(run, setup);
  const ResultRow* nearest = &rows.front();
  for (const ResultRow& row : rows) {
    if (std::abs(row.distanceM - atM) < std::abs(nearest->distanceM - atM)) {
      nearest = &row;
    }
  }
  return StudyPoint{value, nearest->value, nearest->relativeUncertainty};
}

// A study: the report of the problem, one run per value, the table, and
// with a limit the search for the value that meets it.
void RunStudy(const RunOptions& options, const Study& study, const ProblemResult& base,
              std::vector<ProblemResult>& runs, const std::optional<DoseLimit>& limit, double atM,
              const Computation& computation, std::ostream& out) {
  const RunSetup& setup = computation.setup;
  out << ProblemDescriptionText(base, setup) << StudyDescription(study, base.problem);
  FlushReport(out);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string label = StudyLabel(study, runs[i], study.values[i]);
    WarnGroundGeometry(runs[i].problem, options.ground, computation.err, label);
    RunProblem(runs[i], label, computation);
    computation.progressLine.Clear();
    ReportRunQuality(runs[i], label, setup, computation.err);
  }
  out << StudyTable(study, runs, setup);
  FlushReport(out);
  if (!limit) {
    return;
  }
  std::vector<StudyPoint> points;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    points.push_back(PointAt(runs[i], study.values[i], atM, setup));
  }
  // A refinement needs the one distance only: its dose there is the same
  // whatever the other distances.
  ProblemResult single = base;
  single.distancesM = {NearestDistance(base, atM)};
  const LimitSolution solution = SolveLimit(points, limit->value, [&](double value) {
    ProblemResult run = single;
    run.problem = ProblemWithValue(base.problem, study.parameter, value, setup.ownEnergy);
    if (setup.ownEnergy) {
      run.lines = {{run.problem.sourceEnergy, 1.0}};
    }
    CheckRunnable(run, "the limit search at " + StudyValueText(value));
    CheckResponses(run, computation.tables, setup, "the limit search at " + StudyValueText(value));
    RunProblem(run, StudyLabel(study, run, value) + ", limit search", computation);
    computation.progressLine.Clear();
    return PointAt(run, value, atM, setup);
  });
  out << LimitReport(study, solution, points, *limit, atM, setup);
}

int Run(const RunOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  RunSetup setup;
  setup.title = options.title;
  setup.quantity = QuantityFromName(options.quantity.empty() ? "air-dose" : options.quantity);
  if (!options.activity.empty()) {
    setup.activity = ParseActivity(options.activity);
  }
  setup.unit = ChooseDoseUnit(setup.quantity, options.units, setup.activity.has_value());
  if (!options.histories.empty()) {
    setup.histories = WholeNumber("--histories", options.histories);
    if (*setup.histories < kBatchCount) {
      throw FatalError("--histories " + options.histories + ": a run needs at least " +
                       std::to_string(kBatchCount) + " histories, one for each batch");
    }
  }
  if (!options.threads.empty()) {
    setup.threads = WholeNumber("--threads", options.threads);
    if (setup.threads < 1 || setup.threads > kMaxParallelThreads) {
      throw FatalError("--threads " + options.threads + " is outside 1 to " +
                       std::to_string(kMaxParallelThreads));
    }
  }
  if (options.varianceReduction) {
    setup.game = TransportGame::kWeighted;
    setup.threads = std::max(setup.threads, 1);  // the parallel engine's streams
  }
  if (!options.seed.empty()) {
    const std::string& text = options.seed;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), setup.seed);
    if (error != std::errc() || end != text.data() + text.size()) {
      throw FatalError("--seed " + Quoted(text, kMaxQuotedField) +
                       " is not a whole number from 0 to 18446744073709551615");
    }
  }

  if (!options.targetError.empty()) {
    setup.targetError = ParseTargetError(options.targetError);
  }
  if (!options.maxTime.empty()) {
    setup.maxTimeSeconds = ParseDuration(options.maxTime);
    setup.maxTimeText = options.maxTime;
  }

  std::vector<double> distancesM;
  if (!options.distances.empty()) {
    distancesM = ParseDistances(options.distances);
  }
  std::optional<Study> study;
  if (!options.vary.empty()) {
    study = ParseStudy(options.vary);
  }
  std::optional<DoseLimit> limit;
  double atM = 0.0;
  if (!options.limit.empty()) {
    limit = ParseDoseLimit(options.limit, setup);
    atM = ParseAtDistance(options.at);
  }

  std::vector<std::string> inputs = options.problemFiles;
  if (!options.nuclide.empty()) {
    const std::vector<Nuclide> nuclides = BuiltInNuclides();
    const Nuclide& nuclide = FindNuclide(nuclides, options.nuclide);
    setup.ownEnergy = false;
    setup.lines = PlanLines(nuclide.lines);
    setup.sourceName = nuclide.name;
    setup.sourceText = nuclide.name + ", half-life " + nuclide.halfLife + " " +
                       nuclide.halfLifeUnit + ", lines of the built-in table (" + nuclide.sourceId +
                       ")";
  } else if (!options.spectrumFile.empty()) {
    setup.ownEnergy = false;
    setup.lines = PlanLines(ReadSpectrumFile(options.spectrumFile));
    setup.sourceName = "spectrum " + fs::path(options.spectrumFile).filename().string();
    setup.sourceText = "lines of the spectrum file " + options.spectrumFile;
    inputs.push_back(options.spectrumFile);
  } else {
    setup.sourceText = "each problem's own energy, one photon per source particle";
  }
  if (!setup.ownEnergy && setup.lines.used.empty()) {
    throw FatalError("the source has no line of 0.02 MeV or more with photons to run");
  }

  // Every problem is read before anything runs, so that a faulty file stops
  // the call at once rather than after the runs before it.
  std::vector<ProblemResult> results;
  for (const std::string& fileName : options.problemFiles) {
    ProblemResult result;
    result.fileName = fileName;
    result.label = options.labels.empty()
                       ? DefaultLabel(fileName, options.title, options.problemFiles.size())
                       : options.labels[results.size()];
    ReadProblemFile(result.problem, fileName, [&](const std::string& polygonFileName) {
      result.vertexPath = VertexPath(fileName, polygonFileName);
      return result.vertexPath;
    });
    if (!result.vertexPath.empty()) {
      inputs.push_back(result.vertexPath);
    }
    if (setup.histories) {
      result.problem.historyCount = *setup.histories;
    }
    result.distancesM = distancesM;
    if (limit) {
      std::vector<double> withAt = DistancesWithAt(result, atM);
      if (!withAt.empty()) {
        result.distancesM = std::move(withAt);
      }
    }
    CheckRunnable(result, "problem file " + Quoted(fileName));
    result.lines = setup.ownEnergy ? std::vector<SourceLine>{{result.problem.sourceEnergy, 1.0}}
                                   : setup.lines.used;
    results.push_back(std::move(result));
  }
  std::vector<ProblemResult> studyRuns;
  if (study) {
    studyRuns = StudyRuns(*study, results.front(), setup);
  }

  auto tables = std::make_unique<LbrfTables>();
  setup.responseFiles =
      ChooseResponseSet(options, setup.quantity, setup.responseSetText, setup.responseSetName);
  LoadLbrfTables(*tables, setup.responseFiles);
  setup.evaluateTable = options.response != "fit";
  LoadResponseTable(setup);
  inputs.push_back(setup.responseFiles.lowEnergyPath);
  inputs.push_back(setup.responseFiles.highEnergyPath);
  if (setup.tableLoaded) {
    inputs.push_back(setup.responseTable.path);
  }
  for (const ProblemResult& result : results) {
    CheckResponses(result, *tables, setup, "problem file " + Quoted(result.fileName));
  }
  for (std::size_t i = 0; i < studyRuns.size(); ++i) {
    CheckResponses(studyRuns[i], *tables, setup, VaryText(*study, study->values[i]));
  }
  RunOutputs outputs;
  OpenRunOutputs(outputs, RunOutputNames(options), inputs);

  out << ReportHead(setup);
  FlushReport(out);
  ProgressLine progressLine;
  if (errIsTerminal && !options.quiet) {
    progressLine.err = &err;
  }
  const Computation computation{*tables, setup, progressLine, err};
  try {
    if (study) {
      RunStudy(options, *study, results.front(), studyRuns, limit, atM, computation, out);
    } else {
      for (ProblemResult& result : results) {
        WarnGroundGeometry(result.problem, options.ground, err, result.fileName);
        RunProblem(result, result.fileName, computation);
        progressLine.Clear();
        out << ProblemReport(result, setup);
        FlushReport(out);
        ReportRunQuality(result, result.fileName, setup, err);
      }
      out << SummaryTable(results, setup);
    }
  } catch (...) {
    progressLine.Clear();
    throw;
  }
  // The report is out before an output written to standard output follows it.
  FlushReport(out);
  if (RunOutput* csv = FindRunOutput(outputs, "--csv")) {
    WriteRunOutput(*csv,
                   study ? StudyCsvLines(*study, studyRuns, setup) : CsvLines(results, setup));
  }
  if (RunOutput* plot = FindRunOutput(outputs, "--plot")) {
    WriteRunOutput(*plot,
                   study ? StudyPlotLines(*study, studyRuns, setup) : PlotLines(results, setup));
  }
  if (RunOutput* html = FindRunOutput(outputs, "--html")) {
    WriteRunOutput(*html, HtmlReportLines(results, setup, ReportDate()));
  }
  CommitRunOutputs(outputs);
  return 0;
}

// Builds the whole listing as text without running anything: the lines of one nuclide if --source
// names it, otherwise one summary row per nuclide.
std::string ListSources(const RunOptions& options) {
  const std::vector<Nuclide> nuclides = BuiltInNuclides();
  char row[160];
  std::string text;
  if (!options.nuclide.empty()) {
    const Nuclide& nuclide = FindNuclide(nuclides, options.nuclide);
    text = nuclide.name + ", half-life " + nuclide.halfLife + " " + nuclide.halfLifeUnit + " (" +
           nuclide.sourceId + "): energy (MeV), photons per decay\n";
    for (const SourceLine& line : nuclide.lines) {
      std::snprintf(row, sizeof row, "%12.7g %12.6g\n", line.energy, line.yield);
      text += row;
    }
    return text;
  }
  text =
      "The nuclides of the built-in table (gamma and annihilation lines of at least\n"
      "0.001 photons per decay and 0.02 MeV; X-rays not listed; see data/nuclide-lines.md):\n\n"
      "nuclide      half-life   lines  photons/decay  MeV/decay  lines from\n";
  for (const Nuclide& nuclide : nuclides) {
    double photons = 0.0;
    double energy = 0.0;
    for (const SourceLine& line : nuclide.lines) {
      photons += line.yield;
      // Energies are weighted by yield: 1.0 photon at 1 MeV and 0.5 at 2 MeV add up to 1.5 photons
      // and 2.0 MeV per decay.
      energy += line.yield * line.energy;
    }
    const std::string halfLife = nuclide.halfLife + " " + nuclide.halfLifeUnit;
    std::snprintf(row, sizeof row, "%-11s %11s %7zu %14.4f %10.4f  %s\n", nuclide.name.c_str(),
                  halfLife.c_str(), nuclide.lines.size(), photons, energy,
                  nuclide.sourceId.c_str());
    text += row;
  }
  text +=
      "\nRa-226_eq is Ra-226 with its short-lived progeny in equilibrium, per Ra-226 decay;\n"
      "Cs-137 includes Ba-137m. doril run --list-sources --source NUCLIDE lists the lines.\n";
  return text;
}

}  // namespace

int RunCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
               bool errIsTerminal) {
  const ParsedRunOptions parsed = ParseRunOptions(words);
  if (!parsed.usageError.empty()) {
    err << "DORIL: " << parsed.usageError << "\n\n" << RunUsage();
    return 2;
  }
  const RunOptions& options = parsed.options;
  const std::string sameOutputs = SameOutputRefusal(RunOutputNames(options));
  if (!sameOutputs.empty()) {
    err << "DORIL: " << sameOutputs << "\n\n" << RunUsage();
    return 2;
  }
  try {
    int status = 0;
    if (options.help) {
      out << RunUsage();
    } else if (options.listSources) {
      out << ListSources(options);
    } else {
      status = Run(options, out, err, errIsTerminal);
    }
    out.flush();
    if (!out) {
      err << "DORIL: " << kStandardOutputFailed << "\n";
      return 1;
    }
    return status;
  } catch (const FatalError& error) {
    out.flush();
    err << "DORIL: " << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    out.flush();
    err << "DORIL: " << error.what() << '\n';
    return 1;
  }
}

// Copies the arguments after argv[0] and shows progress only when the error output is a terminal,
// which keeps carriage returns out of redirected logs.
int RunCommandFromMain(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    words.emplace_back(argv[i]);
  }
  return RunCommand(words, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

}  // namespace doril
