// Histograms of the photons that leave the top of the shield, by detector
// distance, photon kind, angle to the detector and (scattered photons) energy.
#pragma once

#include <array>
#include <cstdint>

#include "model/problem_description.h"

namespace doril {

// The kind of a tracked photon, which decides the tally it escapes into.
enum class PhotonKind {
  Uncollided = 0,    // source photon that has not interacted
  Annihilation = 1,  // 0.511 MeV annihilation photon that has not scattered
  Scattered = 2,     // photon that has Compton-scattered since its creation
};

inline constexpr int kAngleBinCount = 20;

// Angle bin edges in degrees; bin k (1-based) holds edge[k-1] < angle <= edge[k].
inline constexpr std::array<double, kAngleBinCount + 1> angleBinEdges = {
    0, 1, 2, 3, 5, 7, 10, 15, 20, 30, 40, 50, 60, 70, 80, 90, 100, 120, 140, 160, 180};

// Escape counts, indexed [K-1][ie-1][ia-1]: distance K, energy bin ie, angle bin ia.
struct EscapeTallies {
  std::int32_t scatteredCounts[kMaxDistances][kMaxEnergyBins][kAngleBinCount]{};
  std::int32_t annihilationCounts[kMaxDistances][kAngleBinCount]{};
  std::int32_t uncollidedCounts[kMaxDistances][kAngleBinCount]{};
};

// Zeroes, for all distances, the energy bins 1..energyBinCount and angle bins
// 1..angleBinCount. Energy bins above energyBinCount keep what they hold.
void ClearEscapeTallies(EscapeTallies& tallies, int energyBinCount, int angleBinCount);

// Adds the counts of `from` to `into` for all distances, energy bins
// 1..energyBinCount and angle bins 1..angleBinCount: the tallies of one batch
// filled in parts, by several threads, add up exactly.
void AddEscapeTallies(EscapeTallies& into, const EscapeTallies& from, int energyBinCount,
                      int angleBinCount);

// Number of the binCount + 1 ascending edges that lie strictly below value:
// k for edge[k-1] < value <= edge[k], 0 at or below edge[0], binCount + 1
// above the last edge. Bisection.
int LocateBin(const double* edges, int binCount, double value);

// Each adds 1 to the bin of the photon's angle acos(cosAngle) to detector
// distanceIndex (1-based) and, for a scattered photon, of its energy in MeV
// (bins from problem.energyBinEdges). An index beyond either end of a range is
// counted in the nearest bin; arguments outside the capacities are clamped.
void ScoreScatteredPhoton(EscapeTallies& tallies, const ProblemDescription& problem,
                          int energyBinCount, int angleBinCount, int distanceIndex, double cosAngle,
                          double energy);
void ScoreAnnihilationPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                             double cosAngle);
void ScoreUncollidedPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                           double cosAngle);

}  // namespace doril
