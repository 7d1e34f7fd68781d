// The program's evaluation rule over both coefficient sets, for the fit:
// linear in F between grid energies, linear in ln F between grid angles,
// kappa E with E itself, extrapolation at the ends of the grids, the high set
// from 15 MeV on; and ln R with its gradient with respect to the
// coefficients.
#pragma once

#include <vector>

#include "tools/lbrf/fit/response_fit.h"

namespace doril::lbrf {

// c is solved for as c * 1000, so that the normal matrix is well balanced.
inline constexpr double kCScale = 1000.0;
// The program uses the high set from this energy on (MeV).
inline constexpr double kHighSetFrom = 15.0;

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

// Interval index over an ascending grid and its partner, as the program
// locates them: the last node pairs with the one before it.
void Locate(const std::vector<double>& grid, double value, int& i, int& i2);

// ln R of one set at one point and its gradient with respect to that set's
// parameters: a, b, c * 1000 of node (i, j) at blocks[i] + 3 j + q (one
// block of parameters per energy; no gradient when blocks is empty).
struct Linearized {
  double lnR = 0.0;
  int count = 0;
  int index[12];
  double gradient[12];
};

Linearized Linearize(const CoefficientSet& set, const std::vector<int>& blocks, double energy,
                     double angleDeg, double x);

// Largest |R(15 - epsilon) / R(15) - 1| over the angles and distances given.
double ContinuityJump(const CoefficientSets& sets, const std::vector<double>& anglesDeg,
                      const std::vector<double>& distancesM);

}  // namespace doril::lbrf
