// The shield materials: one table row per material with its density, atomic
// weight and fitted photon interaction coefficients, the coefficients being
// closed-form functions of x = log10(E / MeV).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace doril {

// A slab's material. The numbers are the codes of the problem data file and
// of keyboard entry. A new material gets its enumerator before Count and its
// row in kMaterialTable; nothing else has to change.
enum class Material : std::int32_t {
  None = 0,  // no shield: the slab is absent
  Aluminum = 1,
  Concrete = 2,
  Iron = 3,
  Lead = 4,
  Count  // not a material: the number of the ones above
};

// Materials a slab can be made of (None not counted): the codes 1 to kMaterialCount.
inline constexpr int kMaterialCount = static_cast<int>(Material::Count) - 1;

// The fits give log10 of a coefficient as a function of x = log10(E / MeV).
// They are polynomial fits in log10 E of tabulated photon cross sections; the
// tables they were fitted to are not documented here. Each is evaluated as
// written, unclamped; a run's photon energies lie between 0.02 and 100 MeV.
struct MaterialProperties {
  Material id;
  const char* name;         // as the keyboard entry list shows it
  const char* displayName;  // as the problem display and the results report show it
  double density;           // g/cm3
  double atomicWeight;      // g/mol (concrete's is an effective value)
  // Compton (incoherent) scattering, barns per atom: a_0 .. a_10 of
  // sum a_k x^k.
  std::array<double, 11> compton;
  // Pair production, barns per atom: b_0 .. b_7 of b0 + b1 x + b2/x + b3 x^2
  // + b4/x^2 + b5 x^3 + b6/x^3 + b7 x^4.
  std::array<double, 8> pair;
  // Total attenuation, cm2/g: c_0 .. c_10 of sum c_k x^k.
  std::array<double, 11> total;
};

// True when `rows` holds exactly one row per Material, in the order of the
// enumerators (row i describes the material with code i).
template <std::size_t N>
constexpr bool IsCompleteMaterialTable(const std::array<MaterialProperties, N>& rows) {
  if (N != static_cast<std::size_t>(Material::Count)) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].id != static_cast<Material>(i)) {
      return false;
    }
  }
  return true;
}

// clang-format off
inline constexpr auto kMaterialTable = std::to_array<MaterialProperties>({
    // id, name, display name, density, atomic weight; Compton, pair and total fits.
    {Material::None, "No shield", "", 0.0, 0.0, {}, {}, {}},
    {Material::Aluminum, "Aluminum", "ALUMINUM", 2.7, 26.98,
     {0.4391341796557888, -0.4909051805986715, -0.1333330805413437, 0.001614059419558586,
      0.006789829651130458, 0.004317490898684908, -0.005974345141883735, 0.0007388924181587273,
      0.001262902599794703, -0.0001658501408178103, -0.0001006822610852379},
     {-0.6373960271473098, 0.4144453441893409, -0.305995614801867, 0.1713831973595873,
      0.002412588538904213, -0.0919694357885821, 0, 0},
     {-1.200619658972617, -0.4568092020653343, -0.1996299151204586, 0.05227054165344491,
      0.2345528642780792, -0.03706212872577459, -0.03519049958242595, -0.004271922973154483,
      5.401614095486342e-05, 0.001442571806425298, 0.0003775598476858302}},
    {Material::Concrete, "Concrete", "CONCRETE", 2.3, 18.77,
     {0.2969873063723992, -0.4898962041605531, -0.1229013427475533, -0.00646042438194109,
      -0.008955387331405081, 0.01273846029182773, 0.003066625843844734, -0.002537391622802159,
      -0.0007615960331765083, 0.000211127350372503, 6.603048728152942e-05},
     {-0.6835996990535956, 0.03831788519374033, -0.3230724528737545, 0.5016074153247182,
      0.003145567531737921, -0.1821769281741999, -5.359962004775433e-06, 0},
     {-1.184627440996852, -0.5146797263650505, -0.2071208138484681, 0.2263952251850396,
      0.2396368130364689, -0.1913777689044947, -0.04736324304886239, 0.04417664480210789,
      0.006998363566465241, -0.003580232225429919, -0.0006775714955896409}},
    {Material::Iron, "Iron", "IRON", 7.87, 55.85,
     {0.7392914301170435, -0.4912468675270767, -0.1323614085624653, 0.01080656001767565,
      -0.003433418845498458, 0.002251882579071866, -0.002088473330555031, 0.001088744880437814,
      0.000647963182174576, -0.0001931685705320679, -7.014810420472226e-05},
     {-0.1038225251032108, 0.264062735915146, -0.2396625285077042, 0.3785819878275352,
      -0.005779658784808552, -0.1592602335333242, 7.105008468865731e-05, 0},
     {-1.206693022641418, -0.467694798305016, -0.2251650587667903, 0.08288550791176554,
      0.6719545611098675, -0.2347963979106667, -0.2576044684816875, 0.0776856017671918,
      0.04421444772274438, -0.007473524643273419, -0.00309986484180484}},
    {Material::Lead, "Lead", "LEAD", 11.36, 207.2,
     {1.234872834596074, -0.4797065925799817, -0.1402754908211176, 0.01072222316527636,
      -0.01826039273689403, 0.01573143743617556, 0.003230544088821196, -0.003535752991367582,
      -0.0004862182919824038, 0.0002769450005433402, 4.784213469525582e-05},
     {4.072170292542221, -4.430731013307036, -1.339052249017441, 4.01063729051984,
      0.1812588223624467, -1.64917206162155, -0.01039367294661333, 0.2539800975368867},
     {-1.147165006083587, -0.9814462739047836, 0.9623223973996474, 0.151553151901843,
      -0.3101463799281304, -0.05861809564272871, 0.07655510638722211, 0.01015124052477078,
      -0.009065620995779955, -0.0007197655928868791, 0.0003385099486318057}},
});
// clang-format on
static_assert(IsCompleteMaterialTable(kMaterialTable),
              "kMaterialTable needs one row per Material, in the order of the enumerators");

constexpr const MaterialProperties& PropertiesOf(Material material) {
  return kMaterialTable[static_cast<std::size_t>(material)];
}

// The materials a slab can be made of (None excluded), in code order.
inline constexpr std::array<Material, kMaterialCount> kShieldMaterials = [] {
  std::array<Material, kMaterialCount> materials{};
  for (int i = 0; i < kMaterialCount; ++i) {
    materials[i] = static_cast<Material>(i + 1);
  }
  return materials;
}();

// The code of the material in files and at the keyboard, and back: no value
// for a code that no material has.
constexpr std::int32_t MaterialCode(Material material) {
  return static_cast<std::int32_t>(material);
}
constexpr std::optional<Material> MaterialFromCode(std::int32_t code) {
  if (code < 0 || code > kMaterialCount) {
    return std::nullopt;
  }
  return static_cast<Material>(code);
}

// Incoherent (Compton) scattering coefficient, cm2/g, of a material other than None.
double ComptonCoefficient(double x, Material material);
// Pair production coefficient, cm2/g; exactly 0 below 1.022 MeV.
double PairCoefficient(double x, Material material);
// Total attenuation coefficient, cm2/g.
double TotalCoefficient(double x, Material material);
// TotalCoefficient(x, material) and ComptonCoefficient(x, material), the
// same values, with the two fits evaluated side by side (the tracking needs
// both at every new energy).
void TotalAndComptonCoefficients(double x, Material material, double& total, double& compton);
// Thickness in cm of `material` that holds `meanFreePaths` mean free paths of
// photons of `energy` MeV.
double MeanFreePathsToCm(double meanFreePaths, Material material, double energy);

// The material's name as the problem display and the results report print it.
inline const char* MaterialDisplayName(Material material) {
  return PropertiesOf(material).displayName;
}

}  // namespace doril
