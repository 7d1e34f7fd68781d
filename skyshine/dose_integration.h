// Skyshine dose of one batch: every escape-tally bin is carried through the air
// with the line-beam response function and summed per detector distance.
#pragma once

#include <array>
#include <cstdint>

#include "model/problem_description.h"
#include "skyshine/lbrf_tables.h"
#include "skyshine/response_table.h"
#include "transport/escape_tallies.h"

namespace doril {

// Response of every tally bin, which does not change within a run:
// EvaluateLbrf at the bin's energy, the angle-bin midpoint and the slant
// distance from the top of the shield to each detector. Indices are
// [distance K - 1][angle bin ia - 1] and [K - 1][energy bin ie - 1][ia - 1].
struct LbrfResponseCache {
  std::array<std::array<double, kAngleBinCount>, kMaxDistances> annihilation{};  // at 0.511 MeV
  std::array<std::array<double, kAngleBinCount>, kMaxDistances> uncollided{};    // at sourceEnergy
  std::array<std::array<std::array<double, kAngleBinCount>, kMaxEnergyBins>, kMaxDistances>
      scattered{};
};

// Straight distance from the top of the shield on the source axis to detector
// distanceIndex (1-based), metres.
double SlantDistanceM(const ProblemDescription& problem, int distanceIndex);

// Fills the cache for the distances, energy bins and angle bins in use.
// Call once per run, after the tables have been loaded.
void BuildResponseCache(LbrfResponseCache& cache, const LbrfTables& tables,
                        const ProblemDescription& problem);

// The response a run evaluates: the fit files, or a set's exact response
// table (which joins the fit beyond its range).
struct ResponseChoice {
  const ResponseTable* table = nullptr;  // the set's table, or null
  bool evaluateTable = false;            // the table's responses instead of the fit's
};

// As BuildResponseCache with the chosen response; with a table, `errors`
// (when not null) receives each bin's response times its relative
// uncertainty: the table's own, or the fit's error against the table.
void BuildResponseCaches(LbrfResponseCache& cache, LbrfResponseCache* errors,
                         const LbrfTables& tables, const ResponseChoice& choice,
                         const ProblemDescription& problem);

// The batch dose estimate D at every distance K = 1..N, in dose[K - 1]
// (entries beyond N are left as they are). The weight of one escape count is
// coneFraction / sampledDirectionCount. Returns false, leaving `dose`
// untouched, for a batch without any sampled direction. The tallies are left
// unchanged.
bool ComputeBatchDose(const LbrfResponseCache& cache, const EscapeTallies& tallies,
                      const ProblemDescription& problem, double coneFraction,
                      std::int64_t sampledDirectionCount, std::array<double, kMaxDistances>& dose);
// The same for the weighted game: each bin holds the sum of the weights of
// its escapes instead of their count.
bool ComputeBatchDose(const LbrfResponseCache& cache, const EscapeWeights& weights,
                      const ProblemDescription& problem, double coneFraction,
                      std::int64_t sampledDirectionCount, std::array<double, kMaxDistances>& dose);

// Adds the batch dose estimate D and D * D at every distance K = 1..N to
// doseSum[K - 1] and doseSquareSum[K - 1]; a batch without any sampled
// direction adds nothing.
void AccumulateBatchDose(const LbrfResponseCache& cache, const EscapeTallies& tallies,
                         const ProblemDescription& problem, double coneFraction,
                         std::int64_t sampledDirectionCount,
                         std::array<double, kMaxDistances>& doseSum,
                         std::array<double, kMaxDistances>& doseSquareSum);

}  // namespace doril
