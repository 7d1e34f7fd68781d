#include "transport/escape_tallies.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
}  // namespace

int AngleSlotByArcCosine(int angleBinCount, double cosAngle, double pi) {
  const int binCount = ClampCount(angleBinCount, kAngleBinCount);
  const double degrees = std::acos(std::clamp(cosAngle, -1.0, 1.0)) * 180.0 / pi;
  return BinSlot(LocateBin(angleBinEdges.data(), binCount, degrees), binCount);
}

AngleBinCosines MakeAngleBinCosines(int angleBinCount) {
  AngleBinCosines cosines;
  cosines.angleBinCount = ClampCount(angleBinCount, kAngleBinCount);
  cosines.lowerCosine.fill(-std::numeric_limits<double>::infinity());
  cosines.upperCosine.fill(-std::numeric_limits<double>::infinity());
  for (int k = 1; k < cosines.angleBinCount; ++k) {
    const double edgeCosine = std::cos(angleBinEdges[k] * kPi / 180.0);
    cosines.lowerCosine[k - 1] = edgeCosine - kAngleEdgeBand;
    cosines.upperCosine[k - 1] = edgeCosine + kAngleEdgeBand;
  }
  constexpr double kCellWidth = 2.0 / kAngleCells;
  for (int i = 0; i <= kAngleCells; ++i) {
    const double low = i * kCellWidth - 1.0 - kAngleCellMargin;  // i * kCellWidth - 1 is exact
    const double high = (i + 1) * kCellWidth - 1.0 + kAngleCellMargin;
    bool nearBand = false;
    for (int k = 1; k < cosines.angleBinCount; ++k) {
      nearBand =
          nearBand || (cosines.lowerCosine[k - 1] <= high && cosines.upperCosine[k - 1] >= low);
    }
    // Between two bands every cosine has the bin of the cell's middle; the
    // search finds it without the arc cosine (either pi).
    cosines.cellSlot[i] = static_cast<std::int8_t>(
        nearBand ? -1 : AngleSlotBySearch(cosines, (low + high) / 2.0, kPi));
  }
  return cosines;
}

int AngleSlotBySearch(const AngleBinCosines& cosines, double cosAngle, double pi) {
  // The inner edges below the angle (the angle in degrees above the edge) are
  // those whose band lies wholly above the cosine: a prefix of the edges,
  // since the bands descend and do not overlap. Its length, by halving steps
  // without branches.
  int below = 0;
  for (int step = (kAngleEdgeSlots + 1) / 2; step > 0; step /= 2) {
    below += cosAngle < cosines.lowerCosine[below + step - 1] ? step : 0;
  }
  // The next edge is not below the angle when the cosine lies above its band
  // too; within the band the arc cosine decides.
  if (below < cosines.angleBinCount - 1 && !(cosAngle > cosines.upperCosine[below])) {
    return AngleSlotByArcCosine(cosines.angleBinCount, cosAngle, pi);
  }
  return below;
}

int EnergySlot(const std::array<double, kMaxEnergyBins + 1>& edges, int energyBinCount,
               double energy) {
  const int energyBins = ClampCount(energyBinCount, kMaxEnergyBins);
  return BinSlot(LocateBin(edges.data(), energyBins, energy), energyBins);
}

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

void AddExactly(ExactSum& sum, double value) {
  if (!(value > 0.0)) {
    return;  // nothing to add (a weight is never negative)
  }
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  // The position of the mantissa's lowest bit above 2^-128.
  int position = exponent - 53 + 128;
  if (position < 0) {
    mantissa = position <= -64 ? 0 : mantissa >> -position;
    position = 0;
  }
  const int limb = position / 64;
  const int shift = position % 64;
  if (limb > 2) {
    return;  // 2^64 or more: beyond the range (no weight sum of a run comes near)
  }
  const std::uint64_t low = mantissa << shift;
  const std::uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
  const auto add = [&sum](int i, std::uint64_t part) {
    for (; i < 3 && part != 0; ++i) {
      const std::uint64_t before = sum.limbs[i];
      sum.limbs[i] = before + part;
      part = sum.limbs[i] < before ? 1 : 0;  // the carry
    }
  };
  add(limb, low);
  add(limb + 1, high);
}

double ValueOf(const ExactSum& sum) {
  return static_cast<double>(sum.limbs[2]) + std::ldexp(static_cast<double>(sum.limbs[1]), -64) +
         std::ldexp(static_cast<double>(sum.limbs[0]), -128);
}

namespace {
// Calls f(to, from) for every bin in use of two weight records.
template <typename To, typename From, typename F>
void ForEachWeightBin(To& to, From& from, int energyBinCount, int angleBinCount, F f) {
  const int energyBins = ClampCount(energyBinCount, kMaxEnergyBins);
  const int angleBins = ClampCount(angleBinCount, kAngleBinCount);
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ia = 0; ia < angleBins; ++ia) {
      for (int ie = 0; ie < energyBins; ++ie) {
        f(to.scattered[k][ie][ia], from.scattered[k][ie][ia]);
      }
      f(to.annihilation[k][ia], from.annihilation[k][ia]);
      f(to.uncollided[k][ia], from.uncollided[k][ia]);
    }
  }
}
}  // namespace

void ClearEscapeWeights(EscapeWeights& weights, int energyBinCount, int angleBinCount) {
  ForEachWeightBin(weights, weights, energyBinCount, angleBinCount,
                   [](double& to, double&) { to = 0.0; });
}

void AddEscapeWeights(ExactEscapeWeights& into, const EscapeWeights& from, int energyBinCount,
                      int angleBinCount) {
  ForEachWeightBin(into, from, energyBinCount, angleBinCount,
                   [](ExactSum& to, double value) { AddExactly(to, value); });
}

void RoundEscapeWeights(EscapeWeights& into, const ExactEscapeWeights& from, int energyBinCount,
                        int angleBinCount) {
  ForEachWeightBin(into, from, energyBinCount, angleBinCount,
                   [](double& to, const ExactSum& sum) { to = ValueOf(sum); });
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
  const int ie = EnergySlot(problem.energyBinEdges, energyBinCount, energy);
  const int ia = AngleSlotByArcCosine(angleBinCount, cosAngle, kPi);
  ++tallies.scatteredCounts[DistanceSlot(distanceIndex)][ie][ia];
}

void ScoreAnnihilationPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                             double cosAngle) {
  ++tallies.annihilationCounts[DistanceSlot(distanceIndex)]
                              [AngleSlotByArcCosine(angleBinCount, cosAngle, kPi14Decimals)];
}

void ScoreUncollidedPhoton(EscapeTallies& tallies, int angleBinCount, int distanceIndex,
                           double cosAngle) {
  ++tallies.uncollidedCounts[DistanceSlot(distanceIndex)]
                            [AngleSlotByArcCosine(angleBinCount, cosAngle, kPi14Decimals)];
}

}  // namespace doril
