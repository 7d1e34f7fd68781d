// Fluence-to-ambient-dose-equivalent conversion coefficients h*(10)(E) for
// photons, ICRP Publication 74 (1996), Table A.21 (the same values as ICRU
// Report 57). The table is tools/lbrf/data/icrp74-hstar10.tsv (see
// tools/lbrf/data/icrp74-hstar10-sources.md).
#pragma once

#include <array>

namespace doril::lbrf {

inline constexpr int kAmbientDoseRows = 25;
// MeV, and pSv cm2 per photon/cm2, as published.
inline constexpr std::array<double, kAmbientDoseRows> kAmbientDoseEnergies = {
    0.01, 0.015, 0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1, 0.15, 0.2, 0.3, 0.4,
    0.5,  0.6,   0.8,  1.0,  1.5,  2.0,  3.0,  4.0,  5.0, 6.0,  8.0, 10.0};
inline constexpr std::array<double, kAmbientDoseRows> kAmbientDoseCoefficients = {
    0.061, 0.83, 1.05, 0.81, 0.64, 0.55, 0.51, 0.53, 0.61, 0.89, 1.20, 1.80, 2.38,
    2.93,  3.44, 4.38, 5.20, 6.90, 8.60, 11.1, 13.4, 15.5, 17.6, 21.6, 25.6};

inline constexpr double kRemPerPicosievert = 1e-10;  // 1 rem = 1E-2 Sv

// h*(10)(E) in pSv cm2: log-log between the rows; 0 below 0.01 MeV (below
// the transport's cut-off, where the coefficient falls steeply: 0.061 at
// 0.01 MeV against 0.83 at 0.015 MeV); above 10 MeV the 10 MeV value.
double AmbientDosePerFluence(double energy);

}  // namespace doril::lbrf
