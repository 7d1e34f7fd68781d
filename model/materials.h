// The four shield materials: densities, atomic weights and the fitted photon
// interaction coefficients as closed-form functions of x = log10(E / MeV).
#pragma once

#include <array>

namespace doril {

// Material numbers: 0 no shield, 1 aluminum, 2 concrete, 3 iron, 4 lead.
inline constexpr int kMaterialCount = 4;

// Indexed by material number - 1. Densities in g/cm3, atomic weights in g/mol
// (concrete's is an effective value).
inline constexpr std::array<double, kMaterialCount> materialDensity = {2.7, 2.3, 7.87, 11.36};
inline constexpr std::array<double, kMaterialCount> materialAtomicWeight = {26.98, 18.77, 55.85,
                                                                            207.2};

// Row r (0-based): rows 0-3 the Compton coefficients a_0..a_10 of materials 1-4,
// rows 4-7 the pair coefficients b_0..b_7 (columns 8-10 are zero and unused),
// rows 8-11 the total-attenuation coefficients c_0..c_10. Column k holds the
// coefficient of power k.
extern const std::array<std::array<double, 11>, 12> fitCoefficients;

// Incoherent (Compton) scattering coefficient, cm2/g, material 1-4.
double ComptonCoefficient(double x, int material);
// Pair production coefficient, cm2/g; exactly 0 below 1.022 MeV.
double PairCoefficient(double x, int material);
// Total attenuation coefficient, cm2/g.
double TotalCoefficient(double x, int material);
// Thickness in cm of `material` that holds `meanFreePaths` mean free paths of
// photons of `energy` MeV.
double MeanFreePathsToCm(double meanFreePaths, int material, double energy);

// The material's name as the problem display and the results report print it;
// any number other than 1 to 3 is shown as lead.
const char* MaterialDisplayName(int material);

}  // namespace doril
