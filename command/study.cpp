/*
 * Turns the command-line texts of a study into checked numbers, builds the problem records to be
 * run from them, and formats the results. A study starts in ParseStudy, and ProblemWithValue makes
 * one record for each of its values. The caller runs these and hands the results back in the same
 * order, because the table, CSV and plot functions pair results with study values by index.
 * SolveLimit searches for the value that meets a dose limit; it computes no dose itself but asks
 * for further runs through a callback. Input that cannot be used ends in a FatalError that quotes
 * it.
 */
#include "command/study.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "console/console.h"
#include "model/problem_files.h"
#include "run/source_lines.h"

namespace doril {
namespace {

// One row for each StudyParameter, in the order the error for an unknown name lists them. A new
// parameter needs a row here and a case in the switches of ProblemWithValue and StudyDescription.
constexpr auto kParameters = std::to_array<StudyParameterInfo>({
    {StudyParameter::LowerThickness, "lower-thickness", "lower shield thickness", "cm",
     "lower_thickness_cm", "lower slab"},
    {StudyParameter::UpperThickness, "upper-thickness", "upper shield thickness", "cm",
     "upper_thickness_cm", "upper slab"},
    {StudyParameter::Energy, "energy", "source energy", "MeV", "energy_mev", "energy"},
    {StudyParameter::HalfAngle, "half-angle", "collimation half-angle", "degrees", "half_angle_deg",
     "half-angle"},
    {StudyParameter::ShieldElevation, "shield-elevation", "shield elevation", "m",
     "shield_elevation_m", "elevation"},
    {StudyParameter::DetectorHeight, "detector-height", "detector height", "m", "detector_height_m",
     "det height"},
    {StudyParameter::AirDensity, "air-density", "air density", "g/cm3", "air_density_g_cm3",
     "air dens."},
});

// A distance or value at or above this does not fit a field of the problem file.
constexpr double kFieldLimit = 1e7;
// Distances within this are the same receptor (the report shows 2 decimals).
constexpr double kSameDistanceM = 0.005;

// Pads on the left to align table columns. Text already as wide as the column comes back uncut, so
// a long number shifts its row but loses no digits.
std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A number as a problem file reads it, blanks around it allowed; FatalError
// naming `what` and the text.
double Number(std::string_view what, std::string_view text) {
  // Only blanks are trimmed, not tabs, so that "1, 2" works as a list.
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  double value = 0.0;
  // Infinities and NaN are refused here so that the range arithmetic, the sorting and the
  // comparisons of the callers work on finite numbers.
  if (!ParseRealField(text, value) || !std::isfinite(value)) {
    throw FatalError(std::string(what) + ": " + Quoted(text, kMaxQuotedField) + " is not a number");
  }
  return value;
}

// Cuts at each separator and keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text
// gives one empty part, so the result is never empty. The parts are views into `text` and are
// valid only as long as its characters are.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(end + 1);
  }
}

// The decimal number of 12 significant digits nearest `value`.
double Rounded(double value) {
  // Goes through text and back: 3 * 0.1 is 0.30000000000000004 in binary, prints as "0.3" and
  // reads back as the double nearest 0.3. The longest such text, with sign and exponent, fits well
  // within 40 characters.
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", value);
  // Starts as `value`, so the unrounded number would stand if the text could not be read back.
  double rounded = value;
  std::from_chars(text, text + std::char_traits<char>::length(text), rounded);
  return rounded == 0.0 ? 0.0 : rounded;  // no -0
}

std::string ValueWithUnit(StudyParameter parameter, double value) {
  return StudyValueText(value) + " " + std::string(InfoOf(parameter).unit);
}

// Puts the parameter, value and unit in front of each refusal, as in "--vary energy 200 MeV: ...".
// It never returns, so the checks in ProblemWithValue need no else branch after calling it.
[[noreturn]] void Refuse(StudyParameter parameter, double value, const std::string& reason) {
  throw FatalError("--vary " + std::string(InfoOf(parameter).name) + " " +
                   ValueWithUnit(parameter, value) + ": " + reason);
}

// Change of ln(dose) per unit of the varied parameter, negative where the dose falls as the value
// grows. Both doses must be above 0 and the two values must differ, which SolveLimit checks before
// using it.
double Slope(const StudyPoint& a, const StudyPoint& b) {
  return (std::log(b.dose) - std::log(a.dose)) / (b.value - a.value);
}

}  // namespace

// The reference is to the constant table and stays valid for the whole program.
const StudyParameterInfo& InfoOf(StudyParameter parameter) {
  for (const StudyParameterInfo& info : kParameters) {
    if (info.parameter == parameter) {
      return info;
    }
  }
  // Reached only by a parameter without a row, which would then be labelled as the lower
  // thickness.
  return kParameters.front();
}

// Checks the name before the values, so a misspelt parameter is reported as such even when no
// values follow it.
Study ParseStudy(std::string_view text) {
  const std::size_t equals = text.find('=');
  // Without '=', substr takes the whole text as the name, so "energy" alone is recognised and then
  // refused for having no values.
  const std::string_view name = text.substr(0, equals);
  Study study;
  const StudyParameterInfo* found = nullptr;
  std::string names;
  // Runs through the whole table even after a match, because `names` collects the list for the
  // error message.
  for (const StudyParameterInfo& info : kParameters) {
    names += (names.empty() ? "" : ", ") + std::string(info.name);
    if (info.name == name) {
      found = &info;
    }
  }
  if (found == nullptr) {
    throw FatalError("--vary " + Quoted(text, kMaxQuotedField) + ": unknown parameter " +
                     Quoted(name, kMaxQuotedField) + "; the parameters are " + names);
  }
  study.parameter = found->parameter;
  if (equals == std::string_view::npos || equals + 1 == text.size()) {
    throw FatalError("--vary " + Quoted(text, kMaxQuotedField) + " gives no values: write " +
                     std::string(name) + "=FROM:TO:STEP or " + std::string(name) + "=V1,V2,...");
  }
  const std::string what = "--vary " + std::string(name);
  const std::string_view values = text.substr(equals + 1);
  const std::vector<std::string_view> range = SplitAt(values, ':');
  // No colon means a list, and a single value such as "energy=2" is a list of one.
  if (range.size() == 1) {
    for (const std::string_view part : SplitAt(values, ',')) {
      study.values.push_back(Number(what, part));
    }
  } else if (range.size() == 3) {
    const double from = Number(what, range[0]);
    const double to = Number(what, range[1]);
    const double step = Number(what, range[2]);
    // The quotient is negative when the step points away from TO, as in 0:10:-2. A falling range
    // such as 10:0:-2 passes with the quotient 5, and FROM equal to TO gives 0 and a single value.
    if (step == 0.0 || (to - from) / step < 0.0) {
      throw FatalError(what + "=" + std::string(values) + ": the step " + std::string(range[2]) +
                       " does not lead from " + std::string(range[0]) + " to " +
                       std::string(range[1]));
    }
    // The small addition keeps TO when division falls just short: for 0:0.3:0.1 the quotient is
    // 2.9999999999999996, which alone would floor to 2 and drop 0.3. With it, steps is 3 and the
    // range has four values.
    const double steps = std::floor((to - from) / step + 1e-9);
    // Tested before the loop, so a huge range is refused without being built and the cast to int
    // below stays in range. Steps may be 999 at most, which gives 1000 values as index 0 counts
    // too. The negated comparison also refuses a NaN, which an overflowing range can produce.
    if (!(steps < kMaxStudyValues)) {
      throw FatalError(what + "=" + std::string(values) + " gives more than " +
                       std::to_string(kMaxStudyValues) + " values, each a full run");
    }
    for (int i = 0; i <= static_cast<int>(steps); ++i) {
      // Each value is computed from FROM rather than from the value before it, so rounding errors
      // do not add up along the range.
      study.values.push_back(Rounded(from + i * step));
    }
  } else {
    throw FatalError(what + "=" + std::string(values) +
                     ": a range is FROM:TO:STEP, a list V1,V2,...");
  }
  // This can only trip for a list, as a range was bounded above.
  if (study.values.size() > static_cast<std::size_t>(kMaxStudyValues)) {
    throw FatalError(what + " gives more than " + std::to_string(kMaxStudyValues) +
                     " values, each a full run");
  }
  return study;
}

// Checks the value against the rules of its own parameter, then the whole record against the
// problem file, and derives the dependent fields last. The caller's problem is left unchanged.
ProblemDescription ProblemWithValue(const ProblemDescription& problem, StudyParameter parameter,
                                    double value, bool ownEnergy) {
  ProblemDescription changed = problem;
  switch (parameter) {
    case StudyParameter::LowerThickness:
    case StudyParameter::UpperThickness: {
      // Index 0 is the lower slab and 1 the upper one, here and in StudyDescription.
      const int slab = parameter == StudyParameter::LowerThickness ? 0 : 1;
      if (problem.shieldMaterial[slab] == Material::None) {
        Refuse(parameter, value,
               std::string("the problem has no ") + (slab == 0 ? "lower" : "upper") +
                   " shield (material 0); give the slab a material in the problem file first");
      }
      // The entered field uses its sign to tell centimetres from mean free paths, so a negative
      // value would change the meaning of the study's unit, not just its size.
      if (value < 0.0) {
        Refuse(parameter, value,
               "a thickness is 0 cm or more (a negative one would be mean free paths)");
      }
      changed.shieldThicknessEntered[slab] = value;
      break;
    }
    case StudyParameter::Energy:
      if (!ownEnergy) {
        Refuse(parameter, value,
               "the energy varies only a source given by the problem's own energy; --source and "
               "--spectrum give the energies of their lines");
      }
      // The comparisons are written to be true for good values and then negated, so that a NaN is
      // refused as well. The other range checks of this form do the same.
      if (!(value >= kMinBinEnergy && value <= kMaxSourceEnergy)) {
        Refuse(parameter, value, "the source energy is outside 0.02 to 100 MeV");
      }
      changed.sourceEnergy = value;
      break;
    case StudyParameter::HalfAngle:
      if (problem.collimationType != CollimationKind::Silo) {
        Refuse(parameter, value,
               "the problem's collimation is a polygon, whose half-angle follows from its "
               "vertices");
      }
      if (!(value >= 0.0 && value <= 180.0)) {
        Refuse(parameter, value, "the half-angle is outside 0 to 180 degrees");
      }
      changed.collimationHalfAngle = value;
      break;
    case StudyParameter::ShieldElevation:
      if (!(value > 0.0)) {
        Refuse(parameter, value, "the shield elevation must be positive");
      }
      changed.shieldElevationM = value;
      break;
    // The height has no range of its own here; only the problem file check below can refuse it.
    case StudyParameter::DetectorHeight:
      changed.detectorHeightM = value;
      break;
    case StudyParameter::AirDensity:
      if (!(value > 0.0)) {
        Refuse(parameter, value, "the air density must be positive");
      }
      changed.airDensity = value;
      break;
  }
  // Runs on the changed record, so it catches what the checks above leave open, such as a number
  // too wide for its field.
  const std::string refusal = ProblemFileRefusal(changed);
  if (!refusal.empty()) {
    Refuse(parameter, value, "a problem file cannot hold it: " + refusal);
  }
  // Must follow the assignment above: the derived fields in the copy still belong to the old value
  // until this call.
  DeriveProblemQuantities(changed);
  return changed;
}

std::vector<double> ParseDistances(std::string_view text) {
  std::vector<double> distances;
  for (const std::string_view part : SplitAt(text, ',')) {
    const double distance = Number("--distances", part);
    // Zero is refused along with negative distances, and the upper bound itself is refused too.
    if (!(distance > 0.0 && distance < kFieldLimit)) {
      throw FatalError("--distances: " + std::string(part) +
                       " m is outside what a problem file holds (above 0, below 10000000 m)");
    }
    distances.push_back(distance);
  }
  if (distances.size() > static_cast<std::size_t>(kMaxCommandDistances)) {
    throw FatalError("--distances gives " + std::to_string(distances.size()) +
                     " distances, more than " + std::to_string(kMaxCommandDistances));
  }
  // Sorting comes before the search for duplicates, which then needs to compare neighbours only,
  // and it gives the ascending order that ProblemAtDistances expects.
  std::sort(distances.begin(), distances.end());
  for (std::size_t k = 1; k < distances.size(); ++k) {
    if (distances[k] == distances[k - 1]) {
      throw FatalError("--distances gives " + ExactText(distances[k]) + " m twice");
    }
  }
  return distances;
}

// Replaces the distances only and derives nothing again. Distances beyond kMaxDistances are
// dropped, so a longer list has to go through DistanceGroupProblems.
ProblemDescription ProblemAtDistances(const ProblemDescription& problem,
                                      std::span<const double> distancesM) {
  ProblemDescription moved = problem;
  const std::size_t count = std::min<std::size_t>(distancesM.size(), kMaxDistances);
  // Clears the whole array first, so no distance of the old problem is left behind the new ones.
  moved.detectorDistancesM = {};
  std::copy_n(distancesM.begin(), count, moved.detectorDistancesM.begin());
  // The count leaves out the last distance, which is the detector distance itself: 10, 20 and 50 m
  // give a count of 2 and a detector distance of 50 m.
  moved.intermediateDistanceCount = static_cast<int>(count) - 1;
  moved.detectorDistanceM = count > 0 ? distancesM[count - 1] : 0.0;
  return moved;
}

// Cuts the distances into consecutive groups in their given order. With 2 * kMaxDistances + 1
// distances there are three groups, the last holding one distance.
std::vector<ProblemDescription> DistanceGroupProblems(const ProblemResult& result) {
  if (result.distancesM.empty()) {
    return {result.problem};
  }
  std::vector<ProblemDescription> groups;
  const std::span<const double> all(result.distancesM);
  for (std::size_t start = 0; start < all.size(); start += kMaxDistances) {
    const std::size_t count = std::min<std::size_t>(kMaxDistances, all.size() - start);
    groups.push_back(ProblemAtDistances(result.problem, all.subspan(start, count)));
  }
  return groups;
}

ProblemDescription GroupProblemAtEnergy(const ProblemDescription& group, double energy) {
  ProblemDescription atEnergy = ProblemAtEnergy(group, energy);
  // Copied back from the group, so the distances chosen for it hold whatever the change of energy
  // does to that array.
  atEnergy.detectorDistancesM = group.detectorDistancesM;
  return atEnergy;
}

// Splits the text into number and unit itself, because the unit may follow without a blank, and
// then converts the number to the unit of the run.
DoseLimit ParseDoseLimit(std::string_view text, const RunSetup& setup) {
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
  }
  std::size_t numberEnd = 0;
  while (numberEnd < rest.size() &&
         std::string_view("0123456789.+-eE").find(rest[numberEnd]) != std::string_view::npos) {
    // An 'e' that no digit follows begins the unit.
    if ((rest[numberEnd] == 'e' || rest[numberEnd] == 'E') &&
        (numberEnd + 1 >= rest.size() ||
         std::string_view("0123456789+-").find(rest[numberEnd + 1]) == std::string_view::npos)) {
      break;
    }
    ++numberEnd;
  }
  double value = 0.0;
  // A text that begins with a unit leaves an empty number. Zero is refused because SolveLimit
  // takes the logarithm of the limit.
  if (!ParseRealField(rest.substr(0, numberEnd), value) || !std::isfinite(value) ||
      !(value > 0.0)) {
    throw FatalError("--limit " + Quoted(text, kMaxQuotedField) +
                     " is not a positive number with a unit, such as 1uSv/h");
  }
  std::string_view unitText = rest.substr(numberEnd);
  while (!unitText.empty() && unitText.front() == ' ') {
    unitText.remove_prefix(1);
  }
  while (!unitText.empty() && unitText.back() == ' ') {
    unitText.remove_suffix(1);
  }
  if (unitText.empty()) {
    // The suggestion repeats the user's number with the unit of the run, so it can be typed as
    // shown.
    throw FatalError("--limit " + Quoted(text, kMaxQuotedField) + " has no unit; give it as " +
                     ExactText(value) + UnitLabel(setup));
  }
  DoseUnit unit;
  try {
    // The unit is chosen under the run's quantity and activity, so the limit can be compared
    // directly with its results.
    unit = ChooseDoseUnit(setup.quantity, unitText, setup.activity.has_value());
  } catch (const FatalError& error) {
    // The unit's message already names the quantity a unit of another one needs.
    throw FatalError("--limit " + Quoted(text, kMaxQuotedField) + ": " + error.what());
  }
  DoseLimit limit;
  limit.text = std::string(text);
  // Dividing leads to the base unit and multiplying to the run's unit: with 1e3 per base unit for
  // the limit and 1e6 for the run, 1 becomes 1000. Equal units skip both steps, so the number
  // stays exactly as typed.
  limit.value = unit.perBaseUnit == setup.unit.perBaseUnit
                    ? value
                    : value / unit.perBaseUnit * setup.unit.perBaseUnit;
  return limit;
}

double ParseAtDistance(std::string_view text) {
  const double distance = Number("--at", text);
  if (!(distance > 0.0 && distance < kFieldLimit)) {
    throw FatalError("--at " + std::string(text) +
                     " m is outside what a problem file holds (above 0, below 10000000 m)");
  }
  return distance;
}

// For a run at 10 m, asking for 10.004 m returns an empty list, since that distance counts as
// present, while 10.01 m returns both distances in ascending order.
std::vector<double> DistancesWithAt(const ProblemResult& result, double atM) {
  std::vector<double> distances = AllDistances(result);
  for (const double distance : distances) {
    if (std::abs(distance - atM) <= kSameDistanceM) {
      return {};
    }
  }
  distances.push_back(atM);
  std::sort(distances.begin(), distances.end());
  return distances;
}

// Sorts its own copy of the points, brackets the first crossing of the limit, narrows the bracket
// with new runs, and then turns the best run into a value with an interval. Without a crossing it
// returns early with `reached` false and calls runAt not once.
LimitSolution SolveLimit(std::vector<StudyPoint> points, double limit,
                         const std::function<StudyPoint(double value)>& runAt, int maxRefinements) {
  std::stable_sort(points.begin(), points.end(),
                   [](const StudyPoint& a, const StudyPoint& b) { return a.value < b.value; });
  // Above (+1), at (0) or below (-1) the limit; a dose of 0 is below any limit.
  const auto side = [&](const StudyPoint& point) {
    return point.dose > limit ? 1 : point.dose < limit ? -1 : 0;
  };
  LimitSolution solution;
  std::size_t first = points.size();
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Points at the same value are passed over because no slope can be drawn between them. For the
    // doses 5, 3 and 1 and a limit of 2, the bracket is the pair 3 and 1.
    if (points[i].value != points[i + 1].value && side(points[i]) * side(points[i + 1]) <= 0 &&
        side(points[i]) != side(points[i + 1])) {
      ++solution.crossings;
      if (first == points.size()) {
        // Only the first bracket is searched; later crossings are just counted, for the note in
        // LimitReport.
        first = i;
      }
    }
  }
  if (first == points.size()) {
    return solution;
  }
  solution.reached = true;
  StudyPoint a = points[first];
  StudyPoint b = points[first + 1];
  const double lnLimit = std::log(limit);
  // The value where the line through a and b in ln(dose) meets the limit, or
  // the middle of the bracket when a dose there is 0.
  const auto interpolated = [&]() {
    // The logarithm of a zero dose is minus infinity, so the bracket is halved until both doses
    // are positive.
    if (!(a.dose > 0.0 && b.dose > 0.0)) {
      return 0.5 * (a.value + b.value);
    }
    // A dose exactly at the limit gives its own value without interpolation, so rounding cannot
    // move it.
    if (side(a) == 0) {
      return a.value;
    }
    if (side(b) == 0) {
      return b.value;
    }
    // With doses of 100 at 0 cm and 1 at 10 cm and a limit of 10, the slope is -0.4605 per cm and
    // the result is 5 cm, halfway in ln(dose).
    return a.value + (lnLimit - std::log(a.dose)) / Slope(a, b);
  };
  const auto within = [&](const StudyPoint& point) {
    // A small difference in ln(dose) is nearly the relative difference, so it compares directly
    // with the uncertainty. A dose of 1.05 against a limit of 1 differs by 0.049 and passes with
    // an uncertainty of 0.03, as 0.06 is allowed. A run without a dose or a finite uncertainty
    // never passes.
    return point.dose > 0.0 && std::isfinite(point.relativeUncertainty) &&
           std::abs(std::log(point.dose) - lnLimit) <= 2.0 * point.relativeUncertainty;
  };
  StudyPoint best;
  for (int run = 0; run < maxRefinements; ++run) {
    const StudyPoint point = runAt(interpolated());
    solution.refinements.push_back(point);
    // The new run replaces the end on its own side, so a and b never stand on the same side of the
    // limit. Their doses therefore differ, and the slope used below cannot be 0 while their values
    // differ.
    if (side(point) == side(a)) {
      a = point;
    } else {
      b = point;
    }
    if (within(point)) {
      solution.converged = true;
      best = point;
      break;
    }
  }
  // Tested before Slope, which would take the logarithm of 0 or divide by 0 here.
  if (!(a.dose > 0.0 && b.dose > 0.0) || a.value == b.value) {
    // No slope to follow: the value lies somewhere in the bracket.
    solution.value = 0.5 * (a.value + b.value);
    solution.low = std::min(a.value, b.value);
    solution.high = std::max(a.value, b.value);
    return solution;
  }
  const double slope = Slope(a, b);
  if (!solution.converged) {
    // The bracket's end nearer the limit in ln(dose) stands for the run.
    best = std::abs(std::log(a.dose) - lnLimit) <= std::abs(std::log(b.dose) - lnLimit) ? a : b;
  }
  // An uncertainty that is not finite counts as 0, which makes the interval shrink to the value
  // itself instead of becoming NaN.
  const double relative = std::isfinite(best.relativeUncertainty) ? best.relativeUncertainty : 0.0;
  // Moves from the best run to the limit along the slope, so even a converged run is corrected for
  // its remaining distance from the limit.
  solution.value = best.value + (lnLimit - std::log(best.dose)) / slope;
  // Turns an uncertainty in dose into one in the parameter: a relative 0.03 with a slope of
  // -0.4605 per cm gives 0.06 / 0.4605, about 0.13 cm on either side. A flat curve gives a wide
  // interval.
  const double halfWidth = 2.0 * relative / std::abs(slope);
  solution.low = solution.value - halfWidth;
  solution.high = solution.value + halfWidth;
  return solution;
}

std::string StudyValueText(double value) {
  return ExactText(value);
}

// Reads the problem's own value from the same entered field that ProblemWithValue overwrites, so
// `problem` must be the one before any study value was put in.
std::string StudyDescription(const Study& study, const ProblemDescription& problem) {
  const StudyParameterInfo& info = InfoOf(study.parameter);
  double own = 0.0;
  switch (study.parameter) {
    case StudyParameter::LowerThickness:
    case StudyParameter::UpperThickness:
      own =
          problem.shieldThicknessEntered[study.parameter == StudyParameter::LowerThickness ? 0 : 1];
      break;
    case StudyParameter::Energy:
      own = problem.sourceEnergy;
      break;
    case StudyParameter::HalfAngle:
      own = problem.collimationHalfAngle;
      break;
    case StudyParameter::ShieldElevation:
      own = problem.shieldElevationM;
      break;
    case StudyParameter::DetectorHeight:
      own = problem.detectorHeightM;
      break;
    case StudyParameter::AirDensity:
      own = problem.airDensity;
      break;
  }
  std::string values;
  constexpr std::size_t kShown = 8;
  for (std::size_t i = 0; i < study.values.size(); ++i) {
    // Shortens only when something is really left out: nine values are all written, while ten
    // become the first eight, dots and the last.
    if (i == kShown && study.values.size() > kShown + 1) {
      values += ", ... " + StudyValueText(study.values.back());
      break;
    }
    values += (i == 0 ? "" : ", ") + StudyValueText(study.values[i]);
  }
  // A negative entered thickness is a number of mean free paths, so it is shown without its sign
  // and without the centimetres of the study's values.
  const bool meanFreePaths = own < 0.0 && (study.parameter == StudyParameter::LowerThickness ||
                                           study.parameter == StudyParameter::UpperThickness);
  return "Study            " + std::string(info.title) + " " + values + " " +
         std::string(info.unit) + " (" + CountText(study.values.size(), "run") +
         ", each the problem with that value in place of its own " +
         (meanFreePaths ? StudyValueText(-own) + " mean free paths"
                        : StudyValueText(own) + " " + std::string(info.unit)) +
         ")\n";
}

std::string StudyTable(const Study& study, const std::vector<ProblemResult>& results,
                       const RunSetup& setup) {
  const StudyParameterInfo& info = InfoOf(study.parameter);
  std::string text = "\n" + Right(std::string(info.column), 12) + "  distance  air mass  " +
                     Right(std::string(QuantityName(setup.quantity)), 10) +
                     "      +-%    resp%   total%\n" +
                     Right("(" + std::string(info.unit) + ")", 12) + "       (m)   (g/cm2)  " +
                     Right(UnitLabel(setup), 10) + "\n";
  // Rows of all runs are gathered so that the notes below the table are made once for the whole
  // study.
  std::vector<ResultRow> all;
  // Stops at the shorter of the two lists, so a study with fewer results than values still gives a
  // table of the runs it has.
  for (std::size_t i = 0; i < results.size() && i < study.values.size(); ++i) {
    for (const ResultRow& row : ResultRows(results[i], setup)) {
      text += Right(StudyValueText(study.values[i]), 12) + DoseRowText(row) + "\n";
      all.push_back(row);
    }
  }
  return text + TableNotes(all);
}

std::vector<std::string> StudyCsvLines(const Study& study,
                                       const std::vector<ProblemResult>& results,
                                       const RunSetup& setup) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < results.size() && i < study.values.size(); ++i) {
    // The first line of each run's table is its heading. It is taken from the first run only, with
    // the study's column put in front, and the loop below starts at 1 to leave it out.
    const std::vector<std::string> table = CsvLines({results[i]}, setup);
    if (lines.empty()) {
      lines.push_back(std::string(InfoOf(study.parameter).csvColumn) + "," + table.front());
    }
    for (std::size_t r = 1; r < table.size(); ++r) {
      lines.push_back(StudyValueText(study.values[i]) + "," + table[r]);
    }
  }
  return lines;
}

std::vector<std::string> StudyPlotLines(const Study& study,
                                        const std::vector<ProblemResult>& results,
                                        const RunSetup& setup) {
  const StudyParameterInfo& info = InfoOf(study.parameter);
  std::vector<PlotCurve> curves;
  for (std::size_t i = 0; i < results.size() && i < study.values.size(); ++i) {
    const std::vector<ResultRow> rows = ResultRows(results[i], setup);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // Row k of every run feeds curve k, so the runs must list the same distances in the same
      // order. The curve is named after the distance of the first run that has such a row.
      if (curves.size() <= k) {
        curves.push_back({StudyValueText(rows[k].distanceM) + " m", {}});
      }
      curves[k].points.push_back({study.values[i], rows[k].value, rows[k].standardError});
    }
  }
  // A list may give the values in any order; each curve runs along the axis.
  for (PlotCurve& curve : curves) {
    std::stable_sort(curve.points.begin(), curve.points.end(),
                     [](const PlotPoint& a, const PlotPoint& b) { return a.x < b.x; });
  }
  std::string label(info.title);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return CurvePlotLines(
      curves, PlotAxis{std::string(info.title), label + " (" + std::string(info.unit) + ")", false},
      PlotSubtitle(results, setup), setup);
}

// Writes the refinement runs first, whether or not they converged, and then the outcome. `points`
// serves only the case without a crossing, where the range that was tried is reported.
std::string LimitReport(const Study& study, const LimitSolution& solution,
                        const std::vector<StudyPoint>& points, const DoseLimit& limit, double atM,
                        const RunSetup& setup) {
  const StudyParameterInfo& info = InfoOf(study.parameter);
  const std::string unit(info.unit);
  const std::string at = " at " + StudyValueText(atM) + " m";
  std::string text = "\n";
  for (const StudyPoint& point : solution.refinements) {
    text += "Limit search     " + std::string(info.title) + " " + Printed("%.6g", point.value) +
            " " + unit + ": " + Printed("%.3E", point.dose) + " " + UnitLabel(setup) + " +-" +
            (std::isnan(point.relativeUncertainty)
                 ? std::string("n/a")
                 : Printed("%.2f", point.relativeUncertainty * 100.0) + " %") +
            at + "\n";
  }
  if (!solution.reached) {
    // Taken as minimum and maximum because the points may come in the order of a list, not sorted.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    bool above = true;
    for (const StudyPoint& point : points) {
      lowest = std::min(lowest, point.value);
      highest = std::max(highest, point.value);
      above = above && point.dose > limit.value;
    }
    text += "Limit            not reached: the " + std::string(QuantityName(setup.quantity)) + at +
            " is " + (above ? "above " : "below ") + limit.text + " for every " +
            std::string(info.title) + " from " + StudyValueText(lowest) + " to " +
            StudyValueText(highest) + " " + unit + "; widen the range\n";
    return text;
  }
  text += "Limit            " + std::string(info.title) + " " + Printed("%.4g", solution.value) +
          " " + unit + " for " + limit.text + at + " (interval " + Printed("%.4g", solution.low) +
          " to " + Printed("%.4g", solution.high) + " " + unit +
          ": two standard errors of the dose through the local slope";
  // Tells the reader that the value rests on the nearer end of the bracket, or on its middle,
  // rather than on a run that met the limit.
  if (!solution.converged) {
    text += "; no run of the " + std::to_string(solution.refinements.size()) +
            " further runs came within two standard errors of the limit";
  }
  if (solution.crossings > 1) {
    text += "; the study crosses the limit " + std::to_string(solution.crossings) +
            " times, the first is given";
  }
  text += ")\n";
  return text;
}

}  // namespace doril
