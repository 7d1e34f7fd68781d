// One complete calculation of a problem: ten batches of photon histories on
// one random sequence, each folded into a dose estimate per detector distance.
#pragma once

#include <array>

#include "console/console.h"
#include "model/problem_description.h"
#include "skyshine/dose_integration.h"
#include "skyshine/lbrf_tables.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"

namespace doril {

// Results of the last run, index K - 1 for detector distance K; only the
// distances of the problem that was run are set.
struct RunResults {
  std::array<double, kMaxDistances> doseSum{};        // sum of the batch doses, rad per photon
  std::array<double, kMaxDistances> doseSquareSum{};  // sum of their squares
};

// The records a run works on; they live as long as the program.
struct RunRecords {
  RandomState random;
  EscapeTallies tallies;
  LbrfTables tables;
  LbrfResponseCache responses;  // built once per run from the tables
  RunResults results;
  int progressInterval = 100;  // a progress line after every history that is a multiple of it
  // When positive, a run tracks at most this many histories in all (at least
  // one per batch). Only the fuzz harness sets it, to keep runs short.
  int historyLimit = 0;
};

// Runs the problem. Returns false, after writing a message and before
// anything else, when the problem cannot be computed: fewer histories than
// batches, an air density that is not positive, or a detector at slant
// distance 0 from the top of the shield. Throws FatalError when the
// response-function files cannot be read.
bool RunProblem(Console& console, const ProblemDescription& problem, RunRecords& run);

}  // namespace doril
