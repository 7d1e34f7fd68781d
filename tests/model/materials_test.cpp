#include "model/materials.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace doril {
namespace {

// Klein-Nishina cross section per electron, barn.
double KleinNishinaPerElectron(double energy) {
  const double k = energy / 0.511;
  const double re2 = 0.0794077;  // classical electron radius squared, barn
  const double l = std::log(1.0 + 2.0 * k);
  return 2.0 * std::acos(-1.0) * re2 *
         ((1.0 + k) / (k * k) * (2.0 * (1.0 + k) / (1.0 + 2.0 * k) - l / k) + l / (2.0 * k) -
          (1.0 + 3.0 * k) / ((1.0 + 2.0 * k) * (1.0 + 2.0 * k)));
}

TEST(ComptonCoefficient, FollowsKleinNishinaTimesTheElectronsPerGram) {
  // Above 0.5 MeV binding hardly matters: Z electrons per atom scatter freely.
  const std::pair<Material, double> electrons[] = {
      {Material::Aluminum, 13.0},
      {Material::Concrete, 0.50932 * 18.77},  // effective Z
      {Material::Iron, 26.0},
      {Material::Lead, 82.0}};
  for (const auto& [m, z] : electrons) {
    for (const double energy : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 100.0}) {
      const double expected =
          z * KleinNishinaPerElectron(energy) * 0.602252 / PropertiesOf(m).atomicWeight;
      EXPECT_NEAR(ComptonCoefficient(std::log10(energy), m) / expected, 1.0, 0.03)
          << PropertiesOf(m).name << " at " << energy << " MeV";
    }
  }
}

TEST(TotalCoefficient, AgreesWithTabulatedAttenuation) {
  struct Case {
    Material material;
    double energy;    // MeV
    double expected;  // cm2/g, tabulated mass attenuation coefficient
  };
  constexpr Material al = Material::Aluminum;
  constexpr Material concrete = Material::Concrete;  // ordinary concrete
  constexpr Material fe = Material::Iron;
  constexpr Material pb = Material::Lead;
  const Case cases[] = {
      {al, 0.5, 0.08445},        {al, 1.0, 0.06146}, {al, 10.0, 0.02318}, {concrete, 1.0, 0.06372},
      {concrete, 10.0, 0.02219}, {fe, 0.1, 0.3717},  {fe, 0.5, 0.08414},  {fe, 1.0, 0.05995},
      {fe, 10.0, 0.02994},       {pb, 0.5, 0.1614},  {pb, 1.0, 0.07102},  {pb, 10.0, 0.04972},
      {pb, 100.0, 0.09378},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(TotalCoefficient(std::log10(c.energy), c.material) / c.expected, 1.0, 0.06)
        << PropertiesOf(c.material).name << " at " << c.energy << " MeV";
  }
}

TEST(PairCoefficient, IsZeroBelowThresholdAndTheEightTermFitAbove) {
  for (const Material m : kShieldMaterials) {
    for (const double energy : {0.02, 0.511, 1.0, 1.0219}) {
      EXPECT_EQ(PairCoefficient(std::log10(energy), m), 0.0) << PropertiesOf(m).name << energy;
    }
    // Above the threshold: the form b0 + b1 x + b2/x + b3 x^2 + b4/x^2 + b5 x^3
    // + b6/x^3 + b7 x^4, evaluated term by term.
    const auto& b = PropertiesOf(m).pair;
    for (const double energy : {1.5, 3.0, 6.0, 20.0, 100.0}) {
      const double x = std::log10(energy);
      const double p = b[0] + b[1] * x + b[2] / x + b[3] * x * x + b[4] / (x * x) +
                       b[5] * x * x * x + b[6] / (x * x * x) + b[7] * x * x * x * x;
      const double expected = std::pow(10.0, p) * 0.602252 / PropertiesOf(m).atomicWeight;
      EXPECT_NEAR(PairCoefficient(x, m) / expected, 1.0, 1e-12) << PropertiesOf(m).name << energy;
      EXPECT_GT(PairCoefficient(x, m), 0.0);
    }
  }
  // Lead at 10 MeV: pair production is most of the attenuation.
  EXPECT_GT(PairCoefficient(1.0, Material::Lead), 0.6 * TotalCoefficient(1.0, Material::Lead));
}

TEST(Coefficients, ComptonPlusPairMayExceedTheTotal) {
  // The fits are independent; the tracking then never selects absorption.
  EXPECT_GT(ComptonCoefficient(std::log10(0.2), Material::Aluminum),
            TotalCoefficient(std::log10(0.2), Material::Aluminum));
  const double x = std::log10(3.0);
  EXPECT_GT(ComptonCoefficient(x, Material::Concrete) + PairCoefficient(x, Material::Concrete),
            TotalCoefficient(x, Material::Concrete));
}

// The two fits side by side give the values of each on its own, bit for bit.
TEST(TotalAndComptonCoefficients, AreTotalCoefficientAndComptonCoefficient) {
  for (const Material m : kShieldMaterials) {
    for (double energy = 0.02; energy <= 100.0; energy *= 1.0137) {
      const double x = std::log10(energy);
      double total = 0.0;
      double compton = 0.0;
      TotalAndComptonCoefficients(x, m, total, compton);
      ASSERT_EQ(total, TotalCoefficient(x, m)) << PropertiesOf(m).name << " " << energy;
      ASSERT_EQ(compton, ComptonCoefficient(x, m)) << PropertiesOf(m).name << " " << energy;
    }
  }
}

TEST(MeanFreePathsToCm, HoldsThatManyMeanFreePaths) {
  EXPECT_EQ(MeanFreePathsToCm(3.0, Material::Lead, 1.0),
            3.0 / (11.36 * TotalCoefficient(0.0, Material::Lead)));
  for (const Material m : kShieldMaterials) {
    const double cm = MeanFreePathsToCm(2.5, m, 6.0);
    EXPECT_NEAR(cm * PropertiesOf(m).density * TotalCoefficient(std::log10(6.0), m), 2.5, 1e-12);
  }
}

// kMaterialTable has to pass IsCompleteMaterialTable to compile; these
// tables, each one row short of it, do not pass. Codes beyond the table have
// no material.
constexpr std::size_t kRows = kMaterialTable.size();

constexpr std::array<MaterialProperties, kRows - 1> WithoutLastRow() {
  std::array<MaterialProperties, kRows - 1> rows{};
  for (std::size_t i = 0; i + 1 < kRows; ++i) {
    rows[i] = kMaterialTable[i];
  }
  return rows;
}

constexpr std::array<MaterialProperties, kRows> WithLastRowEmpty() {
  std::array<MaterialProperties, kRows> rows{};
  for (std::size_t i = 0; i + 1 < kRows; ++i) {
    rows[i] = kMaterialTable[i];
  }
  return rows;
}

constexpr std::array<MaterialProperties, kRows> WithFirstTwoShieldRowsSwapped() {
  std::array<MaterialProperties, kRows> rows = kMaterialTable;
  std::swap(rows[1], rows[2]);
  return rows;
}

TEST(MaterialTable, OneRowPerMaterialInEnumOrder) {
  static_assert(IsCompleteMaterialTable(kMaterialTable));
  static_assert(!IsCompleteMaterialTable(WithoutLastRow()));
  static_assert(!IsCompleteMaterialTable(WithLastRowEmpty()));
  static_assert(!IsCompleteMaterialTable(WithFirstTwoShieldRowsSwapped()));

  for (std::int32_t code = 0; code <= kMaterialCount; ++code) {
    const std::optional<Material> material = MaterialFromCode(code);
    ASSERT_TRUE(material.has_value()) << code;
    EXPECT_EQ(MaterialCode(*material), code);
    EXPECT_EQ(PropertiesOf(*material).id, *material);
  }
  EXPECT_FALSE(MaterialFromCode(-1).has_value());
  EXPECT_FALSE(MaterialFromCode(kMaterialCount + 1).has_value());
  EXPECT_EQ(kShieldMaterials.size(), kRows - 1);  // every row but None's
  EXPECT_EQ(kShieldMaterials.front(), Material::Aluminum);
}

}  // namespace
}  // namespace doril
