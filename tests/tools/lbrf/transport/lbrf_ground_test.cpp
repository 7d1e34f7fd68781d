// Transport over the ground: the plane crossing, the share of upward beam
// directions by angle, the energy balance with the ground present, and the
// beam response without the ground against the infinite medium.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "model/constants.h"
#include "tools/lbrf/transport/ground_beam.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {
namespace {

TEST(GroundPlane, FlightsCrossThePlaneWithTheOtherMediumsCoefficient) {
  // muAir 0.01/cm, muSoil 0.1/cm.
  struct Case {
    const char* what;
    bool inSoil;
    double z, w, opticalDepth;
    double length;
    bool endsInSoil;
  };
  const double s = std::sqrt(0.5);
  for (const Case& c : std::vector<Case>{
           {"down, collides in the air", false, 200, -1, 1.5, 150, false},
           {"down, crosses: 2 mfp of air to the plane, 1 more in the soil", false, 200, -1, 3.0,
            210, true},
           {"oblique down, crosses", false, 100, -s, 2.0, 100 / s + (2.0 - 0.01 * 100 / s) / 0.1,
            true},
           {"up from the soil, crosses: 0.5 mfp of soil, then air", true, -5, 1, 1.5, 5 + 100,
            false},
           {"up in the soil, stays", true, -50, 0.5, 2.0, 20, true},
           {"down in the soil, never leaves", true, -1, -1, 7.0, 70, true},
           {"up in the air, never reaches the plane", false, 10, 0.3, 4.0, 400, false},
           {"level in the air", false, 10, 0.0, 1.0, 100, false},
           {"on the plane, going down: soil at once", false, 0.0, -1, 1.0, 10, true},
       }) {
    SCOPED_TRACE(c.what);
    const FlightEnd end = TraceFlight(c.inSoil, c.z, c.w, c.opticalDepth, 0.01, 0.1);
    EXPECT_NEAR(end.length, c.length, 1e-9 * c.length);
    EXPECT_EQ(end.inSoil, c.endsInSoil);
  }
  // To a detector at 100 cm: from the air all air; from 50 cm deep one third
  // of the path in the soil.
  EXPECT_DOUBLE_EQ(OpticalDepthToDetector(30, 100, 500, 0.01, 0.1), 5.0);
  EXPECT_NEAR(OpticalDepthToDetector(-50, 100, 300, 0.01, 0.1), 100 * 0.1 + 200 * 0.01, 1e-12);
}

TEST(GroundPlane, UpwardShareOfBeamDirectionsByAngle) {
  for (double depressionDeg : {0.0, 0.3, 5.7}) {
    SCOPED_TRACE(depressionDeg);
    const double d = depressionDeg * kPi / 180.0;
    double total = 0.0;
    for (double from = 0.0; from < 180.0; from += 7.5) {
      total += UpwardShareInAngle(d, from, from + 7.5);
    }
    EXPECT_NEAR(total, 1.0, 1e-5);
    // No upward beam lies closer to a direction below the horizontal than
    // its depression.
    EXPECT_EQ(UpwardShareInAngle(d, 0.0, depressionDeg), 0.0);
  }
  // Level: half of every cone of directions points up.
  EXPECT_NEAR(UpwardShareInAngle(0.0, 20.0, 30.0),
              0.5 * (std::cos(20 * kPi / 180) - std::cos(30 * kPi / 180)), 1e-6);
}

class GroundTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    air = std::make_unique<AirTable>(LoadAirTable(DORIL_LBRF_AIR_TABLE));
    soil = std::make_unique<AirTable>(LoadAirTable(DORIL_LBRF_SOIL_TABLE));
  }
  static inline std::unique_ptr<AirTable> air, soil;
};

TEST_F(GroundTransportTest, EnergyIsConservedWithTheGround) {
  BeamSettings settings;
  settings.threads = 2;
  settings.seed = 11;
  settings.importanceFactor = 0.0;  // a flat window: roulette and splitting about weight 1 only
  GroundSettings ground;
  struct Case {
    const char* what;
    double energy, u, w;
    double soilShareMin, soilShareMax;
  };
  for (const Case& c : std::vector<Case>{
           {"straight down, 1.25 MeV", 1.25, 0.0, -1.0, 0.8, 0.99},
           {"grazing down, 0.3 MeV", 0.3, std::cos(0.02), -std::sin(0.02), 0.3, 0.99},
           {"up, 6 MeV: the ground takes a little", 6.0, std::sqrt(0.75), 0.5, 0.001, 0.2},
       }) {
    SCOPED_TRACE(c.what);
    const EnergyBalance b =
        GroundEnergyBalance(*air, *soil, c.energy, c.u, c.w, 20000, settings, ground);
    const double total = b.air + b.soil + b.cutoff;
    const double sigma = std::hypot(b.airSigma, b.soilSigma);
    EXPECT_NEAR(total / c.energy, 1.0, 4 * sigma / c.energy + 0.002);
    EXPECT_GE(b.soil / c.energy, c.soilShareMin);
    EXPECT_LE(b.soil / c.energy, c.soilShareMax);
  }
  // Without the ground, air below the plane: the beam goes on through it and
  // leaves most of its energy there, some 60 mean free paths deep.
  ground.ground = false;
  const EnergyBalance b = GroundEnergyBalance(*air, *soil, 1.25, 0.0, -1.0, 5000, settings, ground);
  EXPECT_NEAR((b.air + b.soil + b.cutoff) / 1.25, 1.0,
              4 * std::hypot(b.airSigma, b.soilSigma) / 1.25 + 0.002);
  EXPECT_GT(b.soil / 1.25, 0.9);
}

TEST_F(GroundTransportTest, WithoutTheGroundTheBeamResponseIsTheInfiniteMediums) {
  // The same dose by two estimators: rings about the beam axis in the
  // infinite medium, and beam directions over the upper hemisphere binned in
  // phi with rings about the vertical.
  BeamSettings settings;
  settings.threads = 2;
  settings.seed = 5;
  settings.uniformShare = 0.5;
  BeamProblem problem;
  problem.energy = 1.25;
  problem.anglesDeg = {4, 25, 65, 110};
  problem.distancesM = {100, 300};
  problem.histories = 25000;
  const BeamResponse ring = ComputeBeamResponses(*air, {problem}, settings, nullptr).front();
  GroundSettings ground;
  ground.ground = false;
  const BeamResponse cells = ComputeGroundBeamResponses(*air, *soil, {problem}, settings, ground,
                                                        {ResponseKind::AbsorbedDose}, nullptr)
                                 .front()
                                 .front();
  ground.ground = true;
  const BeamResponse over = ComputeGroundBeamResponses(*air, *soil, {problem}, settings, ground,
                                                       {ResponseKind::AbsorbedDose}, nullptr)
                                .front()
                                .front();
  double overFar = 0.0, cellsFar = 0.0;
  for (std::size_t i = 0; i < ring.dose.size(); ++i) {
    SCOPED_TRACE(::testing::Message()
                 << problem.anglesDeg[i / 2] << " deg, " << problem.distancesM[i % 2] << " m");
    const double sigma = std::hypot(ring.doseSigma[i], cells.doseSigma[i]);
    EXPECT_NEAR(cells.dose[i] / ring.dose[i], 1.0, 4 * sigma / ring.dose[i] + 0.03);
    EXPECT_DOUBLE_EQ(cells.firstCollision[i], ring.firstCollision[i]);
    EXPECT_GT(over.dose[i], over.firstCollision[i]);
    if (problem.distancesM[i % 2] == 300 && problem.anglesDeg[i / 2] >= 25) {
      overFar += over.dose[i];
      cellsFar += cells.dose[i];
    }
  }
  // Far out and away from the beam the ground takes away part of the dose.
  EXPECT_LT(overFar, 0.95 * cellsFar);
}

}  // namespace
}  // namespace doril::lbrf
