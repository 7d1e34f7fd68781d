/*
 * Turns the texts of --target-error and --max-time into numbers and decides how the rounds of a
 * precision run grow. After a round, FindWorstError gives the error that NextRoundHistories
 * compares with the target to propose a larger count; under a deadline FitRoundToTime then keeps
 * that count, cuts it or ends the run. SingleSequenceHistoryBound supplies the ceiling for
 * single-sequence runs before the first round. The functions share no state: counts, errors and
 * times pass through arguments.
 */
#include "command/precision.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "console/console.h"
#include "run/dose_statistics.h"
#include "run/sequence_draws.h"
#include "transport/random.h"

namespace doril {
namespace {

constexpr double kPredictionMargin = 1.5;
constexpr double kMostGrowth = 100.0;
constexpr double kGrowthWithoutDose = 10.0;
constexpr double kLeastTimedGrowth = 1.25;
constexpr double kTimeToSpare = 0.9;

// A number followed by an optional unit (blanks between them allowed).
bool SplitNumber(std::string_view text, double& value, std::string_view& unit) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan" as numbers; refusing them here leaves the range checks
  // of both callers with finite values.
  if (error != std::errc() || !std::isfinite(value)) {
    return false;
  }
  unit = text.substr(static_cast<std::size_t>(end - text.data()));
  while (!unit.empty() && unit.front() == ' ') {
    unit.remove_prefix(1);
  }
  return true;
}

// `value` rounded to two significant digits, up or down.
double TwoDigits(double value, bool up) {
  // The step is the place of the second digit: 135000 has a log10 of about 5.13, so the step is
  // 10^4 and rounding up gives 140000. `value` must be above 0.
  const double step = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
  // The 1e-9 keeps a quotient that is off a whole number only by floating-point error from moving
  // a whole step.
  return (up ? std::ceil(value / step - 1e-9) : std::floor(value / step + 1e-9)) * step;
}

}  // namespace

double ParseTargetError(const std::string& text) {
  double value = 0.0;
  std::string_view unit;
  const std::string shown = Quoted(text, kMaxQuotedField);
  if (!SplitNumber(text, value, unit) || !(unit.empty() || unit == "%")) {
    throw FatalError("--target-error " + shown +
                     " is not a relative error: give a percent (3%) or a fraction (0.03)");
  }
  if (unit.empty() && value >= 1.0) {
    throw FatalError("--target-error " + shown +
                     ": a bare number is a fraction and must be below 1; for a percent write " +
                     text + "%");
  }
  const double fraction = unit.empty() ? value : value / 100.0;
  if (!(fraction > 0.0) || !(fraction < 1.0)) {
    throw FatalError("--target-error " + shown + " must lie above 0 and below 100 %");
  }
  return fraction;
}

double ParseDuration(const std::string& text) {
  double value = 0.0;
  std::string_view unit;
  const std::string shown = Quoted(text, kMaxQuotedField);
  // Stays 0 for an unreadable number as well as for an unknown unit, so one message covers both.
  double scale = 0.0;
  if (SplitNumber(text, value, unit)) {
    if (unit.empty() || unit == "s") {
      scale = 1.0;
    } else if (unit == "min") {
      scale = 60.0;
    } else if (unit == "h") {
      scale = 3600.0;
    }
  }
  if (scale == 0.0) {
    throw FatalError("--max-time " + shown +
                     " is not a duration: give seconds (90 or 90s), minutes (5min) or hours (1h)");
  }
  if (!(value > 0.0)) {
    throw FatalError("--max-time " + shown + " must be above 0");
  }
  // A year is beyond any run; far larger values would overflow the clock.
  if (!(value * scale <= kMaxDurationSeconds)) {
    throw FatalError("--max-time " + shown + " must be at most a year (8760h)");
  }
  return value * scale;
}

WorstError FindWorstError(const ProblemDescription& problem, const RunResults& combined) {
  WorstError worst;
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    const DoseStatistics statistics = ComputeDoseStatistics(problem, combined, k);
    // Without dose the uncertainty says nothing, so infinity keeps such a distance from passing as
    // converged.
    const double error = statistics.meanDose > 0.0 ? statistics.relativeUncertainty / 100.0
                                                   : std::numeric_limits<double>::infinity();
    if (error > worst.relativeError) {
      worst.relativeError = error;
      worst.distanceIndex = k;
    }
  }
  return worst;
}

std::optional<int> NextRoundHistories(int histories, double worst, double target, int bound) {
  if (worst <= target || histories >= bound) {
    return std::nullopt;
  }
  double growth = kGrowthWithoutDose;
  if (std::isfinite(worst) && target > 0.0) {
    const double ratio = worst / target;
    // The error falls as 1/sqrt(N), so 6 % against a target of 2 % needs 3 * 3 = 9 times the
    // histories, 13.5 with the margin: 10000 become 135000, rounded up to 140000.
    growth = std::min(ratio * ratio * kPredictionMargin, kMostGrowth);
  }
  const double next = TwoDigits(static_cast<double>(histories) * growth, true);
  // Held to `bound` while still a double: 100 times a large count would not fit an int.
  return static_cast<int>(std::min(next, static_cast<double>(bound)));
}

std::optional<int> FitRoundToTime(int next, int histories, double roundSeconds,
                                  double remainingSeconds) {
  if (roundSeconds <= 0.0 ||
      static_cast<double>(next) / histories * roundSeconds <= remainingSeconds * kTimeToSpare) {
    return next;
  }
  const double fits =
      static_cast<double>(histories) * remainingSeconds * kTimeToSpare / roundSeconds;
  // Also ends the run when the time left is zero or negative, before TwoDigits would take its
  // logarithm. Rounding down loses less than a tenth, so a round that passes still exceeds the
  // last one.
  if (!(fits >= kLeastTimedGrowth * histories)) {
    return std::nullopt;
  }
  return static_cast<int>(std::min(TwoDigits(fits, false), static_cast<double>(next)));
}

int SingleSequenceHistoryBound(const ProblemDescription& problem, const RunSettings& settings) {
  ProblemDescription sized = problem;
  sized.historyCount = kMaxRoundHistories;
  const std::optional<std::int64_t> draws = EstimateSingleSequenceDraws(sized, settings);
  if (!draws || !ExceedsSingleSequencePeriod(*draws)) {
    return kMaxRoundHistories;
  }
  // The estimate scales the pilot's draws linearly with the histories.
  const double perHistory = static_cast<double>(*draws) / kMaxRoundHistories;
  // Rounded down to a multiple of ten: a quotient of 21474836 gives 21474830.
  int bound = static_cast<int>(std::floor(kMinimalStandardPeriod / perHistory / 10.0)) * 10;
  // The linear scaling is only a first guess; the count is estimated again and lowered by ten
  // until its own draws stay within the period.
  while (bound > kBatchCount) {
    sized.historyCount = bound;
    const std::optional<std::int64_t> boundDraws = EstimateSingleSequenceDraws(sized, settings);
    if (!boundDraws || !ExceedsSingleSequencePeriod(*boundDraws)) {
      break;
    }
    bound -= 10;
  }
  return bound;
}

std::string PercentText(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", fraction * 100.0);
  return text;
}

}  // namespace doril
