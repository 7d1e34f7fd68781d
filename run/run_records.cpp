/*
 * Decides whether a problem can be run and derives the plan of its batches. The refusal functions
 * return a sentence for the user, or an empty text when they find no obstacle. Those for the
 * response scan filled caches for infinities and NaN, which would otherwise spread into the dose
 * sums.
 */
#include "run/run_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "model/constants.h"
#include "skyshine/dose_integration.h"
#include "transport/source.h"

namespace doril {
namespace {

std::string NumberText(double value) {
  // Six significant digits fit the buffer whatever the value: 1234567 becomes 1.23457e+06.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string RunRefusalReason(const ProblemDescription& problem) {
  // PlanRun divides these as integers, so 9 histories in 10 batches would leave 0 for each batch.
  if (problem.historyCount < problem.batchCount) {
    return "Run refused: the number of histories (" + std::to_string(problem.historyCount) +
           ") must be at least " + std::to_string(problem.batchCount) + ", one for each batch.";
  }
  // Written as a negation so that NaN, for which every ordered comparison is false, is refused
  // too.
  if (!(problem.airDensity > 0.0)) {
    return "Run refused: the air density must be positive.";
  }
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    // The slant distance is a root of a sum of squares, so it vanishes when both the height and
    // the horizontal distance are 0.
    if (SlantDistanceM(problem, k) == 0.0) {
      return "Run refused: detector distance " + std::to_string(k) +
             " lies on the source axis at the height of the top of the shield.";
    }
  }
  return {};
}

std::string ProblemFileRunRefusalReason(const ProblemDescription& problem) {
  // The half-angle matters for a silo only. The negated range check also catches NaN.
  if (problem.collimationType == CollimationKind::Silo &&
      !(problem.collimationHalfAngle > 0.0 && problem.collimationHalfAngle <= 180.0)) {
    return "Run refused: the silo half-angle of the problem file (" +
           NumberText(problem.collimationHalfAngle) +
           " degrees) must be above 0 and at most 180 degrees.";
  }
  if (problem.shieldElevationM < 0.0) {
    return "Run refused: the shield elevation of the problem file (" +
           NumberText(problem.shieldElevationM) +
           " m) is negative: a shield below the source is out of the reach of the upward "
           "photons.";
  }
  return {};
}

namespace {

// The first distance (0-based) at which a cache entry in use is not finite, or -1.
int FirstNonFiniteDistance(const LbrfResponseCache& cache, const ProblemDescription& problem) {
  // Both counts are clamped as the cache builders clamp them, so a count below 1 still has its
  // first entry checked.
  const int distances = std::clamp(DistanceCount(problem), 1, kMaxDistances);
  const int bins = std::clamp(problem.energyBinCount, 1, kMaxEnergyBins);
  for (int k = 0; k < distances; ++k) {
    // One bad entry turns the flag false for the rest of this distance, since each later step
    // keeps the conjunction.
    bool finite = true;
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      finite = finite && std::isfinite(cache.annihilation[k][ia]) &&
               std::isfinite(cache.uncollided[k][ia]);
      for (int ie = 0; ie < bins; ++ie) {
        finite = finite && std::isfinite(cache.scattered[k][ie][ia]);
      }
    }
    if (!finite) {
      return k;
    }
  }
  return -1;
}

// The refusal for a response that is not finite at distance index k, or ""
// for k < 0.
std::string NonFiniteDoseReason(const ProblemDescription& problem, int k) {
  if (k < 0) {
    return {};
  }
  // k counts from 0, while the message numbers the distances from 1.
  return "Run refused: the response function gives no finite dose at detector distance " +
         std::to_string(k + 1) + " (" + NumberText(problem.detectorDistancesM[k]) +
         " m) with an air density of " + NumberText(problem.airDensity) + " g/cm3.";
}

}  // namespace

std::string ResponseRefusalReason(const ProblemDescription& problem, const LbrfTables& tables,
                                  const ResponseChoice& choice) {
  // The fit's responses are checked whatever is evaluated: a table joins the
  // fit beyond its range, and an air density too thin for the fit is one too
  // thin for any response.
  const auto cache = std::make_unique<LbrfResponseCache>();
  BuildResponseCache(*cache, tables, problem);
  int k = FirstNonFiniteDistance(*cache, problem);
  // The table is tried only once the fit has passed. The call refills the same cache with the
  // chosen response, so the scan has to be repeated.
  if (k < 0 && choice.table != nullptr) {
    const auto errors = std::make_unique<LbrfResponseCache>();
    BuildResponseCaches(*cache, errors.get(), tables, choice, problem);
    k = FirstNonFiniteDistance(*cache, problem);
    if (k < 0) {
      // An uncertainty can be infinite or NaN while the response itself is finite, hence a
      // separate scan of the errors.
      k = FirstNonFiniteDistance(*errors, problem);
    }
  }
  return NonFiniteDoseReason(problem, k);
}

std::string ResponseRefusalReason(const ProblemDescription& problem,
                                  const LbrfResponseCache& fitResponses) {
  return NonFiniteDoseReason(problem, FirstNonFiniteDistance(fitResponses, problem));
}

RunPlan PlanRun(const ProblemDescription& problem, const RunSettings& settings) {
  RunPlan plan;
  plan.cosHalfAngle = CollimationCosine(problem);
  // The share of the full sphere inside a cone is (1 - cos) / 2: a half-angle of 60 degrees gives
  // (1 - 0.5) / 2 = 0.25, and 180 degrees gives 1.
  plan.coneFraction = (1.0 - plan.cosHalfAngle) / 2.0;
  // Integer division drops the remainder: 1005 histories in 10 batches give 100 each, and 5 are
  // not tracked.
  plan.historiesPerBatch = problem.historyCount / problem.batchCount;
  if (settings.historyLimit > 0) {
    // A limit of 25 over 10 batches gives 2 each; a limit of 5 would give 0 and is raised to 1.
    // The outer minimum keeps the limit from lengthening a run.
    plan.historiesPerBatch =
        std::min(plan.historiesPerBatch, std::max(1, settings.historyLimit / problem.batchCount));
  }
  return plan;
}

}  // namespace doril
