#include "skyshine/lbrf_evaluation.h"

#include <cmath>

namespace doril {
namespace {

// 0-based interval index over an ascending grid of n values: 0 at or below the
// first value, n - 1 at or above the last, otherwise the k - 1 of the first k
// with grid[k - 1] <= value < grid[k].
int LocateInterval(const double* grid, int n, double value) {
  if (value <= grid[0]) {
    return 0;
  }
  if (value >= grid[n - 1]) {
    return n - 1;
  }
  for (int k = 1; k < n; ++k) {
    if (grid[k - 1] <= value && value < grid[k]) {
      return k - 1;
    }
  }
  return n - 1;  // not reached for an ascending grid and a finite value
}

// The interpolation partner: the next node, or the one before the last node.
int Partner(int index, int n) {
  return index == n - 1 ? n - 2 : index + 1;
}

double Fit(const LbrfCoefficientSet& set, int i, int j, double scaledDistanceM) {
  return std::pow(scaledDistanceM, set.b[i][j]) *
         std::exp(set.a[i][j] - set.c[i][j] * scaledDistanceM);
}

}  // namespace

double EvaluateLbrf(const LbrfTables& tables, double energy, double angle, double distanceM,
                    double airDensity) {
  const bool high = energy >= kHighEnergyThreshold;
  const LbrfCoefficientSet& set = high ? tables.highEnergySet : tables.lowEnergySet;
  const double* g = high ? lbrfHighEnergies.data() : lbrfLowEnergies.data();
  const double* h = high ? lbrfHighAngles.data() : lbrfLowAngles.data();
  const int n = high ? kLbrfHighEnergyCount : kLbrfLowEnergyCount;
  const int m = high ? kLbrfHighAngleCount : kLbrfLowAngleCount;

  const double r = airDensity / kReferenceAirDensity;
  const double x = distanceM * r;  // metres at the reference density

  const int i = LocateInterval(g, n, energy);
  const int i2 = Partner(i, n);
  const int j = LocateInterval(h, m, angle);
  const int j2 = Partner(j, m);

  const double f11 = Fit(set, i, j, x);
  const double f21 = Fit(set, i2, j, x);
  const double f12 = Fit(set, i, j2, x);
  const double f22 = Fit(set, i2, j2, x);

  const double t = (energy - g[i]) / (g[i2] - g[i]);
  const double v1 = f11 + t * (f21 - f11);
  const double v2 = f12 + t * (f22 - f12);

  const double lnV1 = std::log(v1);
  if (!(v1 > 0.0) || !(v2 > 0.0)) {
    // Far beyond the fitted distances exp(a - cX) underflows to 0 (ln 0 would
    // make the angle interpolation 0 times infinity). The dose there is nil,
    // except at an angle node whose own value is still positive.
    if (angle == h[j] && v1 > 0.0) {
      return ((r * r) * energy) * std::exp(lnV1) * kLbrfKappa;
    }
    return 0.0;
  }
  const double l = lnV1 + (angle - h[j]) * (std::log(v2) - lnV1) / (h[j2] - h[j]);
  return ((r * r) * energy) * std::exp(l) * kLbrfKappa;
}

}  // namespace doril
