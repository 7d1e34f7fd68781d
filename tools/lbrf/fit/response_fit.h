// Least-squares fit of computed line-beam responses to the three-coefficient
// form R = kappa E X^b exp(a - c X) (X in metres at the reference density).
#pragma once

#include <vector>

#include "model/response_grids.h"

namespace doril::lbrf {

// 1.308E-11 as the program holds it (single precision widened to double).
inline constexpr double kFitKappa = doril::kLbrfKappa;

inline constexpr double kMaxFitSigma = 0.15;

struct ResponsePoint {
  double distanceM;
  double response;       // rad per photon
  double relativeSigma;  // statistical, one standard deviation
};

struct FormCoefficients {
  double a = 0.0, b = 0.0, c = 0.0;
};

double FormValue(const FormCoefficients& f, double energy, double distanceM);

// Weighted least squares on ln(R / (kappa E)) = a + b ln X - c X over the
// points with lo <= X <= hi, R > 0 and relativeSigma <= maxSigma (a
// Monte Carlo mean with a larger error is usually also biased low). The weight of a point is
// 1 / (relativeSigma^2 + floor^2): the statistical variance of ln R plus a
// floor that stands for the form's own misfit, so that points of tiny
// statistical error do not pin the fit. Returns false when fewer than three
// points are usable or the system is singular.
bool FitForm(const std::vector<ResponsePoint>& points, double energy, double lo, double hi,
             double relativeFloor, FormCoefficients& result, double maxSigma = kMaxFitSigma);

}  // namespace doril::lbrf
