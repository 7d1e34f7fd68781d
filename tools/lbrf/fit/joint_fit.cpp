/*
 * Runs the damped least-squares fit over both coefficient sets as one parameter vector, then
 * repeats it with outlying values weighted down. The terms are built once from the start sets; the
 * lambdas translate between coefficient sets and the solver's vector.
 */
#include "tools/lbrf/fit/joint_fit.h"

namespace doril::lbrf {

CoefficientSets FitJointly(const std::vector<FitPoint>& points, const CoefficientSets& start,
                           const JointFitOptions& options, JointFitReport& report) {
  report.iterations = 0;
  const Layout layout = MakeLayout(start);
  const JointTerms terms = MakeJointTerms(points, start, options);
  report.points = static_cast<int>(terms.values.size());
  std::vector<double> robust(terms.values.size(), 1.0);  // square roots of the robust factors
  auto residuals = [&](const CoefficientSets& sets, std::vector<Residual>& out) {
    JointResiduals(sets, layout, terms, robust, options, out);
  };
  auto pack = [&](const CoefficientSets& sets) {
    std::vector<double> parameters;
    Pack(sets, layout, parameters);
    return parameters;
  };
  auto unpack = [&](const std::vector<double>& parameters, const CoefficientSets& like) {
    CoefficientSets sets = like;
    Unpack(parameters, layout, sets);
    return sets;
  };
  CoefficientSets current = start;
  // With robustPasses = 2 three fits run, the first with factors of 1. The residuals lambda holds
  // robust by reference, so new factors reach the next fit.
  for (int pass = 0; pass <= options.robustPasses; ++pass) {
    if (pass > 0) {
      // Robust factors from the deviations of the last pass.
      RobustFactors(current, terms.values, options, robust);
    }
    const DampedFitResult result = FitDamped(current, layout.count, residuals, pack, unpack,
                                             options.maxIterations, options.stopGain);
    // Kept from the first pass, while cost is the last pass's and so includes its robust factors.
    if (pass == 0) {
      report.startCost = result.startCost;
    }
    report.iterations += result.iterations;
    report.cost = result.cost;
  }
  return current;
}

}  // namespace doril::lbrf
