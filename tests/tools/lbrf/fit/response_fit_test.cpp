// The node fit of the three-coefficient form R = kappa E X^b exp(a - c X).
#include "tools/lbrf/fit/response_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/constants.h"
#include "transport/random.h"

namespace doril::lbrf {
namespace {

// In metres. The tests below pick points by position: the first is 10 m, [1] is 20 m, [5] is 200 m
// and the last 2500 m.
const std::vector<double> kDistances = {10, 20, 40, 70, 100, 200, 400, 700, 1000, 1500, 2500};

// Points on the curve of the form, scattered by the relative size noise, which is also stored as
// their uncertainty. Random numbers are drawn even when noise is 0, so earlier calls on the same
// stream affect the scatter of later ones.
std::vector<ResponsePoint> FormPoints(const FormCoefficients& f, double energy, double noise,
                                      JumpedStreamRandom& random) {
  std::vector<ResponsePoint> points;
  for (double x : kDistances) {
    // Gaussian noise of relative size `noise` (Box-Muller).
    const double g =
        std::sqrt(-2.0 * std::log(NextRandom(random))) * std::cos(2.0 * kPi * NextRandom(random));
    points.push_back({x, FormValue(f, energy, x) * (1.0 + noise * g), noise});
  }
  return points;
}

TEST(FitForm, RecoversKnownCoefficients) {
  struct Case {
    double energy;
    FormCoefficients f;
    double noise, tolerance;
  };
  JumpedStreamRandom random = SeedJumpedStream(3, 0);
  for (const Case& c : std::vector<Case>{{1.25, {-12.0, -0.5, 0.006}, 0.0, 1e-9},
                                         {0.02, {-3.0, -1.2, 0.08}, 0.0, 1e-9},
                                         {100.0, {-9.0, 0.3, 0.0009}, 0.0, 1e-9},
                                         {1.25, {-12.0, -0.5, 0.006}, 0.02, 0.06}}) {
    SCOPED_TRACE(c.f.a);
    FormCoefficients fit;
    ASSERT_TRUE(FitForm(FormPoints(c.f, c.energy, c.noise, random), c.energy, 10, 2500, 0.01, fit));
    // For the noisy case the bounds are 0.06 * 12 = 0.72 on a, 0.06 * 5 = 0.3 on b and 0.06 *
    // 0.006 * 3 = 0.00108 on c.
    EXPECT_NEAR(fit.a, c.f.a, c.tolerance * std::abs(c.f.a));
    EXPECT_NEAR(fit.b, c.f.b, c.tolerance * 5);
    EXPECT_NEAR(fit.c, c.f.c, c.tolerance * c.f.c * 3);
  }
}

TEST(FitForm, UsesOnlyTheRangeAndWeighsByUncertainty) {
  JumpedStreamRandom random = SeedJumpedStream(4, 0);
  const FormCoefficients truth{-11.0, -0.7, 0.004};
  std::vector<ResponsePoint> points = FormPoints(truth, 2.0, 0.0, random);
  points.front().response *= 10.0;  // 10 m, outside the range below
  points.back().response *= 3.0;    // 2500 m, inside but too uncertain to be used
  points.back().relativeSigma = 0.5;
  FormCoefficients fit;
  ASSERT_TRUE(FitForm(points, 2.0, 15, 2500, 0.01, fit));
  EXPECT_NEAR(fit.b, truth.b, 1e-6);
  // At 10 m the fit still gives the true value, a tenth of the altered one.
  EXPECT_NEAR(FormValue(fit, 2.0, 10.0) / points.front().response, 0.1, 1e-6);
  // Too few usable points: no fit.
  EXPECT_FALSE(FitForm(points, 2.0, 15, 30, 0.01, fit));
  points[1].response = 0.0;
  // Only the points at 20 and 40 m lie in this range, too few for three coefficients even without
  // the zero response.
  EXPECT_FALSE(FitForm(points, 2.0, 15, 45, 0.01, fit));
  // Of two points at one distance, the one of smaller uncertainty dominates.
  std::vector<ResponsePoint> pair = FormPoints(truth, 2.0, 0.0, random);
  for (ResponsePoint& p : pair) {
    p.relativeSigma = 0.01;
  }
  // A second point at 200 m, with twice the response and 12 times the uncertainty.
  ResponsePoint off = pair[5];
  off.response *= 2.0;
  off.relativeSigma = 0.12;
  pair.push_back(off);
  ASSERT_TRUE(FitForm(pair, 2.0, 10, 2500, 0.0, fit));
  EXPECT_LT(std::abs(FormValue(fit, 2.0, off.distanceM) / pair[5].response - 1.0), 0.01);
  // The lower bound shows that the uncertain point still pulls the fit a little and was not
  // dropped.
  EXPECT_GT(std::abs(FormValue(fit, 2.0, off.distanceM) / pair[5].response - 1.0), 1e-4);
}

}  // namespace
}  // namespace doril::lbrf
