/*
 * Predicts the random draws of a run by tracking its first histories on a private counting
 * generator. The tallies of this pilot are thrown away; only the draw count matters.
 * ExceedsSingleSequencePeriod then compares such a count with the generator's period.
 */
#include "run/sequence_draws.h"

#include <algorithm>
#include <memory>

#include "console/console.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {

std::int64_t TrackedHistories(const ProblemDescription& problem, const RunSettings& settings) {
  // Widened before the multiplication, so the product is formed in 64 bits.
  return static_cast<std::int64_t>(PlanRun(problem, settings).historiesPerBatch) *
         std::min(problem.batchCount, kBatchCount);
}

std::optional<std::int64_t> EstimateSingleSequenceDraws(const ProblemDescription& problem,
                                                        const RunSettings& settings) {
  // Tested here as well, so that the transport is not prepared when there is nothing to track.
  if (TrackedHistories(problem, settings) <= 0) {
    return 0;
  }
  return EstimateSingleSequenceDraws(problem, settings, PrepareTransport(problem));
}

std::optional<std::int64_t> EstimateSingleSequenceDraws(const ProblemDescription& problem,
                                                        const RunSettings& settings,
                                                        const TransportSetup& setup) {
  const std::int64_t tracked = TrackedHistories(problem, settings);
  if (tracked <= 0) {
    return 0;
  }
  const std::int64_t pilot = std::min<std::int64_t>(tracked, kPilotHistories);
  auto tallies = std::make_unique<EscapeTallies>();
  CountingRandom random;  // starts where a run starts, at 1
  std::int64_t sampledDirectionCount = 0;
  try {
    for (std::int64_t history = 0; history < pilot; ++history) {
      TrackSourcePhoton(setup, random, *tallies, sampledDirectionCount);
    }
  } catch (const FatalError&) {
    return std::nullopt;
  }
  if (pilot == tracked) {
    return random.draws;
  }
  // Scaled in floating point and truncated: 12000 draws in 1000 pilot histories become 12000000
  // for 1000000 histories.
  return static_cast<std::int64_t>(static_cast<double>(random.draws) / static_cast<double>(pilot) *
                                   static_cast<double>(tracked));
}

bool ExceedsSingleSequencePeriod(std::int64_t draws) {
  // A run that uses exactly one full period repeats nothing yet, hence the strict comparison.
  return draws > kMinimalStandardPeriod;
}

}  // namespace doril
