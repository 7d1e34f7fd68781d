/*
 * Supplies the linear algebra of a damped least-squares step: the summed cost, the envelope of the
 * normal matrix, its accumulation from residual records, and a Cholesky solve inside that
 * envelope. The envelope must come from residuals that couple the same parameters as those
 * accumulated, since the solver does not read entries left of first[i].
 */
#include "tools/lbrf/fit/least_squares.h"

#include <cmath>
#include <limits>

namespace doril::lbrf {

double CostOf(const std::vector<Residual>& rs) {
  double c = 0.0;
  for (const Residual& r : rs) {
    c += r.value * r.value;
  }
  // An infinite cost fails the test trialCost < cost, so a trial whose residuals hold a NaN is
  // rejected and tried again with more damping.
  return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
}

std::vector<int> NormalEnvelope(const std::vector<Residual>& rs, int n) {
  std::vector<int> first(n);
  for (int k = 0; k < n; ++k) {
    first[k] = k;
  }
  for (const Residual& r : rs) {
    // A residual touching parameters 3, 7 and 9 lowers first[7] and first[9] to at most 3, because
    // J^T J gets an entry for each pair of them.
    int lowest = n;
    for (int a = 0; a < r.count; ++a) {
      lowest = std::min(lowest, r.index[a]);
    }
    for (const auto& [index, g] : r.wide) {
      lowest = std::min(lowest, index);
    }
    for (int a = 0; a < r.count; ++a) {
      first[r.index[a]] = std::min(first[r.index[a]], lowest);
    }
    for (const auto& [index, g] : r.wide) {
      first[index] = std::min(first[index], lowest);
    }
  }
  return first;
}

void NormalEquations(const std::vector<Residual>& rs, int n, std::vector<double>& normal,
                     std::vector<double>& gradient) {
  std::fill(normal.begin(), normal.end(), 0.0);
  std::fill(gradient.begin(), gradient.end(), 0.0);
  for (const Residual& r : rs) {
    for (int a = 0; a < r.count; ++a) {
      gradient[r.index[a]] += r.gradient[a] * r.value;
      for (int b = 0; b < r.count; ++b) {
        normal[static_cast<std::size_t>(r.index[a]) * n + r.index[b]] +=
            r.gradient[a] * r.gradient[b];
      }
    }
    // No products are formed between index and wide entries, so a residual's gradient has to sit
    // in one or the other.
    for (const auto& [ia, ga] : r.wide) {
      gradient[ia] += ga * r.value;
      for (const auto& [ib, gb] : r.wide) {
        normal[static_cast<std::size_t>(ia) * n + ib] += ga * gb;
      }
    }
  }
}

bool SolveCholesky(std::vector<double> a, std::vector<double>& b, const std::vector<int>& first) {
  const int n = static_cast<int>(b.size());
  for (int i = 0; i < n; ++i) {
    double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int j = first[i]; j <= i; ++j) {
      const double* rj = &a[static_cast<std::size_t>(j) * n];
      double s = ri[j];
      for (int k = std::max(first[i], first[j]); k < j; ++k) {
        s -= ri[k] * rj[k];
      }
      if (j < i) {
        ri[j] = s / rj[j];
      } else {
        // Written as a negation so that a NaN pivot fails too; b is still untouched at this point.
        if (!(s > 0.0)) {
          return false;
        }
        ri[i] = std::sqrt(s);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    double s = b[i];
    for (int k = first[i]; k < i; ++k) {
      s -= ri[k] * b[k];
    }
    b[i] = s / ri[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    b[i] /= a[static_cast<std::size_t>(i) * n + i];
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int k = first[i]; k < i; ++k) {
      b[k] -= ri[k] * b[i];
    }
  }
  return true;
}

}  // namespace doril::lbrf
