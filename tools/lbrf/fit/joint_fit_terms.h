// The terms of the joint fit of both coefficient sets: the computed values,
// the open-silo doses of a cone of directions, and the continuity of the
// sets at 15 MeV, each a residual in ln R with its gradient with respect to
// the coefficients, laid out as one parameter vector.
#pragma once

#include <utility>
#include <vector>

#include "tools/lbrf/fit/least_squares.h"
#include "tools/lbrf/fit/set_evaluation.h"

namespace doril::lbrf {

// A computed response at one energy, angle and distance.
struct FitPoint {
  double energy, angleDeg, distanceM, response, relativeSigma;
};

struct JointFitOptions {
  double lo = 20.0, hi = 3000.0;  // distances used (m)
  double maxSigma = 0.05;         // values more uncertain are left out
  double floor = 0.03;            // misfit floor in the weights 1/(sigma^2 + floor^2)
  // Distances where the weight is full; outside them (from lo and up to hi)
  // it is multiplied by outsideWeight.
  double fullFrom = 50.0, fullTo = 2500.0;
  double outsideWeight = 0.1;
  // Within these distances (m), at energies up to bandMaxEnergy, the weight
  // is multiplied by bandWeight: the distances of open-silo detectors, where
  // the dose is an average of the response over many angles, so that a
  // misfit of one sign over the band does not average out.
  double bandFrom = 100.0, bandTo = 700.0, bandWeight = 1.0, bandMaxEnergy = 10.0;
  // The weight grows as (X / 100 m)^distancePower: the far distances have
  // fewer converged values and larger sigmas, and would otherwise leave the
  // form's shape to the near ones.
  double distancePower = 0.5;
  // Values more than robustScale combined sigmas away from the form count
  // with the weight w / (1 + (r / robustScale)^2) (r the deviation in those
  // sigmas), refitted robustPasses times: a value far off the smooth form
  // (mostly a deep-penetration Monte Carlo value, low and with an
  // underestimated sigma) does not pull its neighbours. 0 passes: plain
  // least squares.
  double robustScale = 3.0;
  int robustPasses = 0;
  // Continuity at 15 MeV: ln R of the low set's 15 MeV node against the high
  // set at 15 MeV at these distances, at every low-set angle (the angle-bin
  // midpoints, where the program evaluates) and every
  // continuityStep degrees from 0 to 180 (the sets interpolate between
  // different angles), with these relative tolerances as sigmas.
  std::vector<double> continuityDistances = {100, 150, 200, 300, 400, 500, 600, 700, 850, 1000};
  double continuitySigma = 0.001;        // at the low-set angles, where the program evaluates
  double continuityOtherSigma = 0.0007;  // at the other angles
  double continuityStep = 0.5;           // degrees
  // Open-silo terms: at every computed energy from siloMinEnergy up to below
  // 10 MeV and every distance of siloDistances that was computed, ln of the
  // dose of an unshielded source collimated to a cone of siloHalfAngle about
  // the vertical, at a detector at the source's height (the response averaged
  // over the cone's directions), as the program evaluates it against the
  // same average of the computed response (ln-linear between its angles),
  // with siloSigma as the sigma. 0: no such terms.
  double siloSigma = 0.004;
  double siloHalfAngle = 75.0;
  double siloMinEnergy = 0.1;
  double siloNodeWeight = 0.3;  // weight of the terms at grid energies
  std::vector<double> siloDistances = {100, 150, 200, 300, 400, 500, 600, 700};
  int maxIterations = 3000;
  double stopGain = 1e-7;  // stop once a step lowers the cost by less than this share
};

// Directions in a cone of half-angle `halfAngleDeg` about the vertical, as
// seen from a detector on the horizontal plane through the apex: the share
// of the cone's solid angle whose angle to the detector falls in each cell of
// `cellDeg` degrees, as (cell middle, share). The open-silo terms of the fit
// average the response with these shares.
std::vector<std::pair<double, double>> ConeAngleShares(double halfAngleDeg, double cellDeg);

// Parameter blocks, one per energy of either set, the low set's in order of
// energy and then the high set's: the interpolations couple only
// neighbouring energies, an open-silo term all angles of two neighbouring
// energies, and the 15 MeV joint the low set's last energy with the high
// set's first two, so the normal matrix stays banded.
struct Layout {
  std::vector<int> low, high;  // first parameter of each energy's block
  int count = 0;
};

Layout MakeLayout(const CoefficientSets& sets);

// The coefficients of both sets as parameters (c as c * kCScale), and back.
void Pack(const CoefficientSets& sets, const Layout& layout, std::vector<double>& p);
void Unpack(const std::vector<double>& p, const Layout& layout, CoefficientSets& sets);

// A computed value in the fit: ln R of the set the program uses at its
// energy (a value at exactly 15 MeV gives one term for each set).
struct ValueTerm {
  bool high;
  double energy, angle, x, target, sqrtWeight, scale;  // scale: the combined sigma
};

// The dose of the open silo at one energy and distance, from the computed
// responses at the low set's angles.
struct SiloTerm {
  double energy, x, target, sqrtWeight;
};

struct JointTerms {
  std::vector<ValueTerm> values;
  std::vector<SiloTerm> silo;
  std::vector<std::pair<double, double>> coneShares;  // of the silo terms
  std::vector<double> continuityAngles;               // ascending
};

// Every term of the fit of `points` on the grids of `start`.
JointTerms MakeJointTerms(const std::vector<FitPoint>& points, const CoefficientSets& start,
                          const JointFitOptions& options);

// The residuals of every term for `sets`: the value terms, each weighted
// further by its robust factor (square roots, one per value term), then the
// open-silo terms, then the continuity terms.
void JointResiduals(const CoefficientSets& sets, const Layout& layout, const JointTerms& terms,
                    const std::vector<double>& robust, const JointFitOptions& options,
                    std::vector<Residual>& out);

// The square roots of the robust factors from the deviations of `sets`:
// 1 / sqrt(1 + (r / robustScale)^2), r the deviation in combined sigmas.
void RobustFactors(const CoefficientSets& sets, const std::vector<ValueTerm>& values,
                   const JointFitOptions& options, std::vector<double>& robust);

}  // namespace doril::lbrf
