#include "run/sequence_draws.h"

#include <algorithm>
#include <memory>

#include "console/console.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/tracking.h"

namespace doril {

std::optional<std::int64_t> EstimateSingleSequenceDraws(const ProblemDescription& problem,
                                                        const RunSettings& settings) {
  const RunPlan plan = PlanRun(problem, settings);
  const std::int64_t tracked =
      static_cast<std::int64_t>(plan.historiesPerBatch) * std::min(problem.batchCount, kBatchCount);
  if (tracked <= 0) {
    return 0;
  }
  const std::int64_t pilot = std::min<std::int64_t>(tracked, kPilotHistories);
  const TransportSetup setup = PrepareTransport(problem);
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
  return static_cast<std::int64_t>(static_cast<double>(random.draws) / static_cast<double>(pilot) *
                                   static_cast<double>(tracked));
}

bool ExceedsSingleSequencePeriod(std::int64_t draws) {
  return draws > kMinimalStandardPeriod;
}

}  // namespace doril
