// The computed values of a set as its tables hold them (lbrf-values.tsv for
// the fit runs, lbrf-check.tsv for the check runs): written beside the
// program's evaluation, read back for a refit, and as the points of the fit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/lbrf/fit/joint_fit.h"
#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

// Problems and their responses, one per problem.
struct ComputedRuns {
  std::vector<BeamProblem> problems;
  std::vector<BeamResponse> responses;
};

// The response the program evaluates from the written files at an energy
// (MeV), angle (degrees) and distance (m).
using ProgramResponse = std::function<double(double energy, double angleDeg, double distanceM)>;

// The table of `runs`: every value with its sigma, first-collision share and
// the program's value; used_in_fit is 1 where `usedInFit` and the value
// passes the fit's range and sigma.
std::string ValuesTable(const ComputedRuns& runs, bool usedInFit, const JointFitOptions& fit,
                        const std::string& unit, const ProgramResponse& program);

// Responses of the problems read back from a values table of an earlier run.
// Throws std::runtime_error naming the file and the row or value missing.
std::vector<BeamResponse> ReadValues(const std::string& path,
                                     const std::vector<BeamProblem>& problems);

// The values as the tables print them (%.8e, %.4e, %.4f), in the form
// ReadValues gives back.
void RoundAsWritten(BeamResponse& r);

// Every value as a point of the fit.
std::vector<FitPoint> PointsOf(const ComputedRuns& runs);

}  // namespace doril::lbrf
