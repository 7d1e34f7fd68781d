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

// The weights of the escapes of the weighted game, indexed as EscapeTallies:
// the sum of the weights of the photons each bin received.
struct EscapeWeights {
  double scattered[kMaxDistances][kMaxEnergyBins][kAngleBinCount]{};
  double annihilation[kMaxDistances][kAngleBinCount]{};
  double uncollided[kMaxDistances][kAngleBinCount]{};
};

// A sum of non-negative doubles that is exact, so that it does not depend on
// the order of the additions: a fixed-point number of 192 bits, limb i
// weighing 2^(64 i - 128). Bits below 2^-128 of an added value are dropped
// (far below any weight a run keeps); values must stay below 2^64.
struct ExactSum {
  std::array<std::uint64_t, 3> limbs{};
};
void AddExactly(ExactSum& sum, double value);
double ValueOf(const ExactSum& sum);  // rounded to the nearest double, or close to it

// EscapeWeights as exact sums: the weights of the blocks of a batch, added in
// whatever order the threads finish them, give the same batch bit for bit.
struct ExactEscapeWeights {
  ExactSum scattered[kMaxDistances][kMaxEnergyBins][kAngleBinCount];
  ExactSum annihilation[kMaxDistances][kAngleBinCount];
  ExactSum uncollided[kMaxDistances][kAngleBinCount];
};

// Zeroes the bins 1..energyBinCount and 1..angleBinCount at every distance.
void ClearEscapeWeights(EscapeWeights& weights, int energyBinCount, int angleBinCount);
// Adds `from` into `into`, exactly, over the same bins.
void AddEscapeWeights(ExactEscapeWeights& into, const EscapeWeights& from, int energyBinCount,
                      int angleBinCount);
// The sums of `from` as doubles, over the same bins (the others untouched).
void RoundEscapeWeights(EscapeWeights& into, const ExactEscapeWeights& from, int energyBinCount,
                        int angleBinCount);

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

// The 0-based angle bin of a photon whose direction makes the angle
// acos(cosAngle) with the line to the detector: the bin of the angle in
// degrees, acos(cosAngle) * 180 / pi, by LocateBin, with the indices beyond
// either end counted in the nearest bin. A cosine that rounding has pushed
// just outside [-1, 1] counts as the end of the range.
int AngleSlotByArcCosine(int angleBinCount, double cosAngle, double pi);

// Half the width, in cosine, of the band around the cosine of each inner
// angle-bin edge within which the bin is taken from the arc cosine. Outside
// it the comparison with the edge's cosine decides: the arc cosine, its
// conversion to degrees and the different values of pi move an angle by less
// than 1e-14 radians, and a cosine 2^-40 (9.1e-13) away from an edge's is at
// least that far from it in angle. tests/transport/escape_tallies_test.cpp
// checks every double next to each band and around each edge.
inline constexpr double kAngleEdgeBand = 0x1.0p-40;

// The cosines of the inner angle-bin edges 1 .. angleBinCount - 1, each with
// its band: index k - 1 for edge k, descending. The entries beyond the edges
// in use, up to a power of two less one for a search in halving steps, hold
// -infinity.
inline constexpr int kAngleEdgeSlots = 31;
static_assert(kAngleBinCount - 1 <= kAngleEdgeSlots);

// [-1, 1] cut into cells of equal width in cosine: cell i holds the cosines c
// with (c + 1) * kAngleCells / 2 in [i, i + 1), cell kAngleCells the cosine 1.
inline constexpr int kAngleCells = 4096;
// A cell is taken to lie wholly within one bin only when no band lies within
// this distance of it: c + 1 is rounded by at most 2.2e-16.
inline constexpr double kAngleCellMargin = 0x1.0p-30;

struct AngleBinCosines {
  int angleBinCount = kAngleBinCount;
  std::array<double, kAngleEdgeSlots> lowerCosine{};  // cos(edge k) - kAngleEdgeBand
  std::array<double, kAngleEdgeSlots> upperCosine{};  // cos(edge k) + kAngleEdgeBand
  // The bin of every cosine of the cell, or -1 for a cell near a band.
  std::array<std::int8_t, kAngleCells + 1> cellSlot{};
};

AngleBinCosines MakeAngleBinCosines(int angleBinCount);

// The same bin as AngleSlotByArcCosine(angleBinCount, cosAngle, pi), found by
// comparing the cosine with the edges' cosines: a cosine below an edge's band
// is an angle above that edge, one above the band an angle at or below it,
// and one inside a band is converted by the arc cosine after all.
int AngleSlotBySearch(const AngleBinCosines& cosines, double cosAngle, double pi);

// The same bin again: the bin of the cosine's cell where the cell lies
// between two bands, otherwise AngleSlotBySearch. Inline: it is called for
// every escape at every distance.
inline int AngleSlotByCosine(const AngleBinCosines& cosines, double cosAngle, double pi) {
  if (cosAngle >= -1.0 && cosAngle <= 1.0) {
    const int slot =
        cosines.cellSlot[static_cast<int>((cosAngle + 1.0) * static_cast<double>(kAngleCells / 2))];
    if (slot >= 0) {
      return slot;
    }
  }
  return AngleSlotBySearch(cosines, cosAngle, pi);
}

// The 0-based energy bin of a scattered photon of `energy` MeV, over the
// energy bin edges (a problem's energyBinEdges), the indices beyond either end
// counted in the nearest bin.
int EnergySlot(const std::array<double, kMaxEnergyBins + 1>& edges, int energyBinCount,
               double energy);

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
