// Line-beam response function: the skyshine dose per photon at a detector at
// distance x from the point where a photon of energy E enters the air at an
// angle phi to the line towards the detector.
#pragma once

#include <array>

#include "skyshine/lbrf_tables.h"

namespace doril {

// Energy grid of the low set, held as single-precision values widened to double.
inline constexpr std::array<double, kLbrfLowEnergyCount> lbrfLowEnergies = {
    static_cast<double>(0.02f), static_cast<double>(0.03f), static_cast<double>(0.04f),
    static_cast<double>(0.06f), static_cast<double>(0.08f), static_cast<double>(0.1f),
    static_cast<double>(0.2f),  static_cast<double>(0.4f),  static_cast<double>(0.7f),
    static_cast<double>(1.0f),  static_cast<double>(2.0f),  static_cast<double>(4.0f),
    static_cast<double>(7.0f),  static_cast<double>(10.0f), static_cast<double>(15.0f)};

inline constexpr std::array<double, kLbrfLowAngleCount> lbrfLowAngles = {
    0.5,  1.5,  2.5,  4.0,  6.0,  8.5,  12.5,  17.5,  25.0,  35.0,
    45.0, 55.0, 65.0, 75.0, 85.0, 95.0, 110.0, 130.0, 150.0, 170.0};

inline constexpr std::array<double, kLbrfHighEnergyCount> lbrfHighEnergies = {10.0, 20.0, 40.0,
                                                                              70.0, 100.0};

inline constexpr std::array<double, kLbrfHighAngleCount> lbrfHighAngles = {
    2.0,  3.5,  5.0,  7.5,  10.0,  15.0,  20.0,  30.0, 45.0,
    60.0, 75.0, 85.0, 95.0, 105.0, 120.0, 135.0, 150.0};

// 1.308E-11 held in single precision.
inline constexpr double kLbrfKappa = 1.3079999756915317E-11;
inline constexpr double kReferenceAirDensity = 0.0012;  // g/cm3
inline constexpr double kHighEnergyThreshold = 15.0;    // MeV; this energy uses the high set

// Response in rad per photon for energy (MeV), angle (degrees, 0..180),
// distance (m, > 0) and air density (g/cm3). The result is undefined for a
// distance of 0 or for extrapolations that make an interpolated value non-positive.
double EvaluateLbrf(const LbrfTables& tables, double energy, double angle, double distance,
                    double airDensity);

}  // namespace doril
