// The damped least squares under the joint fit: the Cholesky solution within
// the envelope of a banded matrix, and the damped steps on a small nonlinear
// fit.
#include "tools/lbrf/fit/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace doril::lbrf {
namespace {

TEST(SolveCholesky, SolvesWithinTheEnvelopeAndRefusesAnIndefiniteMatrix) {
  // Tridiagonal 2 -1 with a far entry in the last row: its envelope starts at
  // 0, 0, 1 and 0.
  const std::vector<double> a = {2,   -1, 0,  0.5,  //
                                 -1,  2,  -1, 0,    //
                                 0,   -1, 2,  -1,   //
                                 0.5, 0,  -1, 2};
  const std::vector<double> x = {1.0, -2.0, 0.5, 3.0};
  std::vector<double> b(4, 0.0);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      b[i] += a[i * 4 + j] * x[j];
    }
  }
  ASSERT_TRUE(SolveCholesky(a, b, {0, 0, 1, 0}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(b[i], x[i], 1e-12) << i;
  }
  std::vector<double> c = {1.0, 1.0};
  EXPECT_FALSE(SolveCholesky({1, 2, 2, 1}, c, {0, 0}));
}

TEST(NormalEnvelope, StartsEachRowAtTheFirstParameterItMeets) {
  Residual narrow;
  narrow.count = 2;
  narrow.index[0] = 2;
  narrow.index[1] = 3;
  Residual wide;
  wide.wide = {{1, 1.0}, {4, 1.0}};
  EXPECT_EQ(NormalEnvelope({narrow, wide}, 6), (std::vector<int>{0, 1, 2, 2, 1, 5}));
}

// y = p0 exp(-p1 t) through five exact points, from a poor start.
TEST(FitDamped, RecoversTheParametersOfAnExactCurve) {
  const std::vector<double> t = {0.0, 0.5, 1.0, 2.0, 4.0};
  auto curve = [](const std::vector<double>& p, double at) { return p[0] * std::exp(-p[1] * at); };
  const std::vector<double> truth = {3.0, 0.7};
  auto residuals = [&](const std::vector<double>& p, std::vector<Residual>& out) {
    out.clear();
    for (double at : t) {
      Residual r;
      r.value = curve(p, at) - curve(truth, at);
      r.count = 2;
      r.index[0] = 0;
      r.gradient[0] = std::exp(-p[1] * at);
      r.index[1] = 1;
      r.gradient[1] = -at * p[0] * std::exp(-p[1] * at);
      out.push_back(r);
    }
  };
  std::vector<double> p = {1.0, 0.1};
  const DampedFitResult result = FitDamped(
      p, 2, residuals, [](const std::vector<double>& s) { return s; },
      [](const std::vector<double>& q, const std::vector<double>&) { return q; }, 200, 0.0);
  EXPECT_NEAR(p[0], 3.0, 1e-9);
  EXPECT_NEAR(p[1], 0.7, 1e-9);
  EXPECT_GT(result.startCost, 1.0);
  EXPECT_LT(result.cost, 1e-20);
  EXPECT_GT(result.iterations, 1);
  // At most the iterations allowed.
  p = {1.0, 0.1};
  EXPECT_EQ(FitDamped(
                p, 2, residuals, [](const std::vector<double>& s) { return s; },
                [](const std::vector<double>& q, const std::vector<double>&) { return q; }, 2, 0.0)
                .iterations,
            2);
}

}  // namespace
}  // namespace doril::lbrf
