/*
 * Evaluates the response of two coefficient sets by interpolating between four grid nodes, and
 * gives the gradient a fit needs. Linearize does the work: Locate picks the nodes, then the form
 * is mixed linearly over energy and logarithmically over angle. EvaluateSet reuses it without
 * parameter blocks, EvaluateSets adds the choice of set, and ContinuityJump compares the two sets
 * across 15 MeV.
 */
#include "tools/lbrf/fit/set_evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/response_grids.h"

namespace doril::lbrf {

namespace {

double Form(const FormCoefficients& f, double x) {
  return std::pow(x, f.b) * std::exp(f.a - f.c * x);
}

}  // namespace

// On the grid {1, 2, 4} the value 2 gives the pair (1, 2) and the value 5 gives (2, 1). The grid
// needs at least two nodes, as a single one would make i2 = -1.
void Locate(const std::vector<double>& grid, double value, int& i, int& i2) {
  const int n = static_cast<int>(grid.size());
  if (value <= grid[0]) {
    i = 0;
  } else if (value >= grid[n - 1]) {
    i = n - 1;
  } else {
    i = static_cast<int>(std::upper_bound(grid.begin(), grid.end(), value) - grid.begin()) - 1;
  }
  i2 = i == n - 1 ? n - 2 : i + 1;
}

Linearized Linearize(const CoefficientSet& set, const std::vector<int>& blocks, double energy,
                     double angleDeg, double x) {
  int i, i2, j, j2;
  Locate(set.energies, energy, i, i2);
  Locate(set.anglesDeg, angleDeg, j, j2);
  // Beyond the grid t leaves 0..1 and extrapolates: for 5 on {1, 2, 4}, t = (5 - 4) / (2 - 4) =
  // -0.5, so v = 1.5 F(4) - 0.5 F(2).
  const double t = (energy - set.energies[i]) / (set.energies[i2] - set.energies[i]);
  const double u = (angleDeg - set.anglesDeg[j]) / (set.anglesDeg[j2] - set.anglesDeg[j]);
  const double f11 = Form(set.coefficients[i][j], x), f21 = Form(set.coefficients[i2][j], x);
  const double f12 = Form(set.coefficients[i][j2], x), f22 = Form(set.coefficients[i2][j2], x);
  const double v1 = f11 + t * (f21 - f11), v2 = f12 + t * (f22 - f12);
  Linearized out;
  // Extrapolation can turn a mix negative, where it has no logarithm; the NaN is returned with
  // count 0, so without a gradient.
  if (!(v1 > 0.0) || !(v2 > 0.0) || !std::isfinite(v1) || !std::isfinite(v2)) {
    out.lnR = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  const double lnV1 = std::log(v1);
  out.lnR = std::log(kFitKappa * energy) + lnV1 + u * (std::log(v2) - lnV1);
  auto add = [&](int ie, int ia, double dLdF, double f) {
    // On a grid node the partner's share is 0 and it is left out, which keeps blocks that do not
    // matter here uncoupled in the normal matrix.
    if (dLdF == 0.0 || blocks.empty()) {
      return;
    }
    const int base = blocks[ie] + 3 * ia;
    const double g[3] = {f, f * std::log(x), -f * x / kCScale};
    for (int q = 0; q < 3; ++q) {
      out.index[out.count] = base + q;
      out.gradient[out.count] = dLdF * g[q];
      ++out.count;
    }
  };
  add(i, j, (1.0 - u) * (1.0 - t) / v1, f11);
  add(i2, j, (1.0 - u) * t / v1, f21);
  add(i, j2, u * (1.0 - t) / v2, f12);
  add(i2, j2, u * t / v2, f22);
  return out;
}

CoefficientSets ProgramGridSets() {
  CoefficientSets sets;
  sets.low.energies.assign(lbrfLowEnergies.begin(), lbrfLowEnergies.end());
  sets.low.anglesDeg.assign(lbrfLowAngles.begin(), lbrfLowAngles.end());
  sets.high.energies.assign(lbrfHighEnergies.begin(), lbrfHighEnergies.end());
  sets.high.anglesDeg.assign(lbrfHighAngles.begin(), lbrfHighAngles.end());
  for (CoefficientSet* set : {&sets.low, &sets.high}) {
    set->coefficients.assign(set->energies.size(),
                             std::vector<FormCoefficients>(set->anglesDeg.size()));
  }
  return sets;
}

double EvaluateSet(const CoefficientSet& set, double energy, double angleDeg, double distanceM) {
  const Linearized l = Linearize(set, {}, energy, angleDeg, distanceM);
  return std::exp(l.lnR);
}

double EvaluateSets(const CoefficientSets& sets, double energy, double angleDeg, double distanceM) {
  return EvaluateSet(energy >= kHighSetFrom ? sets.high : sets.low, energy, angleDeg, distanceM);
}

double ContinuityJump(const CoefficientSets& sets, const std::vector<double>& anglesDeg,
                      const std::vector<double>& distancesM) {
  // Just short of the threshold, so that EvaluateSets takes the low set here and the high set at
  // 15.0.
  const double below = 14.9999;
  double worst = 0.0;
  for (double angle : anglesDeg) {
    for (double x : distancesM) {
      const double r0 = EvaluateSets(sets, below, angle, x),
                   r1 = EvaluateSets(sets, 15.0, angle, x);
      worst = std::max(worst, std::abs(r0 / r1 - 1.0));
    }
  }
  return worst;
}

}  // namespace doril::lbrf
