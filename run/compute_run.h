// One complete calculation of a problem on one random sequence: ten batches
// of photon histories, each folded into a dose estimate per detector distance.
#pragma once

#include <cstdint>

#include "model/problem_description.h"
#include "run/run_engine.h"
#include "run/run_records.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

// Computes the problem with the given response tables, starting the random
// sequence afresh, so the same problem and tables give the same results bit
// for bit. Reads no file and writes nothing: progress goes to `progress`
// (which may be empty). A problem with a refusal reason throws FatalError
// with that reason; so does a polygon that admits no source direction.
RunResults ComputeRun(const ProblemDescription& problem, const LbrfTables& tables,
                      const RunSettings& settings, const RunProgressCallback& progress);
// The same from a start StartRun has made. With `draws` not null, the run
// also counts the random numbers it draws into *draws (a little slower).
RunResults ComputeRun(const ProblemDescription& problem, const RunStart& start,
                      const RunSettings& settings, const RunProgressCallback& progress,
                      std::int64_t* draws = nullptr);

}  // namespace doril
