// The report of a response set: the rows of the accuracy tables, which
// values they count, the cone integral of the open-silo check, the
// interpolation of the Monte Carlo response it integrates, and the values
// table's marks of the values the fit used.
#include "tools/lbrf/pipeline/set_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "model/constants.h"
#include "tools/lbrf/pipeline/set_values.h"

namespace doril::lbrf {
namespace {

TEST(ShareRow, CountsTheSharesTheMedianAndTheLargest) {
  struct Case {
    std::vector<double> deviations;
    int unconverged;
    const char* row;
  };
  const Case cases[] = {
      {{0.01, 0.07, 0.15, 0.5}, 2, "4 | 25 % | 50 % | 75 % | 11.0 % | 50 % | 2"},
      {{0.05, 0.10, 0.20}, 0, "3 | 33 % | 67 % | 100 % | 10.0 % | 20 % | 0"},
      {{}, 5, "0 | 0 % | 0 % | 0 % | 0.0 % | 0 % | 5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShareRow({c.deviations, c.unconverged}), c.row);
  }
}

// One problem below 15 MeV at a low-set angle (25 degrees) and at an angle of
// no set (26 degrees), the program 10 % above the Monte Carlo everywhere.
struct ReportFixture {
  BeamProblem problem;
  BeamResponse response;
  ProgramResponse program;
  ReportFixture() {
    problem.energy = 1.25;
    problem.anglesDeg = {25.0, 26.0};
    problem.distancesM = {20, 100, 1000, 3000};
    // sigma: 1 %, 3 %, 8 %, 1 % at each angle.
    const double sigmas[] = {0.01, 0.03, 0.08, 0.01};
    for (int a = 0; a < 2; ++a) {
      for (int d = 0; d < 4; ++d) {
        const double dose = 1e-20 * (a + 1) / (d + 1);
        response.dose.push_back(dose);
        response.doseSigma.push_back(sigmas[d] * dose);
        response.firstCollision.push_back(0.5 * dose);
      }
    }
    program = [this](double, double angle, double x) {
      const int a = angle == 25.0 ? 0 : 1;
      int d = 0;
      while (problem.distancesM[d] != x) {
        ++d;
      }
      return 1.1 * response.dose[a * 4 + d];
    };
  }
};

TEST(AddDeviations, CountsTheConvergedValuesOfTheSetsAnglesInRange) {
  const ReportFixture f;
  DeviationShares converged;
  AddDeviations(converged, f.problem, f.response, f.program, 2500.0);
  // 25 degrees only, 100 m (in) and 1000 m (sigma 8 %: left out); 20 m is
  // below 50 m and 3000 m beyond 2500 m.
  ASSERT_EQ(converged.deviations.size(), 1u);
  EXPECT_NEAR(converged.deviations[0], 0.1, 1e-12);
  EXPECT_EQ(converged.unconverged, 1);
  DeviationShares less;
  AddDeviations(less, f.problem, f.response, f.program, 3000.0, kConvergedSigma, 0.2);
  // 1000 m is in the 5-20 % band; 100 m and 3000 m are below it.
  EXPECT_EQ(less.deviations.size(), 1u);
  EXPECT_EQ(less.unconverged, 2);
}

TEST(ValuesTable, MarksTheValuesInTheFitsRangeAndSigma) {
  const ReportFixture f;
  JointFitOptions fit;
  fit.lo = 50.0;
  fit.hi = 2000.0;
  fit.maxSigma = 0.05;
  for (bool used : {true, false}) {
    std::istringstream table(ValuesTable({{f.problem}, {f.response}}, used, fit, "rem", f.program));
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line.rfind("energy_MeV\tangle_deg\tdistance_m\tresponse_rem\t", 0), 0u) << line;
    std::vector<int> marks;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      double e, angle, x, dose, rel, first, program, deviation;
      int mark;
      ASSERT_TRUE(fields >> e >> angle >> x >> dose >> rel >> first >> program >> deviation >>
                  mark);
      EXPECT_NEAR(deviation, 0.1, 1e-4) << line;
      EXPECT_EQ(first, 0.5) << line;
      marks.push_back(mark);
    }
    // Only 100 m lies in 50-2000 m with sigma <= 5 %, at both angles.
    const std::vector<int> expected =
        used ? std::vector<int>{0, 1, 0, 0, 0, 1, 0, 0} : std::vector<int>(8, 0);
    EXPECT_EQ(marks, expected);
  }
}

TEST(ConeIntegral, GivesTheConesShareOfTheSphereForAConstantResponse) {
  struct Case {
    double halfAngleDeg, x, h;
  };
  const Case cases[] = {{75.0, 300.0, 1.0}, {30.0, 100.0, -1.0}, {90.0, 50.0, 0.0}};
  for (const Case& c : cases) {
    const double share = 0.5 * (1.0 - std::cos(c.halfAngleDeg * kPi / 180.0));
    EXPECT_NEAR(ConeIntegral(c.halfAngleDeg, c.x, c.h, 200, [](double, double) { return 1.0; }),
                share, 1e-5 * share)
        << c.halfAngleDeg;
  }
  // The angles to a level detector reach from 90 - 75 to 90 + 75 degrees.
  double smallest = 180.0, largest = 0.0;
  ConeIntegral(75.0, 300.0, 0.0, 50, [&](double angle, double slant) {
    EXPECT_EQ(slant, 300.0);
    smallest = std::min(smallest, angle);
    largest = std::max(largest, angle);
    return 1.0;
  });
  EXPECT_NEAR(smallest, 15.0, 1.0);
  EXPECT_NEAR(largest, 165.0, 1.0);
}

TEST(InterpolatedResponse, IsLnLinearBetweenNodesAndHeldAtTheEnds) {
  const ReportFixture f;
  const double r00 = f.response.dose[0], r01 = f.response.dose[1], r10 = f.response.dose[4];
  struct Case {
    double angle, distance, expected;
  };
  const Case cases[] = {
      {25.0, 100.0, r01},                  // a node
      {25.0, 60.0, std::sqrt(r00 * r01)},  // halfway in distance
      {25.5, 20.0, std::sqrt(r00 * r10)},  // halfway in angle
      {10.0, 5.0, r00},                    // held below both grids
      {40.0, 9000.0, f.response.dose[7]},  // and above them
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(InterpolatedResponse(f.problem, f.response, c.angle, c.distance), c.expected,
                1e-12 * c.expected)
        << c.angle << " deg, " << c.distance << " m";
  }
}

TEST(OpenSiloTables, ComparesTheConeIntegralsAtTheCheckEnergiesOnly) {
  BeamProblem problem;
  problem.anglesDeg = {0.5, 90.0, 170.0};
  problem.distancesM = {50, 1000};
  BeamResponse flat;
  flat.dose.assign(6, 3e-20);
  ComputedRuns checked;
  for (double e : {0.5, 0.662, 6.0}) {
    problem.energy = e;
    checked.problems.push_back(problem);
    checked.responses.push_back(flat);
  }
  const SiloTables tables = OpenSiloTables(
      checked, [](double, double, double) { return 3e-20; }, -1.0, "rem", true);
  std::istringstream table(tables.table);
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line, "energy_MeV\tdistance_m\tcone_integral_mc_rem\tcone_integral_program_rem");
  int rows = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    double e, x, mc, program;
    ASSERT_TRUE(fields >> e >> x >> mc >> program);
    EXPECT_TRUE(e == 0.662 || e == 6.0) << line;
    EXPECT_EQ(mc, program) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 14);  // 100-700 m at two of the energies
  EXPECT_NE(tables.markdown.find("detectors 1 m below the source"), std::string::npos);
  EXPECT_NE(tables.markdown.find("| 6 | 700 | "), std::string::npos);
  EXPECT_NE(tables.markdown.find(" | 1.000 |"), std::string::npos);
}

}  // namespace
}  // namespace doril::lbrf
