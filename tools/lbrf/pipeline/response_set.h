// The whole computation of one response set: Monte Carlo at the grid
// energies and between them, the joint fit for the program's evaluation
// rule, the coefficient files, and a check of the written files, read with
// the program's own loader, against independent Monte Carlo values.
//
// What a set scores and in what medium is its `compute` function and
// `settings` (the scoring quantity is settings.kind, the medium is the
// function): another set reuses the whole pipeline with its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lbrf/fit/joint_fit.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/pipeline/set_plan.h"
#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

using ResponseComputer = std::function<std::vector<BeamResponse>(
    const std::vector<BeamProblem>&, const BeamSettings&, std::atomic<std::int64_t>*)>;

using ManyResponsesComputer = std::function<std::vector<std::vector<BeamResponse>>(
    const std::vector<BeamProblem>&, const BeamSettings&, std::atomic<std::int64_t>*)>;

// Where a set is written and what its files say it holds.
struct SetOutput {
  std::string description;
  std::string unit;
  std::string outDir;
};

struct ResponseSetDefinition {
  std::string description;   // on the title line of every block
  std::string unit = "rad";  // of the response per photon: rad, or rem for H*(10)
  BeamSettings settings;     // scoring quantity, density, threads, seed, variance reduction
  ResponseComputer compute;
  std::string outDir = ".";
  // Instead of `compute`: several quantities from the same histories, the
  // responses of this set first, then one list for each of `alsoWrite`
  // (which a refit leaves out).
  ManyResponsesComputer computeMany;
  std::vector<SetOutput> alsoWrite;
  // Height of the detectors above the source in the open-silo table (m).
  double siloDetectorHeightM = 1.0;
};

// A computation of one quantity as the passes run it.
PassComputer OneQuantity(const ResponseComputer& compute);

// The infinite homogeneous air medium of `table` (ComputeBeamResponses).
ResponseComputer InfiniteAir(const AirTable& table);

// Runs everything and writes LOWGAM.DAT, HIGHGAM.DAT, lbrf-values.tsv,
// lbrf-fit.tsv, lbrf-check.tsv, lbrf-curves.tsv and lbrf-accuracy.md into
// definition.outDir, showing progress on stderr. Throws std::runtime_error.
void RunResponseSet(const AirTable& table, const ResponseSetDefinition& definition,
                    const PipelineOptions& options);

}  // namespace doril::lbrf
