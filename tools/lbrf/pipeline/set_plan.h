// What one response set computes: the energies (the grid energies of both
// sets, the fit energies between them, the check energies), the angles and
// distances at each, and the histories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lbrf/fit/joint_fit.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/pipeline/far_pass.h"
#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

struct PipelineOptions {
  bool quick = false;         // a few energies and histories, for tests
  double historyScale = 1.0;  // multiplies the histories of every energy
  JointFitOptions fit;
  std::string refitFrom;  // directory of an earlier run's value tables: fit again, no Monte Carlo
  FarPassOptions far;     // the far rings' pass of their own
};

// The program's grid energies of each set, as decimals: the responses are
// computed there.
const std::vector<double>& LowGridEnergies();
const std::vector<double>& HighGridEnergies();

// Energies computed: the grid energies of both sets, the fit energies
// between them, and the check energies (computed with their own random
// streams and not fitted).
std::vector<double> GridEnergies();
std::vector<double> FitEnergies(bool quick);
std::vector<double> CheckEnergies(bool quick);

// Distances (m) computed at one energy: 10 m to 3000 m, below 0.2 MeV only to
// the first beyond 20 mean free paths of the beam photons (at least 300 m).
std::vector<double> DistancesFor(const AirTable& table, double density, double energy, bool quick);

// Angles computed at one energy, and its histories.
std::vector<double> RunAngles(double energy);
std::int64_t HistoriesFor(double energy, const PipelineOptions& options);

// The problems of `energies` in air of `density`, with `share` of the
// histories of each (at least 10).
std::vector<BeamProblem> MakeProblems(const AirTable& table, double density,
                                      const std::vector<double>& energies,
                                      const PipelineOptions& options, double share);

// A number as the tables print it (%g).
std::string FormatNumber(double v);

}  // namespace doril::lbrf
