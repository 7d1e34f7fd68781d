/*
 * Fits ln(R / (kappa E)) as a linear combination of three columns through weighted normal
 * equations, solved in place by Gauss-Jordan elimination, and evaluates the resulting form.
 */
#include "tools/lbrf/fit/response_fit.h"

#include <cmath>
#include <utility>

namespace doril::lbrf {

double FormValue(const FormCoefficients& f, double energy, double distanceM) {
  return kFitKappa * energy * std::pow(distanceM, f.b) * std::exp(f.a - f.c * distanceM);
}

bool FitForm(const std::vector<ResponsePoint>& points, double energy, double lo, double hi,
             double relativeFloor, FormCoefficients& result, double maxSigma) {
  // Columns 1, ln X and -X/1000 (scaled so the normal matrix is well balanced).
  double m[3][4] = {};
  int used = 0;
  for (const ResponsePoint& p : points) {
    if (p.distanceM < lo || p.distanceM > hi || !(p.response > 0.0) || p.relativeSigma > maxSigma) {
      continue;
    }
    // With relativeSigma 0.04 and relativeFloor 0.03 the weight is 1 / (0.0016 + 0.0009) = 400; a
    // sigma of 0 would give 1111, the limit the floor sets.
    const double weight = 1.0 / (p.relativeSigma * p.relativeSigma + relativeFloor * relativeFloor);
    const double row[3] = {1.0, std::log(p.distanceM), -p.distanceM / 1000.0};
    const double y = std::log(p.response / (kFitKappa * energy));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        m[i][j] += weight * row[i] * row[j];
      }
      m[i][3] += weight * row[i] * y;
    }
    ++used;
  }
  if (used < 3) {
    return false;
  }
  // Each column is cleared above and below its pivot, so the matrix ends up diagonal and each
  // unknown is one division. Swapping in the largest remaining entry limits rounding error.
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r) {
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) {
        pivot = r;
      }
    }
    if (std::abs(m[pivot][col]) < 1e-300) {
      return false;
    }
    for (int j = 0; j < 4; ++j) {
      std::swap(m[col][j], m[pivot][j]);
    }
    for (int r = 0; r < 3; ++r) {
      if (r == col) {
        continue;
      }
      const double factor = m[r][col] / m[col][col];
      for (int j = col; j < 4; ++j) {
        m[r][j] -= factor * m[col][j];
      }
    }
  }
  const double x0 = m[0][3] / m[0][0], x1 = m[1][3] / m[1][1], x2 = m[2][3] / m[2][2];
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(x2)) {
    return false;
  }
  // The result is written after the checks have passed, so a false return leaves the caller's
  // coefficients as they were. The third unknown is c * 1000, hence the division.
  result.a = x0;
  result.b = x1;
  result.c = x2 / 1000.0;
  return true;
}

}  // namespace doril::lbrf
