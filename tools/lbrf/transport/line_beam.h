// Response of an infinite homogeneous air medium to a monodirectional photon
// beam: the dose at ring detectors about the beam axis, by Monte Carlo with
// next-event estimation, plus the once-scattered dose by quadrature.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

// Dose from first collisions on the beam line at one ring, by quadrature over
// the scattering angle (rad per beam photon).
double FirstCollisionDose(const AirPhysics& physics, double energy, double angleDeg,
                          double distanceM, double cutoffEnergy);

// Computes every problem. Thread t draws from stream t of the seed and runs
// its fixed share of every problem's histories, in problem order, so the
// results depend only on the seed and the thread count. `historiesDone`, when
// given, is incremented as histories finish (for a progress display).
std::vector<BeamResponse> ComputeBeamResponses(const AirTable& table,
                                               const std::vector<BeamProblem>& problems,
                                               const BeamSettings& settings,
                                               std::atomic<std::int64_t>* historiesDone);

}  // namespace doril::lbrf
