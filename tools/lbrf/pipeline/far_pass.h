// The far rings of every energy computed by a Monte Carlo pass of their own.
//
// One weight window cannot serve a ring at 20 m and one at 3000 m alike: the
// default window keeps the near rings precise and leaves few photons beyond
// about 1 km, where the response is 10^-5 to 10^-10 of its near value. The
// far pass scores only the rings from `fromM` on (a third of the rings, so
// a collision costs a third as much) under a window, an exponential
// transform and a roulette made for them; the near pass scores the rest.
// Each ring's value comes from one pass, so both stay unbiased.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

struct FarPassOptions {
  double fromM = 700.0;        // rings at this distance and beyond; 0: one pass for every ring
  double historyShare = 0.35;  // of each energy's histories
  // The near pass's roulette beyond 1.1 times its farthest ring (its
  // beyondFactor, unless the settings give one): it need not follow the
  // photons that have left its rings.
  double nearBeyondFactor = 2.0;
};

// Several quantities' responses of the same histories, one list per quantity.
using PassComputer = std::function<std::vector<std::vector<BeamResponse>>(
    const std::vector<BeamProblem>&, const BeamSettings&, std::atomic<std::int64_t>*)>;

// The far pass's weight window at a beam energy: the target falls as
// exp(-beam mu r) and further as exp(-angle mu (r - z) / 2) away from the
// beam (z along it), about as the dose does there.
struct FarWindow {
  double beam, angle;
};

FarWindow FarWindowAt(double energy);

// The settings of the far pass: those given, with the exponential transform
// 0.6 along the radius, the roulette beyond the farthest ring and random
// streams of their own (the window is each problem's FarWindowAt).
BeamSettings FarPassSettings(const BeamSettings& settings);

// The histories both passes run for `problems`.
std::int64_t PassHistories(const std::vector<BeamProblem>& problems, const FarPassOptions& far);

// The responses of `problems` (per quantity), from one pass or, when
// far.fromM > 0, from a near pass with `settings` (and far.nearBeyondFactor)
// and a far pass with FarPassSettings(settings), merged ring by ring. A
// problem's distances must be ascending.
std::vector<std::vector<BeamResponse>> ComputeInPasses(const PassComputer& compute,
                                                       const std::vector<BeamProblem>& problems,
                                                       const BeamSettings& settings,
                                                       const FarPassOptions& far,
                                                       std::atomic<std::int64_t>* done);

}  // namespace doril::lbrf
