// Runs to a target precision: the option values, and how many histories the
// next round of a problem runs. Each round is a whole, fresh run of its count,
// so its results are exactly those of `--histories` with that count; what a
// round learns is only how far the errors are from the target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

// The largest history count of a round: a multiple of ten that a run's
// 32-bit count holds.
inline constexpr int kMaxRoundHistories = 2'000'000'000;

// A relative error as "3%", "0.5 %" or a bare fraction "0.03"; a fraction.
// Throws FatalError unless it is above 0 and below 100 % (a bare number of 1
// or more is refused, with a hint to write it as a percent).
double ParseTargetError(const std::string& text);

// The longest --max-time: a year.
inline constexpr double kMaxDurationSeconds = 8760.0 * 3600.0;

// A duration as seconds: "90", "90s", "1.5min", "2h". Throws FatalError
// unless it is a positive number, at most kMaxDurationSeconds, with one of
// those units.
double ParseDuration(const std::string& text);

// The largest relative error (a fraction) over the problem's distances, and
// where it is; infinite when some distance has no dose at all.
struct WorstError {
  double relativeError = 0.0;
  int distanceIndex = 1;  // 1-based
};
WorstError FindWorstError(const ProblemDescription& problem, const RunResults& combined);

// Why a precision run stopped.
enum class RoundStop { kReached, kTimeLimit, kHistoryBound };

// The next round's history count after a round of `histories` whose largest
// error was `worst` (a fraction, infinite when a distance had no dose), for
// the target `target` (0 for a run limited by time only): the count that the
// error scaling err ~ 1/sqrt(N) predicts for the target, times a margin of
// 1.5 (the error of ten batches is itself uncertain by some 25 %), at most
// 100 times `histories` (10 times while a distance has no dose, or without a
// target), rounded up to two significant digits and held to `bound`. No value
// when the target is met or `histories` is already the bound.
std::optional<int> NextRoundHistories(int histories, double worst, double target, int bound);

// The round of `next` histories cut to what the time left allows at the pace
// of the last round (`histories` in `roundSeconds`), with a tenth to spare,
// rounded down to two significant digits. No value when what fits is not at
// least 1.25 times the last round: too little gain to be worth the time.
std::optional<int> FitRoundToTime(int next, int histories, double roundSeconds,
                                  double remainingSeconds);

// The most histories a single-sequence run of `problem` can track within the
// period of its generator (estimated as the period warning estimates a run's
// draws), held to kMaxRoundHistories.
int SingleSequenceHistoryBound(const ProblemDescription& problem, const RunSettings& settings);

// A relative error (a fraction) as the report writes it: "2.71 %".
std::string PercentText(double fraction);

}  // namespace doril
