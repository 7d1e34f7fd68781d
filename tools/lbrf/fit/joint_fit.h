// Coefficients of both response sets chosen together, so that the response
// as the program evaluates it (set_evaluation.h) matches computed responses
// at every computed energy, and so that it is continuous where the program
// passes from the low set to the high set at 15 MeV: the terms
// (joint_fit_terms.h) minimised by damped least squares (least_squares.h).
#pragma once

#include <vector>

#include "tools/lbrf/fit/joint_fit_terms.h"
#include "tools/lbrf/fit/set_evaluation.h"

namespace doril::lbrf {

struct JointFitReport {
  int iterations = 0;
  double startCost = 0.0, cost = 0.0;
  int points = 0;  // values used
};

// Weighted least squares in ln R over all coefficients of both sets
// (Levenberg-Marquardt from `start`). A point at energy E is evaluated with
// the set the program uses for E; a point at exactly 15 MeV also with the
// low set's 15 MeV node.
CoefficientSets FitJointly(const std::vector<FitPoint>& points, const CoefficientSets& start,
                           const JointFitOptions& options, JointFitReport& report);

}  // namespace doril::lbrf
