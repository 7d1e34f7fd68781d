/*
 * Checks the problem, resets the parts of the run record that it uses, then tracks the batches and
 * reports to the console as it goes. For each history a source direction is sampled and the photon
 * followed into the tallies; after each batch the tallies and the count of sampled directions are
 * added into the dose sums. The records are reused between runs, so whatever accumulates has to be
 * cleared before tracking.
 */
#include "run/run_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "model/constants.h"
#include "transport/source.h"
#include "transport/tracking.h"

namespace doril {
namespace {

// The reason the problem cannot be computed, or an empty text when it can.
std::string RefusalReason(const ProblemDescription& problem) {
  // Fewer histories than batches would make the integer division in RunProblem give 0 histories
  // per batch, as 5 / 10 does.
  if (problem.historyCount < problem.batchCount) {
    return "Run refused: the number of histories (" + std::to_string(problem.historyCount) +
           ") must be at least " + std::to_string(problem.batchCount) + ", one for each batch.";
  }
  // Written as a negation so that a NaN density is refused too.
  if (!(problem.airDensity > 0.0)) {
    return "Run refused: the air density must be positive.";
  }
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    if (SlantDistance(problem, k) == 0.0) {
      return "Run refused: detector distance " + std::to_string(k) +
             " lies on the source axis at the height of the top of the shield.";
    }
  }
  return {};
}

void WriteProgressLine(Console& console, int historiesDone, int historyCount) {
  const double percent = static_cast<double>(historiesDone) * 100.0 / historyCount;
  std::string record = "+";
  record += FormatInteger(historiesDone, 12);
  record += " particles of ";
  record += FormatInteger(historyCount, 12);
  record += "; Percent completed = ";
  record += FormatFixed(percent, 7, 1);
  record += " %";
  WriteRecord(console, record);
}

}  // namespace

bool RunProblem(Console& console, const ProblemDescription& problem, RunRecords& run) {
  const std::string refusal = RefusalReason(problem);
  if (!refusal.empty()) {
    WriteTextLine(console, refusal);
    return false;
  }

  // Restarting the sequence here keeps a run from depending on the runs before it.
  run.random.randomSeed = 1.0;
  const double cosHalfAngle = std::cos(problem.collimationHalfAngle * kPi6DecimalsSingle / 180.0);
  // The division drops the remainder: 1005 histories in 10 batches track 1000, and the progress
  // then ends at 99.5 percent.
  int historiesPerBatch = problem.historyCount / problem.batchCount;
  if (run.historyLimit > 0) {
    // A limit of 250 with 10 batches allows 25 histories per batch; a limit of 5 would give 0,
    // which the inner maximum raises to 1.
    historiesPerBatch =
        std::min(historiesPerBatch, std::max(1, run.historyLimit / problem.batchCount));
  }
  // The share of the full sphere inside a cone of this half-angle: 90 degrees gives about 0.5, 180
  // degrees about 1.
  const double coneFraction = (1.0 - cosHalfAngle) / 2.0;
  const int distanceCount = std::min(DistanceCount(problem), kMaxDistances);
  // The batches add to these sums, so values left from an earlier run must go; entries beyond this
  // problem's distances keep their old contents.
  for (int k = 0; k < distanceCount; ++k) {
    run.results.doseSum[k] = 0.0;
    run.results.doseSquareSum[k] = 0.0;
  }
  LoadLbrfTables(run.tables);
  // The cache is built from the tables, so they have to be loaded first.
  BuildResponseCache(run.responses, run.tables, problem);
  const TransportSetup setup = PrepareTransport(problem);

  for (int i = 0; i < 25; ++i) {
    WriteRecord(console, "");
  }
  WriteTextLine(console, "TRACKING PARTICLES THROUGH THE SHIELDS . . . ");
  WriteTextLine(console, " ");

  for (int batch = 1; batch <= problem.batchCount; ++batch) {
    // The tallies hold one batch at a time, as the squares are summed per batch dose.
    ClearEscapeTallies(run.tallies, problem.energyBinCount, problem.angleBinCount);
    // Passed to the sampler on each history and then to the dose step, so it has to start at 0
    // with each batch.
    std::int64_t sampledDirectionCount = 0;
    for (int history = 1; history <= historiesPerBatch; ++history) {
      double z = 0.0;
      double mu = 0.0;
      double phi = 0.0;
      double energy = 0.0;
      SampleSourceDirection(run.random, problem, z, mu, phi, energy, problem.shieldElevation,
                            sampledDirectionCount, problem.collimationType, cosHalfAngle);
      TrackHistory(setup, problem, run.random, run.tallies, energy, z, mu, phi);
      const int historiesDone = (batch - 1) * historiesPerBatch + history;
      if (run.progressInterval > 0 && historiesDone % run.progressInterval == 0) {
        WriteProgressLine(console, historiesDone, problem.historyCount);
      }
    }
    AccumulateBatchDose(run.responses, run.tallies, problem, coneFraction, sampledDirectionCount,
                        run.results.doseSum, run.results.doseSquareSum);
  }
  return true;
}

}  // namespace doril
