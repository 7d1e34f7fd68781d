// Coefficients of both response sets chosen together, so that the response
// as the program evaluates it (linear in F between grid energies, linear in
// ln F between grid angles, kappa E with E itself, extrapolation at the ends
// of the grids) matches computed responses at every computed energy, and so
// that it is continuous where the program passes from the low set to the
// high set at 15 MeV.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/lbrf/fit/response_fit.h"

namespace doril::lbrf {

// One coefficient set on its grids: coefficients[i][j] for energy i, angle j.
struct CoefficientSet {
  std::vector<double> energies;  // as the program holds them
  std::vector<double> anglesDeg;
  std::vector<std::vector<FormCoefficients>> coefficients;
};

struct CoefficientSets {
  CoefficientSet low, high;
};

// The two sets on the program's grids, every coefficient 0.
CoefficientSets ProgramGridSets();

// The response of one set by the program's rule, for an energy of either
// set (used to evaluate the low set at its 15 MeV node, which the program
// reaches only from below).
double EvaluateSet(const CoefficientSet& set, double energy, double angleDeg, double distanceM);

// The program's choice: the high set from 15 MeV on.
double EvaluateSets(const CoefficientSets& sets, double energy, double angleDeg, double distanceM);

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

// Directions in a cone of half-angle `halfAngleDeg` about the vertical, as
// seen from a detector on the horizontal plane through the apex: the share
// of the cone's solid angle whose angle to the detector falls in each cell of
// `cellDeg` degrees, as (cell middle, share). The open-silo terms of the fit
// average the response with these shares.
std::vector<std::pair<double, double>> ConeAngleShares(double halfAngleDeg, double cellDeg);

// Largest |R(15 - epsilon) / R(15) - 1| over the angles and distances given.
double ContinuityJump(const CoefficientSets& sets, const std::vector<double>& anglesDeg,
                      const std::vector<double>& distancesM);

}  // namespace doril::lbrf
