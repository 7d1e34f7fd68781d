// The Monte Carlo line-beam response against independent values: the
// once-scattered dose by quadrature, the low-density limit, and the balance
// of the beam energy over all space.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/constants.h"
#include "tests/tools/lbrf/transport/beam_checks.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/physics/klein_nishina.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {
namespace {

class LineBeamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table = new AirTable(LoadAirTable(DORIL_LBRF_AIR_TABLE)); }
  static void TearDownTestSuite() { delete table; }
  static AirTable* table;
};
AirTable* LineBeamTest::table = nullptr;

TEST_F(LineBeamTest, FirstCollisionMonteCarloMatchesQuadrature) {
  // The first-collision part scored by next-event estimation from sampled
  // collisions on the beam must agree with the quadrature along the beam.
  // 10 MeV exercises the annihilation photons, 0.03 MeV strong absorption.
  for (double energy : {0.03, 1.25, 10.0}) {
    SCOPED_TRACE(energy);
    // 0.3, 1 and 4 mean free paths of the beam photons.
    const AirPhysics physics = MakeAirPhysics(*table, 0.0012, ResponseKind::AbsorbedDose);
    const double mfp = 0.01 / LookUp(physics, energy).muTotal;
    BeamProblem problem{energy, {1.5, 25.0, 90.0, 160.0}, {0.3 * mfp, mfp, 4 * mfp}, 6000};
    BeamSettings settings;
    settings.firstCollisionByQuadrature = false;
    settings.importanceFactor = 0.0;
    settings.threads = 3;
    const BeamResponse r = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
    for (std::size_t i = 0; i < r.dose.size(); ++i) {
      SCOPED_TRACE(i);
      const double mc = r.firstCollisionMc[i], quad = r.firstCollision[i];
      ASSERT_GT(quad, 0.0);
      EXPECT_LE(std::abs(mc - quad), 4.0 * r.firstCollisionMcSigma[i] + 1e-3 * quad)
          << "mc " << mc << " +- " << r.firstCollisionMcSigma[i] << " quadrature " << quad;
    }
  }
}

TEST_F(LineBeamTest, QuadratureAgreesWithASumAlongTheBeam) {
  // The quadrature over the scattering angle against a plain midpoint sum
  // over the collision point on the beam, with the exact table values:
  //   D = sum ds mu e^(-mu s) [P_inc p(cos theta)/(2 pi) E' mu_en(E') e^(-mu' R)
  //                             + P_pair 2/(4 pi) 0.511 mu_en(0.511) e^(-mu_a R)] / R^2
  struct Case {
    double energy, angle, distance;
  };
  const AirPhysics physics = MakeAirPhysics(*table, 0.0012, ResponseKind::AbsorbedDose);
  for (const Case& c : std::vector<Case>{{1.25, 90.0, 10.0},
                                         {1.25, 20.0, 300.0},
                                         {0.1, 150.0, 50.0},
                                         {10.0, 5.0, 200.0},
                                         {0.03, 45.0, 40.0}}) {
    SCOPED_TRACE(c.angle);
    auto point = [&](double e) {
      return EvaluateAirPoint(*table, 0.0012, ResponseKind::AbsorbedDose, e);
    };
    const AirPoint source = point(c.energy), annihilation = point(kElectronRestEnergyCodata);
    const double phi = c.angle * kPi / 180.0, x = c.distance * 100.0;
    const double zd = x * std::cos(phi), rd = x * std::sin(phi);
    const double length = x + 40.0 / source.muTotal;
    constexpr int kSteps = 400000;
    const double ds = length / kSteps;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
      const double s = (i + 0.5) * ds;
      const double r2 = (zd - s) * (zd - s) + rd * rd, r = std::sqrt(r2);
      const double mu = (zd - s) / r;
      const double k = c.energy / kElectronRestEnergyCodata;
      const double scattered = c.energy / (1.0 + k * (1.0 - mu));
      const AirPoint there = point(scattered);
      const double emission = source.incoherentFraction * KleinNishinaDensity(k, mu) / (2 * kPi) *
                                  there.response * std::exp(-there.muTotal * r) +
                              source.pairFraction / (2 * kPi) * annihilation.response *
                                  std::exp(-annihilation.muTotal * r);
      sum += ds * source.muTotal * std::exp(-source.muTotal * s) * emission / r2;
    }
    const double quad = FirstCollisionDose(physics, c.energy, c.angle, c.distance, 0.01);
    EXPECT_NEAR(quad / sum, 1.0, 2e-3) << quad << " " << sum;
  }
  // Order of magnitude and unit: at 1.25 MeV, 90 degrees, 10 m the beam line
  // subtends pi/2 at x, so D ~ mu p/(2 pi) E' mu_en' pi/(2x) = some 1e-19 rad.
  const double quad = FirstCollisionDose(physics, 1.25, 90.0, 10.0, 0.01);
  EXPECT_GT(quad, 1e-19);
  EXPECT_LT(quad, 1e-18);
}

TEST_F(LineBeamTest, LowDensityTendsToSingleScatter) {
  // The share of the dose beyond the first collision shrinks with the air's
  // optical thickness, in proportion to the density when that is small.
  struct Case {
    double density, lowest, highest;
  };
  for (const Case& c :
       std::vector<Case>{{0.0012, 0.04, 10.0}, {0.000012, 0.0, 0.1}, {0.0000012, 0.0, 0.012}}) {
    SCOPED_TRACE(c.density);
    BeamProblem problem{1.25, {10.0, 60.0, 120.0}, {20.0, 100.0}, 3000};
    BeamSettings settings;
    settings.density = c.density;
    settings.threads = 3;
    const BeamResponse r = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
    for (std::size_t i = 0; i < r.dose.size(); ++i) {
      const double later = r.dose[i] / r.firstCollision[i] - 1.0;
      EXPECT_GE(later, c.lowest) << i;
      EXPECT_LE(later, c.highest) << i;
    }
  }
}

TEST_F(LineBeamTest, BeamEnergyIsTransferredOverAllSpace) {
  // Score the model's own energy transfer (E mu_tr) on rings filling space
  // and integrate: uncollided transfer E mu_tr/mu plus the collided integral
  // plus the energy absorbed at the cut-off must give back the beam energy.
  for (double energy : {1.0, 10.0}) {
    SCOPED_TRACE(energy);
    BeamSettings settings;
    settings.kind = ResponseKind::ModelTransfer;
    settings.importanceFactor = 0.0;
    settings.threads = 4;
    const AirPhysics physics = MakeAirPhysics(*table, settings.density, settings.kind);
    const AirPoint source = LookUp(physics, energy);
    const double mfp = 0.01 / source.muTotal;  // m
    BeamProblem problem{energy, {}, {}, 400};
    constexpr int kAngles = 36, kDistances = 44;
    for (int i = 0; i < kAngles; ++i) {
      problem.anglesDeg.push_back((i + 0.5) * 180.0 / kAngles);
    }
    const double step = std::log(3e4) / (kDistances - 1);  // 0.002 to 60 mean free paths
    for (int j = 0; j < kDistances; ++j) {
      problem.distancesM.push_back(0.002 * mfp * std::exp(j * step));
    }
    const BeamResponse r = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
    double collided = 0.0, variance = 0.0;
    for (int i = 0; i < kAngles; ++i) {
      const double lo = i * kPi / kAngles, hi = (i + 1) * kPi / kAngles;
      const double solid = 2.0 * kPi * (std::cos(lo) - std::cos(hi));
      double ring = 0.0, ringSigma = 0.0;
      for (int j = 0; j < kDistances; ++j) {
        const double x = problem.distancesM[j] * 100.0;  // cm
        const double w = (j == 0 || j == kDistances - 1 ? 0.5 : 1.0) * step * x * x * x;
        ring += w * r.dose[i * kDistances + j];
        ringSigma += w * r.doseSigma[i * kDistances + j];
      }
      collided += solid * ring;
      variance += solid * solid * ringSigma * ringSigma;
    }
    // rad -> MeV per gram, times the mass.
    const double toMev = settings.density / kMevPerGramToRad;
    collided *= toMev;
    const double sigma = std::sqrt(variance) * toMev;
    const double uncollided =
        source.response / kMevPerGramToRad * settings.density / source.muTotal;
    const double total = uncollided + collided + r.cutoffEnergyLoss;
    EXPECT_NEAR(total / energy, 1.0, 0.015 + 3.0 * sigma / energy)
        << "uncollided " << uncollided << " collided " << collided << " +- " << sigma << " cut-off "
        << r.cutoffEnergyLoss;
  }
}

TEST_F(LineBeamTest, WeightWindowLeavesTheMeanUnchanged) {
  // Splitting and roulette towards far distances change the variance only.
  BeamProblem problem{1.25, {25.0, 95.0}, {100.0, 400.0}, 4000};
  BeamSettings settings;
  settings.threads = 3;
  settings.importanceFactor = 0.0;
  const auto plain = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  settings.importanceFactor = 0.8;
  const auto split = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  EXPECT_GT(split.collisions, 2 * plain.collisions);
  for (std::size_t i = 0; i < plain.dose.size(); ++i) {
    const double a = plain.dose[i] - plain.firstCollision[i];
    const double b = split.dose[i] - split.firstCollision[i];
    EXPECT_LE(std::abs(a - b), 4.0 * std::hypot(plain.doseSigma[i], split.doseSigma[i])) << i;
    EXPECT_LT(split.doseSigma[i], plain.doseSigma[i] * 1.5) << i;
  }
}

TEST_F(LineBeamTest, DeepPenetrationBiasingLeavesTheMeanUnchanged) {
  // The far-distance variance reduction against the natural transport with
  // the plain distance window, where both converge (out to 6 mean free
  // paths, small to large angles): the window's decay away from the beam,
  // the exponential transform along the radius and the roulette beyond the
  // farthest ring change the variance only.
  struct Case {
    const char* name;
    double importance, angle, stretch, beyond;
  };
  BeamProblem problem{1.25, {4.0, 35.0, 110.0}, {100.0, 300.0, 600.0}, 3000};
  BeamSettings settings;
  settings.threads = 3;
  settings.importanceFactor = 0.3;
  const auto plain = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  for (const Case& c : std::vector<Case>{{"window away from the beam", 0.5, 0.4, 0.0, 0.0},
                                         {"exponential transform", 0.5, 0.0, 0.6, 0.0},
                                         {"roulette beyond the rings", 0.7, 0.0, 0.0, 2.0},
                                         {"all together", 0.7, 0.3, 0.5, 2.0}}) {
    SCOPED_TRACE(c.name);
    settings.importanceFactor = c.importance;
    settings.importanceAngleFactor = c.angle;
    settings.stretch = c.stretch;
    settings.beyondFactor = c.beyond;
    settings.seed = 7;
    const auto biased = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
    ExpectSameLaterCollisionDose(plain, biased);
  }
}

TEST_F(LineBeamTest, UniformFirstCollisionsLeaveTheMeanUnchanged) {
  // First collisions drawn half from a uniform density along the beam (out to
  // 1.1 times the farthest ring) against the natural exponential alone: the
  // same later-collision doses within statistics, out to 8 mean free paths.
  BeamProblem problem{1.25, {4.0, 30.0, 100.0}, {150.0, 600.0, 1200.0}, 3000};
  BeamSettings settings;
  settings.threads = 3;
  const auto natural = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  settings.uniformShare = 0.5;
  const auto mixed = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  for (std::size_t i = 0; i < natural.dose.size(); ++i) {
    EXPECT_EQ(natural.firstCollision[i], mixed.firstCollision[i]);
    const double a = natural.dose[i] - natural.firstCollision[i];
    const double b = mixed.dose[i] - mixed.firstCollision[i];
    EXPECT_LE(std::abs(a - b), 4.0 * std::hypot(natural.doseSigma[i], mixed.doseSigma[i])) << i;
  }
}

TEST_F(LineBeamTest, ResultsDependOnlyOnSeedAndThreadCount) {
  BeamProblem problem{0.6, {5.0, 95.0}, {50.0, 400.0}, 300};
  BeamSettings settings;
  settings.threads = 2;
  const auto a = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  const auto b = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  EXPECT_EQ(a.dose, b.dose);
  EXPECT_EQ(a.doseSigma, b.doseSigma);
  settings.seed = 2;
  const auto c = ComputeBeamResponses(*table, {problem}, settings, nullptr).front();
  EXPECT_NE(a.dose, c.dose);
  EXPECT_EQ(a.firstCollision, c.firstCollision);  // the quadrature draws nothing
}

}  // namespace
}  // namespace doril::lbrf
