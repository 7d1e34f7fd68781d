#include "run/compute_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "run/dose_statistics.h"
#include "skyshine/lbrf_evaluation.h"
#include "tests/run/run_test_problems.h"
#include "tests/skyshine/lbrf_test_files.h"
#include "transport/escape_tallies.h"

namespace doril {
namespace {

using testing::OpenSilo;

// Iron below lead at 6 MeV under a square polygon 4 m wide, 3 m up.
ProblemDescription ShieldedPolygon(int historyCount) {
  ProblemDescription problem;
  problem.historyCount = historyCount;
  problem.sourceEnergy = 6.0;
  problem.energyBinCount = 12;
  problem.shieldMaterial = {Material::Iron, Material::Lead};
  problem.shieldThicknessEntered = {4.0, 2.0};
  problem.airDensity = 0.0011;
  problem.shieldElevationM = 3.0;
  problem.detectorHeightM = 2.0;
  problem.detectorDistanceM = 600.0;
  problem.intermediateDistanceCount = 3;
  problem.collimationType = CollimationKind::Polygon;
  problem.polygonVertexCount = 4;
  problem.polygonXM = {-2.0, 2.0, 2.0, -2.0, -2.0};
  problem.polygonYM = {-2.0, -2.0, 2.0, 2.0, -2.0};
  DeriveProblemQuantities(problem);
  return problem;
}

// The computation with smooth response tables, recording its progress reports.
struct RunFixture {
  LbrfTables tables = testing::SmoothTables();
  RunSettings settings;
  std::vector<RunProgress> reports;

  RunResults Run(const ProblemDescription& problem) {
    reports.clear();
    return ComputeRun(problem, tables, settings,
                      [this](const RunProgress& progress) { reports.push_back(progress); });
  }
};

std::vector<int> HistoriesDone(const std::vector<RunProgress>& reports) {
  std::vector<int> done;
  for (const RunProgress& report : reports) {
    done.push_back(report.historiesDone);
  }
  return done;
}

TEST(ComputeRunTest, ReportsProgressAcrossBatches) {
  RunFixture f;
  f.Run(OpenSilo(250));  // 25 histories per batch: reports after 100 and 200 only
  EXPECT_EQ(HistoriesDone(f.reports), (std::vector<int>{100, 200}));
  EXPECT_EQ(f.reports.back().historyCount, 250);

  f.Run(OpenSilo(1005));  // 1000 are tracked
  EXPECT_EQ(f.reports.size(), 10u);
  EXPECT_EQ(f.reports.back().historiesDone, 1000);
  EXPECT_EQ(f.reports.back().historyCount, 1005);

  f.settings.progressInterval = 7;
  f.Run(OpenSilo(1000));
  EXPECT_EQ(f.reports.size(), 1000u / 7);
  EXPECT_EQ(f.reports.front().historiesDone, 7);

  // A history limit keeps one history per batch at least; no interval, no reports.
  f.settings.progressInterval = 1;
  f.settings.historyLimit = 5;
  f.Run(OpenSilo(1000));
  EXPECT_EQ(HistoriesDone(f.reports), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  f.settings.progressInterval = 0;
  f.Run(OpenSilo(1000));
  EXPECT_TRUE(f.reports.empty());
  EXPECT_GT(ComputeRun(OpenSilo(100), f.tables, f.settings, {}).doseSum[0], 0.0);
}

TEST(ComputeRunTest, RefusesProblemsItCannotCompute) {
  struct Case {
    const char* name;
    ProblemDescription problem;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"nine histories", OpenSilo(9), "number of histories (9)"});
  cases.push_back({"no histories", OpenSilo(0), "number of histories"});
  cases.push_back({"negative histories", OpenSilo(-20), "number of histories"});
  ProblemDescription problem = OpenSilo(1000);
  problem.airDensity = 0.0;
  cases.push_back({"air density 0", problem, "air density"});
  problem.airDensity = -0.0012;
  cases.push_back({"negative air density", problem, "air density"});
  problem.airDensity = std::nan("");
  cases.push_back({"air density not a number", problem, "air density"});
  problem = OpenSilo(1000);
  problem.detectorHeightM = problem.shieldElevationM;  // level with the top of the shield
  problem.detectorDistancesM[1] = 0.0;
  cases.push_back({"detector on the axis at the escape point", problem, "detector distance 2"});

  RunFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = RunRefusalReason(c.problem);
    EXPECT_TRUE(reason.starts_with("Run refused: ")) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // Computed anyway, it fails loudly with the same reason, before any progress.
    try {
      f.Run(c.problem);
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.what(), reason);
    }
    EXPECT_TRUE(f.reports.empty());
  }
  // The smallest problem that can be run.
  EXPECT_EQ(RunRefusalReason(OpenSilo(10)), "");
  EXPECT_GT(f.Run(OpenSilo(10)).doseSum[0], 0.0);
}

// A run starts afresh: the same problem and tables give the same sums,
// whatever ran before; other coefficients give other doses.
TEST(ComputeRunTest, RunsAreReproducible) {
  RunFixture f;
  const ProblemDescription problem = ShieldedPolygon(3000);
  const RunResults first = f.Run(problem);
  const std::vector<int> firstReports = HistoriesDone(f.reports);
  const int distances = DistanceCount(problem);
  for (int k = 0; k < distances; ++k) {
    EXPECT_GT(first.doseSum[k], 0.0) << k;
  }
  EXPECT_EQ(first.doseSum[distances], 0.0);  // beyond the problem's distances
  // The batch doses are the terms of the sums, added in batch order.
  for (int k = 0; k < distances; ++k) {
    double sum = 0.0;
    double squares = 0.0;
    for (const auto& batch : first.batchDose) {
      sum += batch[k];
      squares += batch[k] * batch[k];
    }
    EXPECT_EQ(sum, first.doseSum[k]) << k;
    EXPECT_EQ(squares, first.doseSquareSum[k]) << k;
  }

  f.Run(OpenSilo(500));
  const RunResults again = f.Run(problem);
  EXPECT_EQ(HistoriesDone(f.reports), firstReports);
  for (int k = 0; k < distances; ++k) {
    EXPECT_EQ(again.doseSum[k], first.doseSum[k]) << k;
    EXPECT_EQ(again.doseSquareSum[k], first.doseSquareSum[k]) << k;
  }

  // Doubling every low-set fit (a + ln 2) doubles every dose below 15 MeV.
  for (auto& row : f.tables.lowEnergySet.a) {
    for (double& a : row) {
      a += std::log(2.0);
    }
  }
  const RunResults doubled = f.Run(problem);
  for (int k = 0; k < distances; ++k) {
    EXPECT_NEAR(doubled.doseSum[k], 2.0 * first.doseSum[k], 1e-12 * first.doseSum[k]);
  }
}

// The expected dose of an open silo without the Monte Carlo: directions are
// uniform over the cone, cosHalfAngle < mu < 1 and 0 < phi < 2 pi, and the
// photon's angle gamma to detector K obeys
//   cos gamma = sqrt(1 - mu^2) cos(phi) cos(beta) + mu sin(beta).
// For each mu the share of azimuths that puts gamma into an angle bin is
// found in closed form; the integral over mu is a midpoint rule. Returns the
// mean response and its variance per history, weighted by the cone fraction.
struct DoseMoments {
  double mean = 0.0;
  double variance = 0.0;
};

DoseMoments OpenSiloQuadrature(const LbrfTables& tables, const ProblemDescription& problem, int k) {
  const double h = problem.detectorHeightM - problem.shieldElevationM;
  const double x = problem.detectorDistancesM[k];
  const double beta = std::atan(h / x);
  const double cosHalfAngle = std::cos(problem.collimationHalfAngle * M_PI / 180.0);
  const double coneFraction = (1.0 - cosHalfAngle) / 2.0;
  const double slant = std::sqrt(h * h + x * x);
  std::array<double, kAngleBinCount> share{};
  const int steps = 20000;
  for (int s = 0; s < steps; ++s) {
    const double mu = cosHalfAngle + (s + 0.5) * (1.0 - cosHalfAngle) / steps;
    const double sine = std::sqrt(1.0 - mu * mu);
    // Share of phi in (0, pi) with cos(phi) above c; the other half mirrors it.
    const auto above = [&](double cosGamma) {
      const double c = (cosGamma - mu * std::sin(beta)) / (sine * std::cos(beta));
      return std::acos(std::clamp(c, -1.0, 1.0)) / M_PI;
    };
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      const double lower = angleBinEdges[ia] * M_PI / 180.0;
      const double upper = angleBinEdges[ia + 1] * M_PI / 180.0;
      share[ia] += (above(std::cos(upper)) - above(std::cos(lower))) / steps;
    }
  }
  double mean = 0.0;
  double square = 0.0;
  for (int ia = 0; ia < kAngleBinCount; ++ia) {
    const double angle = (angleBinEdges[ia] + angleBinEdges[ia + 1]) / 2.0;
    const double response =
        coneFraction * EvaluateLbrf(tables, problem.sourceEnergy, angle, slant, problem.airDensity);
    mean += share[ia] * response;
    square += share[ia] * response * response;
  }
  return {mean, square - mean * mean};
}

// Whole chain for an open silo: the mean dose agrees with the quadrature
// within the reported uncertainty, and that uncertainty is the one expected
// for the number of histories. Fixed seed, so the outcome is fixed; the
// bounds are wide enough to hold for nearly any seed:
//  - |mean - quadrature| <= 4 reported standard errors;
//  - reported / expected standard error within 0.44..1.62, the 99 % range of
//    sqrt(chi-square / 9) for a variance estimated from ten batches;
//  - a hundred times the histories gives a tenth of the relative
//    uncertainty, within a factor 2.
TEST(ComputeRunTest, OpenSiloDoseConvergesToTheQuadrature) {
  RunFixture f;
  const int counts[2] = {2000, 200000};
  double relative[2][2] = {};
  for (int n = 0; n < 2; ++n) {
    const ProblemDescription problem = OpenSilo(counts[n]);
    const RunResults results = f.Run(problem);
    for (int k = 0; k < DistanceCount(problem); ++k) {
      SCOPED_TRACE(::testing::Message() << counts[n] << " histories, distance " << k + 1);
      const DoseMoments expected = OpenSiloQuadrature(f.tables, problem, k);
      const DoseStatistics s = ComputeDoseStatistics(problem, results, k + 1);
      const double expectedError = std::sqrt(expected.variance / counts[n]);
      ASSERT_GT(s.standardError, 0.0);
      EXPECT_NEAR(s.meanDose, expected.mean, 4.0 * s.standardError);
      EXPECT_GT(s.standardError / expectedError, 0.44);
      EXPECT_LT(s.standardError / expectedError, 1.62);
      relative[n][k] = s.relativeUncertainty;
    }
  }
  for (int k = 0; k < 2; ++k) {
    const double ratio = relative[0][k] / relative[1][k];
    EXPECT_GT(ratio, 5.0) << k;
    EXPECT_LT(ratio, 20.0) << k;
  }
}

// The golden sums were recorded with two derived values made by hand, which
// differ from DeriveProblemQuantities in their last bits: the energy bin edges
// as 0.02 + j (E - 0.02) / n, top edge included (set here), and the polygon's
// half-angle converted with the double pi (set where the polygon is made). The
// golden problems keep both, so that the recorded sums stay the reference;
// every other derived field comes from the derivation.
ProblemDescription WithRecordedDerivedValues(ProblemDescription problem) {
  for (int j = 0; j <= problem.energyBinCount; ++j) {
    problem.energyBinEdges[j] =
        kMinBinEnergy + j * (problem.sourceEnergy - kMinBinEnergy) / problem.energyBinCount;
  }
  return problem;
}

// A problem with its dose sums, bit for bit.
struct Golden {
  const char* name;
  ProblemDescription problem;
  std::vector<double> doseSum;
  std::vector<double> doseSquareSum;
};

template <std::size_t N>
void ExpectGoldenSums(const Golden (&cases)[N]) {
  RunFixture f;
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResults results = f.Run(c.problem);
    ASSERT_EQ(c.doseSum.size(), static_cast<std::size_t>(DistanceCount(c.problem)));
    for (int k = 0; k < DistanceCount(c.problem); ++k) {
      char shown[64];
      std::snprintf(shown, sizeof shown, "%a, %a", results.doseSum[k], results.doseSquareSum[k]);
      EXPECT_EQ(results.doseSum[k], c.doseSum[k]) << "distance " << k + 1 << ": " << shown;
      EXPECT_EQ(results.doseSquareSum[k], c.doseSquareSum[k])
          << "distance " << k + 1 << ": " << shown;
    }
  }
}

// Golden values: the dose sums of two fixed problems, bit for bit. They were
// recorded from the straightforward implementation and guard every speed-up
// of the tracking, the tallies and the dose integration, which must leave each
// result unchanged. Regenerate them only for a deliberate change of results.
TEST(ComputeRunTest, GoldenDoseSumsStayBitIdentical) {
  ProblemDescription concrete = OpenSilo(3000);
  concrete.shieldMaterial = {Material::Concrete, Material::Aluminum};
  concrete.shieldThicknessEntered = {40.0, 3.0};
  concrete.energyBinCount = 50;
  concrete.detectorHeightM = -2.0;  // below the top of the shield
  concrete.detectorDistanceM = 1000.0;
  concrete.intermediateDistanceCount = 19;
  concrete.collimationHalfAngle = 75.0;
  DeriveProblemQuantities(concrete);
  ProblemDescription polygon = ShieldedPolygon(3000);
  // The recorded half-angle (see WithRecordedDerivedValues).
  polygon.collimationHalfAngle = std::acos(3.0 / std::sqrt(9.0 + 8.0)) * 180.0 / M_PI;
  const Golden cases[] = {
      {"iron and lead under a polygon",
       WithRecordedDerivedValues(polygon),
       {0x1.ae11590aeefc5p-32, 0x1.099d6378e2e2ap-31, 0x1.06ca543d69233p-31, 0x1.daeb5371335b6p-32},
       {0x1.221b0a464caabp-66, 0x1.baad449904213p-66, 0x1.b15cd75e97865p-66, 0x1.61e44c91f908p-66}},
      {"concrete and aluminum, 20 distances",
       WithRecordedDerivedValues(concrete),
       {0x1.2e2a55a9bec52p-39, 0x1.b2fa1d444aca5p-39, 0x1.ff4588dd9921p-39,  0x1.14c2099247e99p-38,
        0x1.1e49e34e0985bp-38, 0x1.1fbdd12eb2fb1p-38, 0x1.1b83b6e90d57ep-38, 0x1.1352362781159p-38,
        0x1.086ae02708b25p-38, 0x1.f779a1dbe1d45p-39, 0x1.dbf6066dbfbe3p-39, 0x1.bf5722ff280a2p-39,
        0x1.a265236ddb9c5p-39, 0x1.85b417da13921p-39, 0x1.69fe1fecadad6p-39, 0x1.4ef5e8364c69ap-39,
        0x1.351b3b73a8fa6p-39, 0x1.1c9066d5a3b99p-39, 0x1.05696a06261a6p-39, 0x1.df5ea80e8933bp-40},
       {0x1.653683d980803p-81, 0x1.74214f9759d4cp-80, 0x1.01f280dc2a97bp-79,
        0x1.2f187b2e63fd6p-79, 0x1.450011d271a4p-79,  0x1.48e554f0e828dp-79,
        0x1.3fd1ea228a3dbp-79, 0x1.2e0dd6c81a6eep-79, 0x1.16ffa1cff215p-79,
        0x1.fa7470f5251a1p-80, 0x1.c5377641ab9c7p-80, 0x1.90e00c06f3a4p-80,
        0x1.5f2235ab8e496p-80, 0x1.31063c109af1dp-80, 0x1.07a035335c702p-80,
        0x1.c410639d736fp-81,  0x1.81818d39a108bp-81, 0x1.472e6be141102p-81,
        0x1.1481689e966d8p-81, 0x1.d196eda965d96p-82}},
  };
  ExpectGoldenSums(cases);
}

// More golden sums, recorded before the tracking was optimised, for what the
// two problems above leave out: no shield with 20 distances and 50 bins (the
// angle-bin location at many angles), a thick single slab, pair production
// with both response sets, a thickness in mean free paths and detectors below
// the top of the shield.
TEST(ComputeRunTest, GoldenDoseSumsOfWideProblemsStayBitIdentical) {
  const Golden cases[] = {
      {"no shield at 1.25 MeV",
       testing::NoShieldWide(20000),
       {0x1.39e961ec4234ep-33, 0x1.cbe68aa068b5dp-33, 0x1.111b9b74d1adap-32, 0x1.29a9077f0042cp-32,
        0x1.3581f2eb0bb47p-32, 0x1.38639fd33cd19p-32, 0x1.34e42e1b5b6c3p-32, 0x1.2ce1e989cd44ap-32,
        0x1.21bdcfad4b0eep-32, 0x1.1481042fcd053p-32, 0x1.05f3df29520c7p-32, 0x1.ed59e663f4889p-33,
        0x1.ce3e12b79645bp-33, 0x1.af3d61ebcb5dcp-33, 0x1.90d53fbac652cp-33, 0x1.7361205eaeb24p-33,
        0x1.571e3c8831e8cp-33, 0x1.3c3940e071072p-33, 0x1.22caacdf4e503p-33, 0x1.0adf6f71ec8fp-33},
       {0x1.33f06be2d3848p-69, 0x1.4a7b69774c09dp-68, 0x1.d22ca21b97f06p-68, 0x1.14e14f75f2f69p-67,
        0x1.2b5bf84ee2166p-67, 0x1.30f596f6679fbp-67, 0x1.2a2b165ef2e41p-67, 0x1.1ae8386af9f26p-67,
        0x1.06581b8344436p-67, 0x1.ddd72d073eca4p-68, 0x1.acdec4c6259e4p-68, 0x1.7c4e4227330a5p-68,
        0x1.4ddb5e47abe59p-68, 0x1.22933dd83b76p-68,  0x1.f615fd15310bp-69,  0x1.af02753114071p-69,
        0x1.6fe85fa859527p-69, 0x1.387e43009ffe2p-69, 0x1.0840322ed50e5p-69, 0x1.bd226bc4007ep-70}},
      {"60 cm of concrete at 1.25 MeV",
       testing::Concrete60Cm(4000),
       {0x1.856a0b560fe2dp-43, 0x1.19908f7b1676dp-42, 0x1.4be2f8d96ac98p-42, 0x1.67da476718ffdp-42,
        0x1.74ad68797dd1p-42,  0x1.76ebc4214ee73p-42, 0x1.71b4369884f86p-42, 0x1.6742eada0d166p-42,
        0x1.593c4135c364fp-42, 0x1.48d96f8728318p-42, 0x1.37055b9edf235p-42, 0x1.24705c54ba19fp-42,
        0x1.119e509d40848p-42, 0x1.fde1f458d3416p-43, 0x1.d95f88c3529eap-43, 0x1.b61b6834ffc74p-43,
        0x1.945bfbbedb00bp-43, 0x1.744f320aa7e78p-43, 0x1.56101acba516dp-43, 0x1.39ab51530b0a2p-43},
       {0x1.b9ec096d421eap-88, 0x1.d15d925b44d5dp-87, 0x1.452f477f2ce3ep-86,
        0x1.802eb3c209fccp-86, 0x1.9def47e2f715ep-86, 0x1.a4c0fc7a610efp-86,
        0x1.9ad90991574e9p-86, 0x1.8590fa7f6aad9p-86, 0x1.6935124c76e07p-86,
        0x1.490f27e5ae943p-86, 0x1.27890420eb6b6p-86, 0x1.065512875f61dp-86,
        0x1.cd2b1249fe7fdp-87, 0x1.91fd881691741p-87, 0x1.5be7b41e6cca2p-87,
        0x1.2b3b15914d80ap-87, 0x1.fff08a88e6e91p-88, 0x1.b3d4720b7c9fep-88,
        0x1.7175279772f6ep-88, 0x1.3800e07186782p-88}},
      {"iron and lead at 20 MeV",
       testing::IronLead20MeV(4000),
       {0x1.570498c7422fp-36,  0x1.00bb0de5d4735p-35, 0x1.36795a633c7d8p-35, 0x1.57cd4106659ebp-35,
        0x1.6aad5f0b99d8bp-35, 0x1.72ffcfd4fb176p-35, 0x1.7385e3bdf17d8p-35, 0x1.6e5469cac09afp-35,
        0x1.64e845ec74b46p-35, 0x1.587924a21a24dp-35, 0x1.4a663701606c8p-35, 0x1.3a92bdca5b154p-35,
        0x1.29eeac0627f93p-35, 0x1.18e8f8eba8c82p-35, 0x1.07d715b713731p-35, 0x1.edf43b4c8d8fdp-36,
        0x1.cd05dd11dae65p-36, 0x1.ad2ad8b8825a6p-36, 0x1.8e963f841d40dp-36, 0x1.716aa54311b2p-36},
       {0x1.0e4951e010f61p-74, 0x1.3814d52c3b3a6p-73, 0x1.d06a9ba5ded9bp-73,
        0x1.2035aee9e08dep-72, 0x1.43b9452979debp-72, 0x1.554f7408722bbp-72,
        0x1.5871caeccd268p-72, 0x1.50a7692318f3ep-72, 0x1.4110b27ace2dcp-72,
        0x1.2c55ab99c89b4p-72, 0x1.152c13877c4c1p-72, 0x1.f82665eddb2f6p-73,
        0x1.c58ef198e7e83p-73, 0x1.944bf25eb7b0ep-73, 0x1.658876fc3f3d3p-73,
        0x1.39fff82b27bd4p-73, 0x1.12193a7fc3511p-73, 0x1.dbf8fbe9c836bp-74,
        0x1.9b4aa8cd84d1fp-74, 0x1.61e14edfe546cp-74}},
      {"aluminum in mean free paths and iron at 30 MeV",
       testing::AluminumIron30MeV(3000),
       {0x1.5cb6444c4bbf1p-40, 0x1.ccf4b2bcfaa22p-40, 0x1.0228e0b4678c1p-39, 0x1.0e12890b9c501p-39,
        0x1.101ab4656fe1ep-39, 0x1.0bae65b73dc6ep-39, 0x1.03031b1db3b0fp-39, 0x1.ef33ed07933f2p-40,
        0x1.d502c9658102fp-40, 0x1.b8f4c2479f6bfp-40, 0x1.9c1f07a6791ecp-40, 0x1.7f4855cbe42e8p-40,
        0x1.62fdcfab9414p-40,  0x1.47a1d04ef50c7p-40, 0x1.2d76b5205c052p-40, 0x1.14a6de5e4232p-40,
        0x1.fa9565b8a0fa7p-41, 0x1.ceda61af86ae6p-41, 0x1.a61ed6b362cb4p-41, 0x1.80567024e12adp-41},
       {0x1.b22d6294198ecp-80, 0x1.7924edb36870cp-79, 0x1.d7ce09859c48p-79,
        0x1.01bca0fc38c7cp-78, 0x1.055bcf868d988p-78, 0x1.f98d1a046b68ap-79,
        0x1.d92ec348e00e3p-79, 0x1.b05c3ef074b68p-79, 0x1.83da06e49b3dep-79,
        0x1.56e5d1393c669p-79, 0x1.2b996ca3b39b9p-79, 0x1.033a2e4895b31p-79,
        0x1.bced41d12ea74p-80, 0x1.7b2a85413707fp-80, 0x1.412e71ffc7ee9p-80,
        0x1.0ea331b7a19ecp-80, 0x1.c5fdd52e8e948p-81, 0x1.7b39f7895daa3p-81,
        0x1.3b9e4fa2879e7p-81, 0x1.05d1b3f2d4748p-81}},
  };
  ExpectGoldenSums(cases);
}

}  // namespace
}  // namespace doril
