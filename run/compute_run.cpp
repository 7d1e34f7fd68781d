#include "run/compute_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "skyshine/dose_integration.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/source.h"
#include "transport/tracking.h"

namespace doril {
namespace {

// The tallies and the response cache of one run: allocated once per run, too
// large for the stack.
struct RunWorkspace {
  EscapeTallies tallies;
  LbrfResponseCache responses;
};

}  // namespace

RunResults ComputeRun(const ProblemDescription& problem, const LbrfTables& tables,
                      const RunSettings& settings, const RunProgressCallback& progress) {
  const std::string refusal = RunRefusalReason(problem);
  if (!refusal.empty()) {
    throw FatalError(refusal);
  }
  const RunPlan plan = PlanRun(problem, settings);
  auto workspace = std::make_unique<RunWorkspace>();
  BuildResponseCache(workspace->responses, tables, problem);
  const TransportSetup setup = PrepareTransport(problem);
  RandomState random;
  random.randomSeed = 1.0;
  RunResults results;
  RunProgress report;
  report.historyCount = problem.historyCount;

  const int batchCount = std::min(problem.batchCount, kBatchCount);
  const int distanceCount = std::min(DistanceCount(problem), kMaxDistances);
  for (int batch = 1; batch <= batchCount; ++batch) {
    ClearEscapeTallies(workspace->tallies, problem.energyBinCount, problem.angleBinCount);
    std::int64_t sampledDirectionCount = 0;
    for (int history = 1; history <= plan.historiesPerBatch; ++history) {
      double zCm = 0.0;
      double mu = 0.0;
      double phi = 0.0;
      double energy = 0.0;
      SampleSourceDirection(random, problem, zCm, mu, phi, energy, problem.shieldElevationM,
                            sampledDirectionCount, problem.collimationType, plan.cosHalfAngle);
      TrackHistory(setup, problem, random, workspace->tallies, energy, zCm, mu, phi);
      const int historiesDone = (batch - 1) * plan.historiesPerBatch + history;
      if (settings.progressInterval > 0 && historiesDone % settings.progressInterval == 0 &&
          progress) {
        report.historiesDone = historiesDone;
        progress(report);
      }
    }
    std::array<double, kMaxDistances>& dose = results.batchDose[batch - 1];
    if (ComputeBatchDose(workspace->responses, workspace->tallies, problem, plan.coneFraction,
                         sampledDirectionCount, dose)) {
      for (int k = 0; k < distanceCount; ++k) {
        results.doseSum[k] += dose[k];
        results.doseSquareSum[k] += dose[k] * dose[k];
      }
    }
  }
  return results;
}

}  // namespace doril
