// Air data, Klein-Nishina scattering and the random streams of the
// line-beam response tool.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "model/constants.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/physics/ambient_dose.h"
#include "tools/lbrf/physics/klein_nishina.h"
#include "transport/random.h"

namespace doril::lbrf {
namespace {

double IntegrateDensity(double k, int panels, double (*f)(double k, double mu)) {
  double sum = 0.0;
  for (int i = 0; i < panels; ++i) {  // Simpson on each panel
    const double a = -1.0 + 2.0 * i / panels, b = a + 2.0 / panels;
    sum += (b - a) / 6.0 * (f(k, a) + 4.0 * f(k, 0.5 * (a + b)) + f(k, b));
  }
  return sum;
}

TEST(KleinNishina, DensityIsNormalisedAndTransferMatchesClosedForm) {
  // Mean transfer fractions from the closed-form Klein-Nishina transfer cross
  // section: 0.440 at 1 MeV, 0.684 at 10, 0.727 at 20, 0.794 at 100 MeV.
  struct Case {
    double energy, transfer;
  };
  for (const Case& c : std::vector<Case>{
           {1.0, 0.440}, {10.0, 0.684}, {20.0, 0.727}, {100.0, 0.794}, {0.02, -1.0}, {0.1, -1.0}}) {
    SCOPED_TRACE(c.energy);
    const double k = c.energy / kElectronRestEnergyCodata;
    EXPECT_NEAR(IntegrateDensity(k, 4000, KleinNishinaDensity), 1.0, 1e-6);
    if (c.transfer > 0) {
      EXPECT_NEAR(MeanTransferFraction(c.energy), c.transfer, 0.0006);
    }
  }
  // Low-energy limit: Thomson scattering, total 8 pi / 3, transfer -> k.
  EXPECT_NEAR(KleinNishinaTotal(0.0196) / (8.0 * kPi / 3.0), 1.0 - 2 * 0.0196, 2e-3);
  EXPECT_NEAR(MeanTransferFraction(0.01) / (0.01 / kElectronRestEnergyCodata), 1.0, 0.05);
}

TEST(KleinNishina, SampledCosinesFollowTheDensity) {
  JumpedStreamRandom random = SeedJumpedStream(7, 0);
  for (double energy : {0.03, 1.25, 50.0}) {
    SCOPED_TRACE(energy);
    const double k = energy / kElectronRestEnergyCodata;
    constexpr int kBins = 20, kDraws = 200000;
    std::vector<int> counts(kBins, 0);
    for (int i = 0; i < kDraws; ++i) {
      const double mu = SampleKleinNishinaCosine(random, k);
      ASSERT_GE(mu, -1.0);
      ASSERT_LE(mu, 1.0);
      ++counts[std::min(kBins - 1, static_cast<int>((mu + 1.0) / 2.0 * kBins))];
    }
    double chiSquare = 0.0;
    for (int b = 0; b < kBins; ++b) {
      double expected = 0.0;  // Simpson over the bin
      const double lo = -1.0 + 2.0 * b / kBins, hi = lo + 2.0 / kBins;
      for (int s = 0; s < 50; ++s) {
        const double a = lo + (hi - lo) * s / 50, c = a + (hi - lo) / 50;
        expected += (c - a) / 6.0 *
                    (KleinNishinaDensity(k, a) + 4 * KleinNishinaDensity(k, 0.5 * (a + c)) +
                     KleinNishinaDensity(k, c));
      }
      expected *= kDraws;
      chiSquare += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    EXPECT_LT(chiSquare, 50.0);  // 19 degrees of freedom
  }
}

class AirTableTest : public ::testing::Test {
 protected:
  AirTable table = LoadAirTable(DORIL_LBRF_AIR_TABLE);
};

TEST_F(AirTableTest, InterpolationHitsRowsAndIsLogLogBetween) {
  ASSERT_EQ(table.energy.size(), 140u);
  EXPECT_DOUBLE_EQ(table.energy.front(), 0.01);
  EXPECT_DOUBLE_EQ(table.energy.back(), 100.0);
  for (std::size_t i = 0; i < table.energy.size(); i += 13) {
    EXPECT_DOUBLE_EQ(InterpolateColumn(table.energy, table.muEn, table.energy[i]), table.muEn[i]);
  }
  // Geometric midpoint of two rows: the geometric mean of the values.
  const std::size_t i = 60;
  const double e = std::sqrt(table.energy[i] * table.energy[i + 1]);
  EXPECT_NEAR(InterpolateColumn(table.energy, table.incoherent, e),
              std::sqrt(table.incoherent[i] * table.incoherent[i + 1]), 1e-12);
  // Pair production is zero below its threshold, positive just above.
  EXPECT_EQ(InterpolateColumn(table.energy, table.pairNuclear, 1.0), 0.0);
  EXPECT_GT(InterpolateColumn(table.energy, table.pairNuclear, 1.05), 0.0);
}

TEST_F(AirTableTest, FastLookupAgreesWithTheTable) {
  const AirPhysics physics = MakeAirPhysics(table, 0.0012, ResponseKind::AbsorbedDose);
  for (double e : {0.01, 0.0234, 0.1, 0.511, 1.25, 6.0, 17.3, 99.0, 100.0}) {
    SCOPED_TRACE(e);
    const AirPoint exact = EvaluateAirPoint(table, 0.0012, ResponseKind::AbsorbedDose, e);
    const AirPoint fast = LookUp(physics, e);
    EXPECT_NEAR(fast.muTotal / exact.muTotal, 1.0, 1e-4);
    EXPECT_NEAR(fast.response / exact.response, 1.0, 1e-4);
    EXPECT_NEAR(fast.incoherentFraction, exact.incoherentFraction, 1e-4);
    EXPECT_NEAR(fast.pairFraction, exact.pairFraction, 1e-4);
  }
  // At 1.25 MeV: mu (no coherent) 0.05687 - 0.00002 cm2/g nearly all Compton;
  // dose per unit fluence E mu_en = 1.25 * 0.02666 MeV cm2/g.
  const AirPoint p = LookUp(physics, 1.25);
  EXPECT_NEAR(p.muTotal / 0.0012, 0.0568, 0.0002);
  EXPECT_NEAR(p.response, 1.25 * 0.02666 * 1.602176634e-8, 1e-3 * p.response);
  EXPECT_GT(p.incoherentFraction, 0.999);
  // The model's own energy transfer is close to mu_en below the radiative range.
  const AirPoint t = EvaluateAirPoint(table, 0.0012, ResponseKind::ModelTransfer, 1.25);
  EXPECT_NEAR(t.response / p.response, 1.0, 0.01);
}

TEST_F(AirTableTest, AmbientDoseCoefficientsAreTheTableInterpolatedLogLog) {
  // The built-in rows are the published table copied beside the tool.
  std::ifstream in(DORIL_LBRF_HSTAR_TABLE);
  ASSERT_TRUE(in);
  std::string header;
  std::getline(in, header);
  int row = 0;
  double e, h;
  while (in >> e >> h) {
    ASSERT_LT(row, kAmbientDoseRows);
    EXPECT_EQ(kAmbientDoseEnergies[row], e);
    EXPECT_EQ(kAmbientDoseCoefficients[row], h);
    EXPECT_DOUBLE_EQ(AmbientDosePerFluence(e), h) << e;
    ++row;
  }
  EXPECT_EQ(row, kAmbientDoseRows);
  // Between rows log-log: at the geometric mean energy the geometric mean value.
  for (int i : {0, 2, 6, 16, 23}) {
    SCOPED_TRACE(i);
    const double mid = std::sqrt(kAmbientDoseEnergies[i] * kAmbientDoseEnergies[i + 1]);
    EXPECT_NEAR(AmbientDosePerFluence(mid),
                std::sqrt(kAmbientDoseCoefficients[i] * kAmbientDoseCoefficients[i + 1]), 1e-12);
  }
  EXPECT_NEAR(AmbientDosePerFluence(0.662),
              3.44 * std::pow(4.38 / 3.44, std::log(0.662 / 0.6) / std::log(0.8 / 0.6)), 1e-12);
  // Outside the table: nothing below 0.01 MeV, the 10 MeV value above.
  EXPECT_EQ(AmbientDosePerFluence(0.0099), 0.0);
  EXPECT_EQ(AmbientDosePerFluence(15.0), 25.6);
  EXPECT_EQ(AmbientDosePerFluence(100.0), 25.6);
  // As a scoring quantity, in rem cm2. Against the air kerma (E mu_tr of the
  // model, in rad cm2) it gives the ratios H*(10)/K_a of the independent
  // analytic fit x/(1.465x^2 - 4.414x + 4.789) + 0.7006 atan(0.6519x),
  // x = ln(E/9.85 keV): 1.74 at 60 keV, 1.40 at 0.2 MeV, 1.17 at 1 MeV.
  struct Case {
    double energy, ratio;
  };
  for (const Case& c : std::vector<Case>{{0.06, 1.74}, {0.2, 1.40}, {1.0, 1.17}}) {
    SCOPED_TRACE(c.energy);
    const AirPoint h =
        EvaluateAirPoint(table, 0.0012, ResponseKind::AmbientDoseEquivalent, c.energy);
    const AirPoint k = EvaluateAirPoint(table, 0.0012, ResponseKind::ModelTransfer, c.energy);
    EXPECT_DOUBLE_EQ(h.response, AmbientDosePerFluence(c.energy) * 1e-10);
    EXPECT_NEAR(h.response / k.response, c.ratio, 0.03);
    EXPECT_EQ(h.muTotal, k.muTotal);
  }
}

TEST(AirTableErrors, NamesTheFileAndLine) {
  EXPECT_THROW(LoadAirTable("/nonexistent/air.tsv"), std::runtime_error);
  const std::string path = ::testing::TempDir() + "bad-air.tsv";
  {
    std::ofstream out(path);
    out << "header\n0.01 1 2 3 4 5 6 7 8\n0.02 1 2 x 4 5 6 7 8\n";
  }
  try {
    LoadAirTable(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path + " line 3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace doril::lbrf
