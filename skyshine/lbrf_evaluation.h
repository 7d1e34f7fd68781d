// Line-beam response function: the skyshine dose per photon at a detector at
// distance x from the point where a photon of energy E enters the air at an
// angle phi to the line towards the detector.
#pragma once

#include "model/response_grids.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

// Response in rad per photon for energy (MeV), angle (degrees, 0..180),
// distanceM (> 0) and air density (g/cm3). The result is undefined for a
// distance of 0 or for extrapolations that make an interpolated value non-positive.
double EvaluateLbrf(const LbrfTables& tables, double energy, double angle, double distanceM,
                    double airDensity);

// Capacities of EvaluateLbrfGrid's energies and angles.
inline constexpr int kLbrfGridMaxEnergies = 64;
inline constexpr int kLbrfGridMaxAngles = 32;

// EvaluateLbrf at every distance, energy and angle given, into
// responses[(k * energyCount + ie) * angleCount + ia]: the same values, each
// node's fit computed once per distance instead of once per response.
void EvaluateLbrfGrid(const LbrfTables& tables, const double* energies, int energyCount,
                      const double* angles, int angleCount, const double* distancesM,
                      int distanceCount, double airDensity, double* responses);

}  // namespace doril
