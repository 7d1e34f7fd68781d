// The grids of the line-beam response function: the energies and angles at
// which LOWGAM.DAT and HIGHGAM.DAT hold fit coefficients, and the constants of
// the fit. The program evaluates the fit with them; the response tool
// computes the coefficients at them.
#pragma once

#include <array>
#include <cstddef>

namespace doril {

inline constexpr int kLbrfLowEnergyCount = 15;
inline constexpr int kLbrfLowAngleCount = 20;
inline constexpr int kLbrfHighEnergyCount = 5;
inline constexpr int kLbrfHighAngleCount = 17;

// The values of `decimal` held in single precision, widened back to double.
template <std::size_t N>
constexpr std::array<double, N> InSinglePrecision(const std::array<double, N>& decimal) {
  std::array<double, N> single{};
  for (std::size_t i = 0; i < N; ++i) {
    single[i] = static_cast<double>(static_cast<float>(decimal[i]));
  }
  return single;
}

// Energies of the low set, MeV, as the grid is defined (the response tool
// computes the responses at these).
inline constexpr std::array<double, kLbrfLowEnergyCount> lbrfLowEnergiesDecimal = {
    0.02, 0.03, 0.04, 0.06, 0.08, 0.1, 0.2, 0.4, 0.7, 1.0, 2.0, 4.0, 7.0, 10.0, 15.0};
// The same energies held in single precision: the nodes the evaluation
// interpolates between.
inline constexpr std::array<double, kLbrfLowEnergyCount> lbrfLowEnergies =
    InSinglePrecision(lbrfLowEnergiesDecimal);

// Angles of the low set, degrees: the midpoints of the escape tally's angle bins.
inline constexpr std::array<double, kLbrfLowAngleCount> lbrfLowAngles = {
    0.5,  1.5,  2.5,  4.0,  6.0,  8.5,  12.5,  17.5,  25.0,  35.0,
    45.0, 55.0, 65.0, 75.0, 85.0, 95.0, 110.0, 130.0, 150.0, 170.0};

// Energies (MeV) and angles (degrees) of the high set; every value is exact in
// single precision as well.
inline constexpr std::array<double, kLbrfHighEnergyCount> lbrfHighEnergies = {10.0, 20.0, 40.0,
                                                                              70.0, 100.0};
inline constexpr std::array<double, kLbrfHighAngleCount> lbrfHighAngles = {
    2.0,  3.5,  5.0,  7.5,  10.0,  15.0,  20.0,  30.0, 45.0,
    60.0, 75.0, 85.0, 95.0, 105.0, 120.0, 135.0, 150.0};

// The fit R = kappa E X^b exp(a - c X), rad per photon, X the distance in
// metres scaled to the reference air density; kappa is 1.308E-11 held in
// single precision.
inline constexpr double kLbrfKappa = 1.3079999756915317E-11;
static_assert(kLbrfKappa == static_cast<double>(1.308E-11f));
inline constexpr double kReferenceAirDensity = 0.0012;  // g/cm3
inline constexpr double kHighEnergyThreshold = 15.0;    // MeV; this energy uses the high set

}  // namespace doril
