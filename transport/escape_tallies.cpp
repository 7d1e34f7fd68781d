#include "transport/escape_tallies.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"

namespace doril {

namespace {
int ClampCount(int count, int capacity) {
  return std::clamp(count, 1, capacity);
}

// 0-based slot of a located bin index, counting indices 0 and binCount + 1
// (values at or beyond the ends of the range) in the nearest bin.
int BinSlot(int located, int binCount) {
  return std::clamp(located, 1, binCount) - 1;
}

int DistanceSlot(int distanceIndex) {
  return std::clamp(distanceIndex, 1, kMaxDistances) - 1;
}

// 0-based angle bin of the photon whose direction makes the angle
// acos(cosAngle) with the line to the detector. A cosine that rounding has
// pushed just outside [-1, 1] counts as the end of the range.
int AngleSlot(int angleBinCount, double cosAngle, double pi) {
  const int binCount = ClampCount(angleBinCount, kAngleBinCount);
  const double degrees = std::acos(std::clamp(cosAngle, -1.0, 1.0)) * 180.0 / pi;
  return BinSlot(LocateBin(angleBinEdges.data(), binCount, degrees), binCount);
}
}  // namespace

void ClearEscapeTallies(EscapeTallies& tallies, int energyBinCount, int angleBinCount) {
  const int energyBins = ClampCount(energyBinCount, kMaxEnergyBins);
  const int angleBins = ClampCount(angleBinCount, kAngleBinCount);
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ie = 0; ie < energyBins; ++ie) {
      std::fill_n(tallies.scatteredCounts[k][ie], angleBins, 0);
    }
    std::fill_n(tallies.annihilationCounts[k], angleBins, 0);
    std::fill_n(tallies.uncollidedCounts[k], angleBins, 0);
  }
}

void AddEscapeTallies(EscapeTallies& into, const EscapeTallies& from, int energyBinCount,
                      int angleBinCount) {
  const int energyBins = ClampCount(energyBinCount, kMaxEnergyBins);
  const int angleBins = ClampCount(angleBinCount, kAngleBinCount);
  const auto add = [angleBins](std::int32_t* to, const std::int32_t* counts) {
    for (int ia = 0; ia < angleBins; ++ia) {
      to[ia] += counts[ia];
    }
  };
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ie = 0; ie < energyBins; ++ie) {
      add(into.scatteredCounts[k][ie], from.scatteredCounts[k][ie]);
    }
    add(into.annihilationCounts[k], from.annihilationCounts[k]);
    add(into.uncollidedCounts[k], from.uncollidedCounts[k]);
  }
}

int LocateBin(const double* edges, int binCount, double value) {
  // Smallest index whose edge is not below the value = number of edges below it.
  // A NaN value compares false everywhere and gives 0.
  int low = 0;
  int high = binCount + 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (edges[middle] < value) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void ScoreScatteredPhoton(EscapeTallies& tallies, const ProblemDescription& problem,
                          int energyBinCount, int angleBinCount, int distanceIndex, double cosAngle,
                          double energy) {
  const int energyBins = ClampCount(energyBinCount, kMaxEnergyBins);
  const int ie = BinSlot(LocateBin(problem.energyBinEdges.data(), energyBins, energy), energyBins);
  const int ia = AngleSlot(angleBinCount, cosAngle, kPi);
  ++tallies.scatteredCounts[DistanceSlot(distanceIndex)][ie][ia];
}

void ScoreAnnihilationPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                             double cosAngle) {
  ++tallies.annihilationCounts[DistanceSlot(distanceIndex)]
                              [AngleSlot(angleBinCount, cosAngle, kPi14Decimals)];
}

void ScoreUncollidedPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                           double cosAngle) {
  ++tallies.uncollidedCounts[DistanceSlot(distanceIndex)]
                            [AngleSlot(angleBinCount, cosAngle, kPi14Decimals)];
}

}  // namespace doril
