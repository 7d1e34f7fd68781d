// How many random numbers a run of the single sequence will draw, against
// the period of its generator.
#pragma once

#include <cstdint>
#include <optional>

#include "model/problem_description.h"
#include "run/run_records.h"
#include "transport/tracking.h"

namespace doril {

// Histories of the pilot that estimates a run's draws.
inline constexpr int kPilotHistories = 1000;

// The number of random numbers ComputeRun will draw for the problem:
// counted exactly for a run of at most kPilotHistories histories, otherwise
// estimated from a pilot of that many (the run's first histories, tracked on
// a generator of its own: the run's sequence is not touched) scaled to the
// histories the run tracks. Under 1 ms behind 60 cm of concrete. No value when
// the pilot cannot be tracked (a polygon that admits no direction: the run
// itself reports it).
std::optional<std::int64_t> EstimateSingleSequenceDraws(const ProblemDescription& problem,
                                                        const RunSettings& settings);
// The same with the problem's transport already prepared by PrepareTransport.
std::optional<std::int64_t> EstimateSingleSequenceDraws(const ProblemDescription& problem,
                                                        const RunSettings& settings,
                                                        const TransportSetup& setup);

// Histories ComputeRun tracks for the problem: when at most kPilotHistories,
// the run's own count of its draws (ComputeRun's `draws`) is the estimate.
std::int64_t TrackedHistories(const ProblemDescription& problem, const RunSettings& settings);

// True when a run of that many draws goes beyond the period of the minimal
// standard generator, 2147483646 draws, after which its sequence repeats:
// the later histories then repeat earlier ones, and the batches are no
// longer independent. The parallel engine has no such limit.
bool ExceedsSingleSequencePeriod(std::int64_t draws);

}  // namespace doril
