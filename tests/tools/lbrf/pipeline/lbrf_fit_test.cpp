// The joint fit of both sets for the program's evaluation rule, the
// coefficient files read back with the program's own loader and evaluation,
// the committed sets, and a quick run of the tool.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "skyshine/lbrf_evaluation.h"
#include "skyshine/lbrf_tables.h"
#include "tools/lbrf/fit/joint_fit.h"
#include "tools/lbrf/pipeline/coefficient_files.h"

namespace doril::lbrf {
namespace {

// Coefficients of both sets, smooth in energy and angle, as files would hold them.
CoefficientSets SmoothSets(double (*a)(double e, double angle), double (*b)(double e),
                           double (*c)(double e)) {
  CoefficientSets sets = ProgramGridSets();
  for (CoefficientSet* set : {&sets.low, &sets.high}) {
    for (std::size_t i = 0; i < set->energies.size(); ++i) {
      for (std::size_t j = 0; j < set->anglesDeg.size(); ++j) {
        const double e = set->energies[i];
        set->coefficients[i][j] = {a(e, set->anglesDeg[j]), b(e), c(e)};
      }
    }
  }
  return sets;
}

// A response whose coefficients vary smoothly with energy: linear
// interpolation in F between the nodes misses it between grid energies.
double TrueA(double e, double angle) {
  return -9.0 - 0.4 * std::log(e) - 0.015 * angle;
}
double TrueB(double e) {
  return -0.9 + 0.1 * std::log(e);
}
double TrueC(double e) {
  return 0.008 / std::sqrt(e);
}
double TrueResponse(double e, double angle, double x) {
  return FormValue({TrueA(e, angle), TrueB(e), TrueC(e)}, e, x);
}

// A scratch folder of the running test's own: ctest -j runs the tests of
// this program side by side, and two of them write LOWGAM.DAT.
std::string TestScratchFolder() {
  const std::string dir =
      ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<double> ProgramAngles(double energy) {
  std::vector<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());
  if (energy >= 10.0) {
    angles.insert(angles.end(), lbrfHighAngles.begin(), lbrfHighAngles.end());
  }
  return angles;
}

TEST(JointFit, EvaluatesLikeTheProgram) {
  // The fit's own evaluation against the program's, on files written by the
  // tool: between grid energies and angles, beyond the high set's angles, at
  // 15 MeV from both sides, at the ends of the energy grids.
  const CoefficientSets sets = SmoothSets(TrueA, TrueB, TrueC);
  const std::string dir = TestScratchFolder();
  std::vector<CoefficientBlock> low, high;
  for (const auto& [set, blocks] : {std::pair{&sets.low, &low}, std::pair{&sets.high, &high}}) {
    for (const auto& row : set->coefficients) {
      blocks->push_back({"block", set->anglesDeg, row});
    }
  }
  WriteFileAtomically(dir + "LOWGAM.DAT", FormatCoefficientFile(low));
  WriteFileAtomically(dir + "HIGHGAM.DAT", FormatCoefficientFile(high));
  LbrfTables tables;
  LoadLbrfTables(tables, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
  for (double e : {0.02, 0.025, 0.662, 1.0, 1.25, 9.0, 14.9999, 15.0, 17.0, 20.0, 63.0, 100.0}) {
    for (double angle : {0.0, 0.5, 1.0, 1.5, 3.0, 45.0, 47.3, 150.0, 160.0, 170.0, 180.0}) {
      for (double x : {20.0, 333.0, 3000.0}) {
        const double program = EvaluateLbrf(tables, e, angle, x, 0.0012);
        ASSERT_NEAR(EvaluateSets(sets, e, angle, x) / program, 1.0, 1e-6)
            << e << " MeV " << angle << " deg " << x << " m";
      }
    }
  }
}

TEST(JointFit, MatchesBetweenGridEnergiesAndJoinsTheSetsAt15MeV) {
  // Values of a smooth response at 5-30 MeV. Node by node (the true
  // coefficients at every grid energy, the high set's a little off) the
  // program is right at the low set's nodes but off between them and jumps
  // at 15 MeV; fitted jointly it must follow the values between the nodes
  // too and be continuous.
  std::vector<FitPoint> points;
  for (double e :
       {5.0, 6.0, 7.0, 8.5, 10.0, 11.0, 12.5, 14.0, 15.0, 16.0, 17.5, 20.0, 25.0, 30.0}) {
    for (double angle : ProgramAngles(e)) {
      for (double x : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
        points.push_back({e, angle, x, TrueResponse(e, angle, x), 0.01});
      }
    }
  }
  CoefficientSets nodes = SmoothSets(TrueA, TrueB, TrueC);
  for (auto& row : nodes.high.coefficients) {
    for (FormCoefficients& f : row) {
      f.a += 0.08;  // as if fitted apart on the high set's own angles
    }
  }
  auto worstBetweenNodes = [&](const CoefficientSets& sets) {
    double worst = 0.0;
    for (const FitPoint& p : points) {
      worst = std::max(
          worst,
          std::abs(EvaluateSets(sets, p.energy, p.angleDeg, p.distanceM) / p.response - 1.0));
    }
    return worst;
  };
  const std::vector<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());
  const std::vector<double> distances = {100, 300, 1000};
  ASSERT_GT(worstBetweenNodes(nodes), 0.2);
  ASSERT_GT(ContinuityJump(nodes, angles, distances), 0.05);
  JointFitOptions options;
  options.lo = 50.0;
  JointFitReport report;
  const CoefficientSets joint = FitJointly(points, nodes, options, report);
  EXPECT_EQ(
      report.points,
      static_cast<int>(points.size() + 6 * ProgramAngles(15.0).size()));  // 15 MeV on both sets
  EXPECT_LT(report.cost, 0.02 * report.startCost);
  // Three coefficients per node cannot follow this response exactly between
  // the nodes, but far better than the nodes alone.
  EXPECT_LT(worstBetweenNodes(joint), 0.15);
  EXPECT_LT(worstBetweenNodes(joint), 0.4 * worstBetweenNodes(nodes));
  EXPECT_LT(ContinuityJump(joint, angles, distances), 0.02);
}

TEST(JointFit, OpenSiloTermsHoldTheConeAverageBetweenNodes) {
  // A response that does not change with energy at 0.7-4 MeV, with a rise
  // near the source that the form cannot follow: the rule, linear in
  // F = R / (kappa E), lies above it between the nodes, and the form's misfit
  // over 50-2000 m has one sign over 100-700 m. The open-silo terms must
  // bring the cone average between the nodes closer to the values' than the
  // values alone do.
  auto response = [](double angle, double x) {
    return 1.3e-11 * std::pow(x, -0.8) * std::exp(-10.0 - 0.02 * angle - 0.008 * x) *
           (1.0 + 0.5 * std::exp(-x / 150.0));
  };
  const std::vector<double> between = {0.8, 0.9, 1.25, 1.5, 1.75, 2.5, 3.0, 3.5};
  std::vector<FitPoint> points;
  for (double e : {0.7, 0.8, 0.9, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.5, 4.0}) {
    for (double angle : lbrfLowAngles) {
      for (double x : {50.0, 100.0, 150.0, 200.0, 300.0, 500.0, 700.0, 1000.0, 2000.0}) {
        points.push_back({e, angle, x, response(angle, x), 0.01});
      }
    }
  }
  const CoefficientSets start = SmoothSets(TrueA, TrueB, TrueC);
  const auto shares = ConeAngleShares(75.0, 0.25);
  auto worstCone = [&](const CoefficientSets& sets) {
    double worst = 0.0;
    for (double e : between) {
      for (double x : {100.0, 200.0, 300.0, 500.0, 700.0}) {
        double program = 0.0, computed = 0.0;
        for (const auto& [phi, share] : shares) {
          program += share * EvaluateSets(sets, e, phi, x);
          computed += share * response(phi, x);
        }
        worst = std::max(worst, std::abs(program / computed - 1.0));
      }
    }
    return worst;
  };
  JointFitOptions options;
  options.siloSigma = 0.0;
  JointFitReport report;
  const CoefficientSets plain = FitJointly(points, start, options, report);
  options.siloSigma = 0.004;
  const CoefficientSets silo = FitJointly(points, start, options, report);
  EXPECT_GT(worstCone(plain), 0.05);
  EXPECT_LT(worstCone(silo), 0.8 * worstCone(plain));
  double sum = 0.0;
  for (const auto& [phi, share] : shares) {
    EXPECT_GE(phi, 15.0 - 0.25);
    EXPECT_LE(phi, 165.0 + 0.25);
    sum += share;
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

// A small set of coefficients written by the tool's writer: every (i, j)
// distinct, so a misplaced group shows.
std::vector<CoefficientBlock> SampleBlocks(int energies, const std::array<double, 20>& angles,
                                           int angleCount) {
  std::vector<CoefficientBlock> blocks;
  for (int i = 0; i < energies; ++i) {
    CoefficientBlock block;
    block.title = "E block " + std::to_string(i + 1);
    for (int j = 0; j < angleCount; ++j) {
      block.anglesDeg.push_back(angles[j]);
      block.coefficients.push_back({-10.0 - 0.1 * i - 0.001 * j, -0.5 + 0.01 * j, 0.001 * (i + 1)});
    }
    blocks.push_back(block);
  }
  return blocks;
}

TEST(CoefficientFiles, WrittenFilesLoadWithTheProgramsLoader) {
  std::array<double, 20> low{}, high{};
  std::copy(lbrfLowAngles.begin(), lbrfLowAngles.end(), low.begin());
  std::copy(lbrfHighAngles.begin(), lbrfHighAngles.end(), high.begin());
  const std::string dir = TestScratchFolder();
  const auto lowBlocks = SampleBlocks(15, low, 20), highBlocks = SampleBlocks(5, high, 17);
  WriteFileAtomically(dir + "LOWGAM.DAT", FormatCoefficientFile(lowBlocks));
  WriteFileAtomically(dir + "HIGHGAM.DAT", FormatCoefficientFile(highBlocks));
  LbrfTables tables;
  LoadLbrfTables(tables, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 20; ++j) {
      const FormCoefficients& f = lowBlocks[i].coefficients[j];
      // Nine significant digits are written.
      ASSERT_NEAR(tables.lowEnergySet.a[i][j], f.a, 1e-8 * std::abs(f.a));
      ASSERT_NEAR(tables.lowEnergySet.b[i][j], f.b, 1e-8 * std::abs(f.b));
      ASSERT_NEAR(tables.lowEnergySet.c[i][j], f.c, 1e-8 * std::abs(f.c));
    }
  }
  EXPECT_NEAR(tables.highEnergySet.c[4][16], highBlocks[4].coefficients[16].c, 1e-10);
  EXPECT_EQ(tables.highEnergySet.c[4][15], 0.005);
  // At a grid node the program's evaluation is the fitted form itself.
  EXPECT_NEAR(EvaluateLbrf(tables, 1.0, 45.0, 300.0, 0.0012) /
                  FormValue(lowBlocks[9].coefficients[10], 1.0, 300.0),
              1.0, 1e-6);
}

// The committed coefficients of every set (the main set in data/, the others
// in folders of it): loaded by the program, equal to the fit report, positive
// and falling with distance everywhere on the grids.
class CommittedFiles : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = std::string(DORIL_SOURCE_DIR) + "/data/" + GetParam();
    LoadLbrfTables(tables, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
  }
  std::string dir;
  LbrfTables tables;
};

INSTANTIATE_TEST_SUITE_P(Sets, CommittedFiles,
                         ::testing::Values("", "ambient-dose-equivalent/", "over-ground/",
                                           "ambient-dose-equivalent-over-ground/"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.empty() ? "main" : info.param;
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

// Against the main set: H*(10) lies between 1.0 and 1.9 times the air dose
// (the conversion coefficients over air kerma at the energies the photons
// reach), and the ground takes away dose far out without adding much near.
TEST(CommittedSets, AgainstTheMainSet) {
  auto load = [](const std::string& set) {
    LbrfTables t;
    const std::string dir = std::string(DORIL_SOURCE_DIR) + "/data/" + set;
    LoadLbrfTables(t, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
    return t;
  };
  const LbrfTables air = load(""), ambient = load("ambient-dose-equivalent/"),
                   ground = load("over-ground/");
  for (double energy : {0.1, 0.662, 1.25, 6.0}) {
    for (double angle : {4.0, 25.0, 65.0, 95.0, 130.0}) {
      for (double x : {100.0, 300.0, 700.0}) {
        SCOPED_TRACE(::testing::Message() << energy << " MeV " << angle << " deg " << x << " m");
        const double r = EvaluateLbrf(air, energy, angle, x, 0.0012);
        EXPECT_GT(EvaluateLbrf(ambient, energy, angle, x, 0.0012) / r, 1.0);
        EXPECT_LT(EvaluateLbrf(ambient, energy, angle, x, 0.0012) / r, 1.9);
        // Over the ground the scattered dose is lower away from the source;
        // near the beam (4 degrees) the first collisions, the same as in
        // air, dominate, and the sets agree within the over-ground fit's
        // accuracy there.
        const double groundRatio = EvaluateLbrf(ground, energy, angle, x, 0.0012) / r;
        EXPECT_LT(groundRatio, angle < 10 ? 1.10 : x < 200 ? 1.15 : 1.0);
        EXPECT_GT(groundRatio, 0.1);
      }
    }
  }
}

TEST_P(CommittedFiles, MatchTheFitReport) {
  std::ifstream report(dir + "lbrf-fit.tsv");
  ASSERT_TRUE(report) << dir << "lbrf-fit.tsv missing";
  std::string line;
  std::getline(report, line);
  int rows = 0;
  while (std::getline(report, line)) {
    std::istringstream fields(line);
    std::string set;
    double energy, angle, a, b, c;
    fields >> set >> energy >> angle >> a >> b >> c;
    const bool low = set == "low";
    const auto& energies =
        low ? std::vector<double>(lbrfLowEnergies.begin(), lbrfLowEnergies.end())
            : std::vector<double>(lbrfHighEnergies.begin(), lbrfHighEnergies.end());
    const auto& angles = low ? std::vector<double>(lbrfLowAngles.begin(), lbrfLowAngles.end())
                             : std::vector<double>(lbrfHighAngles.begin(), lbrfHighAngles.end());
    int i = 0, j = 0;
    while (std::abs(energies[i] / energy - 1.0) > 1e-6) {
      ++i;
    }
    while (angles[j] != angle) {
      ++j;
    }
    const LbrfCoefficientSet& s = low ? tables.lowEnergySet : tables.highEnergySet;
    EXPECT_NEAR(s.a[i][j], a, 1e-7 * std::abs(a)) << line;
    EXPECT_NEAR(s.b[i][j], b, 1e-7 * std::abs(b) + 1e-12) << line;
    EXPECT_NEAR(s.c[i][j], c, 1e-7 * std::abs(c)) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 15 * 20 + 5 * 17);
}

TEST_P(CommittedFiles, ResponsesArePositiveAndFallWithDistance) {
  for (double energy : {0.02, 0.1, 0.511, 1.25, 6.0, 14.999, 15.0, 50.0, 100.0}) {
    for (double angle : {0.5, 4.0, 25.0, 65.0, 95.0, 130.0, 170.0}) {
      double previous = INFINITY;
      for (double x : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
        const double r = EvaluateLbrf(tables, energy, angle, x, 0.0012);
        ASSERT_GT(r, 0.0) << energy << " " << angle << " " << x;
        ASSERT_LT(r, previous) << energy << " " << angle << " " << x;
        previous = r;
      }
    }
  }
}

TEST_P(CommittedFiles, AreContinuousAt15MeV) {
  // The program passes from the low set to the high set at 15 MeV.
  for (double angle : lbrfLowAngles) {
    for (double x : {100.0, 200.0, 300.0, 500.0, 700.0, 1000.0}) {
      const double below = EvaluateLbrf(tables, 14.9999, angle, x, 0.0012);
      const double at = EvaluateLbrf(tables, 15.0, angle, x, 0.0012);
      EXPECT_NEAR(below / at, 1.0, 0.05) << angle << " deg " << x << " m";
    }
  }
}

TEST_P(CommittedFiles, FollowTheCheckMonteCarlo) {
  // The independent check values committed with the files (energies between
  // and on the grid): over 0.1-10 MeV and 50-2000 m, where they have
  // converged, the program's response is within 10 % at nine in ten of them
  // and within 20 % at 98 in 100. Over the ground the check values are
  // noisier (the collisions in the soil under the rings): eight in ten and
  // 95 in 100.
  std::ifstream check(dir + "lbrf-check.tsv");
  ASSERT_TRUE(check) << dir << "lbrf-check.tsv missing";
  std::string line;
  std::getline(check, line);
  int count = 0, within10 = 0, within20 = 0;
  while (std::getline(check, line)) {
    std::istringstream fields(line);
    double energy, angle, x, response, sigma;
    fields >> energy >> angle >> x >> response >> sigma;
    if (energy < 0.1 || energy > 10.0 || x < 50.0 || x > 2000.0 || sigma > 0.05) {
      continue;
    }
    const double deviation =
        std::abs(EvaluateLbrf(tables, energy, angle, x, 0.0012) / response - 1.0);
    ++count;
    within10 += deviation <= 0.10;
    within20 += deviation <= 0.20;
  }
  ASSERT_GT(count, 500);
  const bool overGround = GetParam().find("over-ground") != std::string::npos;
  EXPECT_GE(within10, (overGround ? 0.80 : 0.90) * count);
  EXPECT_GE(within20, (overGround ? 0.95 : 0.98) * count);
}

TEST(LbrfTool, QuickRunWritesLoadableFiles) {
  const std::string dir = ::testing::TempDir() + "lbrf-quick";
  std::filesystem::create_directories(dir);
  const std::string command = std::string(DORIL_LBRF_EXECUTABLE) + " --quick --threads 2 --out " +
                              dir + " 2> " + dir + "/log.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  LbrfTables tables;
  LoadLbrfTables(tables, dir + "/LOWGAM.DAT", dir + "/HIGHGAM.DAT");
  EXPECT_GT(EvaluateLbrf(tables, 1.25, 85.0, 300.0, 0.0012), 0.0);
  for (const char* table : {"lbrf-values.tsv", "lbrf-check.tsv", "lbrf-fit.tsv", "lbrf-curves.tsv",
                            "lbrf-silo.tsv", "lbrf-accuracy.md"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + table)) << table;
  }
  // Refitting the values written gives the same files: the tool fits the
  // values as its tables print them.
  auto refitInto = [&dir](const std::string& out) {
    std::filesystem::create_directories(out);
    return std::system((std::string(DORIL_LBRF_EXECUTABLE) + " --quick --refit " + dir + " --out " +
                        out + " 2> " + out + "/log.txt")
                           .c_str());
  };
  const std::string refit = dir + "/refit";
  ASSERT_EQ(refitInto(refit), 0);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (const char* file : {"LOWGAM.DAT", "HIGHGAM.DAT", "lbrf-values.tsv", "lbrf-check.tsv"}) {
    EXPECT_EQ(read(refit + "/" + file), read(dir + "/" + file)) << file;
  }

  // Values kept apart for the table go with a refit into another folder,
  // and a new run into the folder removes them (its table is its own).
  for (const char* name : {"lbrf-table-values.tsv", "lbrf-table-check.tsv"}) {
    std::ofstream(dir + "/" + name) << read(dir + "/lbrf-values.tsv") << "# kept apart\n";
  }
  const std::string kept = dir + "/kept";
  ASSERT_EQ(refitInto(kept), 0);
  for (const char* name : {"lbrf-table-values.tsv", "lbrf-table-check.tsv"}) {
    EXPECT_EQ(read(kept + "/" + name), read(dir + "/" + name)) << name;
  }
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/lbrf-table-values.tsv"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/lbrf-table-check.tsv"));
  EXPECT_NE(std::system((std::string(DORIL_LBRF_EXECUTABLE) + " --bogus 2> /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace doril::lbrf
