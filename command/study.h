// Design studies of `doril run`: one entered value of a problem varied over a
// range (--vary), the value at which the dose meets a limit (--limit, --at),
// and detector distances of the user's choice (--distances).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/run_results.h"
#include "model/problem_description.h"

namespace doril {

// The entered values a study can vary.
enum class StudyParameter {
  LowerThickness,   // cm
  UpperThickness,   // cm
  Energy,           // MeV, the problem's own source energy
  HalfAngle,        // degrees, of a silo
  ShieldElevation,  // m
  DetectorHeight,   // m
  AirDensity,       // g/cm3
};

struct StudyParameterInfo {
  StudyParameter parameter;
  std::string_view name;       // on the command line: "upper-thickness"
  std::string_view title;      // in the report: "upper shield thickness"
  std::string_view unit;       // "cm"
  std::string_view csvColumn;  // "upper_thickness_cm"
  std::string_view column;     // the report table's column head: "upper slab"
};
const StudyParameterInfo& InfoOf(StudyParameter parameter);

// The values of --vary NAME=FROM:TO:STEP or NAME=V1,V2,...: a range holds
// FROM + i * STEP up to TO (TO included when within a billionth of a step),
// each the decimal number of 12 significant digits nearest it, so that 0.1
// steps give 0.3 rather than 0.30000000000000004; a list keeps its order.
// At most kMaxStudyValues values. FatalError naming the text otherwise.
inline constexpr int kMaxStudyValues = 1000;
struct Study {
  StudyParameter parameter = StudyParameter::UpperThickness;
  std::vector<double> values;
};
Study ParseStudy(std::string_view text);

// The problem with the study's value in its entered field and every derived
// field derived again, as a problem file with that value written in gives.
// FatalError naming the value when the problem file or the keyboard would
// not take it: a thickness of an absent slab (material 0) or below 0 (a
// negative thickness is mean free paths), an energy outside 0.02 to 100 MeV
// or with the source given by --source or --spectrum (ownEnergy false), a
// half-angle of a polygon or outside 0 to 180 degrees, a shield elevation
// of 0 or below, an air density of 0 or below, a value too wide for its
// field of the problem file.
ProblemDescription ProblemWithValue(const ProblemDescription& problem, StudyParameter parameter,
                                    double value, bool ownEnergy);

// --distances D1,D2,...: metres, above 0 and below 10,000,000 (what a problem
// file holds), at most kMaxCommandDistances, each once; returned ascending.
inline constexpr int kMaxCommandDistances = 200;
std::vector<double> ParseDistances(std::string_view text);

// The problem's detectors at `distancesM` (at most kMaxDistances, ascending)
// instead of its equal steps; nothing else changes.
ProblemDescription ProblemAtDistances(const ProblemDescription& problem,
                                      std::span<const double> distancesM);

// The problem records a run of `result` computes, one per group of at most
// kMaxDistances of its distancesM (one, the problem itself, without them).
std::vector<ProblemDescription> DistanceGroupProblems(const ProblemResult& result);

// The problem of a group at a line's energy: ProblemAtEnergy, with the
// group's detector distances kept.
ProblemDescription GroupProblemAtEnergy(const ProblemDescription& group, double energy);

// --limit VALUE_WITH_UNIT in the unit of the run's results (a limit in
// another unit of the same quantity is converted). FatalError naming the
// text when it is not a positive number with a unit of the run's quantity,
// per hour when the run has an activity.
struct DoseLimit {
  std::string text;    // as given
  double value = 0.0;  // in the unit of the run
};
DoseLimit ParseDoseLimit(std::string_view text, const RunSetup& setup);

// --at DISTANCE_M: a distance above 0 (FatalError naming the text otherwise).
double ParseAtDistance(std::string_view text);

// The distances of a run that must hold `atM`: the distances of the problem
// (or of --distances), with atM added when none of them is within 5 mm of it
// (the report's two decimals). Empty when the run's distances hold it.
std::vector<double> DistancesWithAt(const ProblemResult& result, double atM);

// One run of a study at one distance.
struct StudyPoint {
  double value = 0.0;              // of the varied parameter
  double dose = 0.0;               // in the unit of the run
  double relativeUncertainty = 0;  // a fraction; NaN when the dose is 0
};

// The value at which the dose meets `limit`: the first crossing of the limit
// between neighbouring study points (sorted by value), interpolated in
// ln(dose) and refined by runs at the interpolated value (the bracket
// narrowed each time) until a run's dose is within two standard errors of
// the limit, or maxRefinements runs. The value is then that run's value
// moved along the bracket's slope of ln(dose) to the limit; its interval is
// the run's two standard errors through the same slope.
struct LimitSolution {
  bool reached = false;
  double value = 0.0;
  double low = 0.0;  // the interval
  double high = 0.0;
  bool converged = false;  // a run came within two standard errors of the limit
  int crossings = 0;       // of the limit between neighbouring study points
  std::vector<StudyPoint> refinements;
};
inline constexpr int kMaxLimitRefinements = 8;
LimitSolution SolveLimit(std::vector<StudyPoint> points, double limit,
                         const std::function<StudyPoint(double value)>& runAt,
                         int maxRefinements = kMaxLimitRefinements);

// The study's value as the report and the CSV write it (the shortest text
// that reads back as the same number).
std::string StudyValueText(double value);

// The report's line that says what the study varies, over which values.
std::string StudyDescription(const Study& study, const ProblemDescription& problem);

// The report's table of a study (one row per value and distance), the lines
// of its CSV file (the table of each run with the value as a first column)
// and of its plot (the dose against the value, one curve per distance).
// results[i] is the run at study.values[i].
std::string StudyTable(const Study& study, const std::vector<ProblemResult>& results,
                       const RunSetup& setup);
std::vector<std::string> StudyCsvLines(const Study& study,
                                       const std::vector<ProblemResult>& results,
                                       const RunSetup& setup);
std::vector<std::string> StudyPlotLines(const Study& study,
                                        const std::vector<ProblemResult>& results,
                                        const RunSetup& setup);

// The report's lines of a limit: each refinement run, then one line that
// begins with "Limit".
std::string LimitReport(const Study& study, const LimitSolution& solution,
                        const std::vector<StudyPoint>& points, const DoseLimit& limit, double atM,
                        const RunSetup& setup);

}  // namespace doril
