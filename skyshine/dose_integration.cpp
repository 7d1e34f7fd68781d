/*
 * Turns the photons tallied behind the shield into dose at each detector distance. A response
 * cache is filled first, with one value per distance, angle bin and energy, from the fit tables or
 * a response table. Each batch then multiplies its tallies by the matching cache entries and sums
 * them, normalised to one source photon. Builders and summation take their loop bounds from
 * ExtentOf, so the sums read the entries that were filled for the same problem.
 */
#include "skyshine/dose_integration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "model/constants.h"
#include "skyshine/lbrf_evaluation.h"

namespace doril {
namespace {

// The distances and bins in use, bounded by the capacities of the tallies.
struct Extent {
  int distances;
  int energyBins;
  int angleBins;
};

// The lower bound of 1 means that a count of 0 is handled as one distance or bin; the upper bounds
// keep indices inside the fixed arrays.
Extent ExtentOf(const ProblemDescription& problem) {
  return {std::clamp(DistanceCount(problem), 1, kMaxDistances),
          std::clamp(problem.energyBinCount, 1, kMaxEnergyBins),
          std::clamp(problem.angleBinCount, 1, kAngleBinCount)};
}

}  // namespace

// distanceIndex counts from 1 and is not checked. A height of 3 m and a horizontal distance of 4 m
// give 5 m.
double SlantDistanceM(const ProblemDescription& problem, int distanceIndex) {
  const double h = EscapePlaneHeightM(problem);
  const double x = problem.detectorDistancesM[distanceIndex - 1];
  return std::sqrt(h * h + x * x);
}

namespace {

// Fills the cache entries in use with evaluate(energy, angle, slant distance).
template <typename Evaluate>
void FillCache(LbrfResponseCache& cache, const ProblemDescription& problem, Evaluate evaluate) {
  const Extent extent = ExtentOf(problem);
  for (int k = 0; k < extent.distances; ++k) {
    const double slantM = SlantDistanceM(problem, k + 1);
    for (int ia = 0; ia < extent.angleBins; ++ia) {
      // Each bin is represented by its midpoint, so n bins need n + 1 edges: edges 10 and 20 give
      // 15.
      const double angle = (angleBinEdges[ia] + angleBinEdges[ia + 1]) / 2.0;
      cache.annihilation[k][ia] = evaluate(kAnnihilationPhotonEnergy, angle, slantM);
      cache.uncollided[k][ia] = evaluate(problem.sourceEnergy, angle, slantM);
      for (int ie = 0; ie < extent.energyBins; ++ie) {
        const double energy = (problem.energyBinEdges[ie] + problem.energyBinEdges[ie + 1]) / 2.0;
        cache.scattered[k][ie][ia] = evaluate(energy, angle, slantM);
      }
    }
  }
}

}  // namespace

void BuildResponseCache(LbrfResponseCache& cache, const LbrfTables& tables,
                        const ProblemDescription& problem) {
  // The same responses as FillCache with EvaluateLbrf, evaluated as one grid:
  // energies are the annihilation line, the source line and the bins' midpoints.
  static_assert(kMaxEnergyBins + 2 <= kLbrfGridMaxEnergies && kAngleBinCount <= kLbrfGridMaxAngles);
  const Extent extent = ExtentOf(problem);
  std::array<double, kMaxDistances> slantsM{};
  std::array<double, kAngleBinCount> angles{};
  std::array<double, kMaxEnergyBins + 2> energies{};
  for (int k = 0; k < extent.distances; ++k) {
    slantsM[k] = SlantDistanceM(problem, k + 1);
  }
  for (int ia = 0; ia < extent.angleBins; ++ia) {
    angles[ia] = (angleBinEdges[ia] + angleBinEdges[ia + 1]) / 2.0;
  }
  // The two lines come first and the bins start at index 2; the copy into the cache below relies
  // on this order.
  energies[0] = kAnnihilationPhotonEnergy;
  energies[1] = problem.sourceEnergy;
  for (int ie = 0; ie < extent.energyBins; ++ie) {
    energies[ie + 2] = (problem.energyBinEdges[ie] + problem.energyBinEdges[ie + 1]) / 2.0;
  }
  const int energyCount = extent.energyBins + 2;
  // The cast makes the whole product std::size_t instead of int.
  std::vector<double> responses(static_cast<std::size_t>(extent.distances) * energyCount *
                                extent.angleBins);
  EvaluateLbrfGrid(tables, energies.data(), energyCount, angles.data(), extent.angleBins,
                   slantsM.data(), extent.distances, problem.airDensity, responses.data());
  // One running index reads the grid with distance outermost, then energy, then angle, so these
  // loops must keep that order. With 2 angles and 3 bins a distance takes (3 + 2) * 2 = 10 values;
  // at the second distance, bin ie = 1 with ia = 0 is value 10 + 3 * 2 = 16.
  std::size_t n = 0;
  for (int k = 0; k < extent.distances; ++k) {
    for (int ia = 0; ia < extent.angleBins; ++ia) {
      cache.annihilation[k][ia] = responses[n++];
    }
    for (int ia = 0; ia < extent.angleBins; ++ia) {
      cache.uncollided[k][ia] = responses[n++];
    }
    for (int ie = 0; ie < extent.energyBins; ++ie) {
      for (int ia = 0; ia < extent.angleBins; ++ia) {
        cache.scattered[k][ie][ia] = responses[n++];
      }
    }
  }
}

void BuildResponseCaches(LbrfResponseCache& cache, LbrfResponseCache* errors,
                         const LbrfTables& tables, const ResponseChoice& choice,
                         const ProblemDescription& problem) {
  const double density = problem.airDensity;
  // Without a table there is no uncertainty to give, so errors is left untouched even when it is
  // not null.
  if (choice.table == nullptr) {
    BuildResponseCache(cache, tables, problem);
    return;
  }
  const ResponseTable& table = *choice.table;
  // A table may be present but not evaluated: the doses then come from the fit, and the table
  // serves only to judge the fit's error below.
  if (choice.evaluateTable) {
    FillCache(cache, problem, [&](double energy, double angle, double slantM) {
      return EvaluateResponseTable(table, tables, energy, angle, slantM, density).value;
    });
  } else {
    BuildResponseCache(cache, tables, problem);
  }
  if (errors == nullptr) {
    return;
  }
  // Holds absolute errors, in the unit of the response, so that they can be summed like doses: a
  // response of 4 with a relative uncertainty of 0.05 is stored as 0.2. The uncertainty has to
  // belong to the response placed in cache, hence the same choice between table and fit.
  FillCache(*errors, problem, [&](double energy, double angle, double slantM) {
    if (choice.evaluateTable) {
      const ResponseValue value =
          EvaluateResponseTable(table, tables, energy, angle, slantM, density);
      return value.value * value.relUncertainty;
    }
    return EvaluateLbrf(tables, energy, angle, slantM, density) *
           FitRelativeError(table, tables, energy, angle, slantM, density);
  });
}

namespace {

// What one bin of the tallies holds: a count, or a sum of weights.
double Scattered(const EscapeTallies& t, int k, int ie, int ia) {
  // These overloads give BatchDose one way to read both tally types; the argument type selects
  // counts or weights at compile time.
  return static_cast<double>(t.scatteredCounts[k][ie][ia]);
}
double Annihilation(const EscapeTallies& t, int k, int ia) {
  return static_cast<double>(t.annihilationCounts[k][ia]);
}
double Uncollided(const EscapeTallies& t, int k, int ia) {
  return static_cast<double>(t.uncollidedCounts[k][ia]);
}
double Scattered(const EscapeWeights& t, int k, int ie, int ia) {
  return t.scattered[k][ie][ia];
}
double Annihilation(const EscapeWeights& t, int k, int ia) {
  return t.annihilation[k][ia];
}
double Uncollided(const EscapeWeights& t, int k, int ia) {
  return t.uncollided[k][ia];
}

// Adds up tally times response over all bins in use, separately for the three kinds of photon. The
// cache must have been built for this same problem, since neither its energies nor its distances
// are checked here.
template <typename Tallies>
bool BatchDose(const LbrfResponseCache& cache, const Tallies& tallies,
               const ProblemDescription& problem, double coneFraction,
               std::int64_t sampledDirectionCount, std::array<double, kMaxDistances>& dose) {
  // Also guards the division below. dose is not touched, so the caller must look at the return
  // value before using it.
  if (sampledDirectionCount <= 0) {
    return false;  // no source photon stands behind this batch's counts
  }
  // Tallies come only from directions inside the cone, so the cone's share of the emission scales
  // them to one photon emitted in all directions. With a share of 0.25 and 1000 directions each
  // count weighs 0.00025, and 40 counts weigh 0.01.
  const double weight = coneFraction / static_cast<double>(sampledDirectionCount);
  const Extent extent = ExtentOf(problem);
  for (int k = 0; k < extent.distances; ++k) {
    double scattered = 0.0;
    double annihilation = 0.0;
    double uncollided = 0.0;
    for (int ia = 0; ia < extent.angleBins; ++ia) {
      // The weight is applied to the tally before the response. Regrouping the product or
      // reordering the sums can change the last bits of the dose.
      annihilation += (Annihilation(tallies, k, ia) * weight) * cache.annihilation[k][ia];
      uncollided += (Uncollided(tallies, k, ia) * weight) * cache.uncollided[k][ia];
      for (int ie = 0; ie < extent.energyBins; ++ie) {
        scattered += (Scattered(tallies, k, ie, ia) * weight) * cache.scattered[k][ie][ia];
      }
    }
    // Assigned, not added, so a reused array needs no clearing; entries beyond the distances in
    // use keep their old values.
    dose[k] = scattered + annihilation + uncollided;
  }
  return true;
}

}  // namespace

bool ComputeBatchDose(const LbrfResponseCache& cache, const EscapeTallies& tallies,
                      const ProblemDescription& problem, double coneFraction,
                      std::int64_t sampledDirectionCount, std::array<double, kMaxDistances>& dose) {
  return BatchDose(cache, tallies, problem, coneFraction, sampledDirectionCount, dose);
}

bool ComputeBatchDose(const LbrfResponseCache& cache, const EscapeWeights& weights,
                      const ProblemDescription& problem, double coneFraction,
                      std::int64_t sampledDirectionCount, std::array<double, kMaxDistances>& dose) {
  return BatchDose(cache, weights, problem, coneFraction, sampledDirectionCount, dose);
}

// Adds one batch directly to a pair of sums, without keeping the batch dose. A batch with no
// sampled direction leaves both sums unchanged.
void AccumulateBatchDose(const LbrfResponseCache& cache, const EscapeTallies& tallies,
                         const ProblemDescription& problem, double coneFraction,
                         std::int64_t sampledDirectionCount,
                         std::array<double, kMaxDistances>& doseSum,
                         std::array<double, kMaxDistances>& doseSquareSum) {
  std::array<double, kMaxDistances> dose{};
  if (!ComputeBatchDose(cache, tallies, problem, coneFraction, sampledDirectionCount, dose)) {
    return;
  }
  for (int k = 0; k < ExtentOf(problem).distances; ++k) {
    doseSum[k] += dose[k];
    // The square is taken of the whole batch dose, because the spread between batches is what the
    // two sums are meant to yield.
    doseSquareSum[k] += dose[k] * dose[k];
  }
}

}  // namespace doril
