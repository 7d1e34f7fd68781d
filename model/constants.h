// Physical constants, the metre-to-centimetre factor and the several values of
// pi that the calculation uses.
#pragma once

namespace doril {

// Electron rest energy, MeV: the energy of each annihilation photon and the
// unit of the photon wavelength in the Compton sampling.
inline constexpr double kElectronRestEnergy = 0.511;
inline constexpr double kAnnihilationPhotonEnergy = kElectronRestEnergy;
// Threshold of pair production, twice the electron rest energy: 1.022 MeV.
inline constexpr double kPairThresholdEnergy = 2.0 * kElectronRestEnergy;
static_assert(kPairThresholdEnergy == 1.022);

// The electron rest energy to the digits of the 2018 CODATA value, MeV: the
// response-coefficient tool's Klein-Nishina scattering, pair production and
// annihilation photons (tools/lbrf), which the coefficient files were computed
// with.
inline constexpr double kElectronRestEnergyCodata = 0.51099895;

inline constexpr double kCentimetresPerMetre = 100.0;

// Pi and 2 pi. Each part of the calculation uses the value it was written with;
// the values differ in their last digits and the results depend on which one
// is used where, so each has its own name and they are never unified.

// The double nearest to pi (what acos(-1) gives): the escape angle of a
// scattered photon, converted to degrees for its tally bin.
inline constexpr double kPi = 3.141592653589793;
// Pi written with 14 decimals, a few units in the last place below kPi: the
// escape angle of an annihilation or uncollided photon, and the direction of
// the second photon of a pair production (opposite to the first).
inline constexpr double kPi14Decimals = 3.14159265358979;
// 2 pi written with 14 decimals: the azimuth range that the second photon of a
// pair production is kept in.
inline constexpr double kTwoPi14Decimals = 6.28318530717958;
// 2 pi written with 7 decimals: the azimuth of an isotropic direction and of
// a source direction.
inline constexpr double kTwoPi7Decimals = 6.2831853;
// 2 pi held in single precision: the azimuth of a Compton scatter about the
// old direction, and the range the new azimuth is reduced to.
inline constexpr double kTwoPiSingle = 6.2831854820251465;
static_assert(kTwoPiSingle == static_cast<double>(static_cast<float>(2.0 * kPi)));
// Pi held in single precision: the polygon's collimation half-angle, converted
// to degrees.
inline constexpr double kPiSingle = 3.1415927410125732;
static_assert(kPiSingle == static_cast<double>(static_cast<float>(kPi)));
// 3.141592 (pi cut after 6 decimals) held in single precision: the collimation
// half-angle, converted to radians for the cosine of the source cone.
inline constexpr double kPi6DecimalsSingle = 3.141592025756836;
static_assert(kPi6DecimalsSingle == static_cast<double>(3.141592f));

}  // namespace doril
