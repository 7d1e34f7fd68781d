// What doril_lbrf does with its options: a response set (computed or
// refitted), one energy alone, or the direct Monte Carlo of the open silo.
#pragma once

#include "tools/lbrf/cli/options.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/pipeline/response_set.h"
#include "tools/lbrf/pipeline/set_plan.h"

namespace doril::lbrf {

// The response set the options describe, in infinite air or over the ground
// of `soil` (which both must outlive the definition).
ResponseSetDefinition MakeSetDefinition(const Options& options, const AirTable& air,
                                        const AirTable& soil);

// Runs the tool; output on the standard output and in the folders of the
// options. Throws std::runtime_error.
void RunTool(const Options& options);

}  // namespace doril::lbrf
