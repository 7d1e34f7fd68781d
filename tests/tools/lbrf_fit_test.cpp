// The fit of the three-coefficient form and the coefficient files, read back
// with the program's own loader and evaluation.
#include <gtest/gtest.h>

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
#include "tools/lbrf/coefficient_files.h"
#include "tools/lbrf/random_stream.h"
#include "tools/lbrf/response_fit.h"

namespace doril::lbrf {
namespace {

// Checks in stages how response points become coefficient tables the program can use. Points
// computed from chosen coefficients go into FitForm, which has to give those coefficients back;
// made-up coefficients go through the writer, the loader and EvaluateLbrf; the committed files are
// held against their report; and the tool itself is run and its output loaded. The distances below
// are shared by the fit tests, which pick points by position: front() is 10 m, [1] is 20 m, [5] is
// 200 m and back() is 2500 m.
const std::vector<double> kDistances = {10, 20, 40, 70, 100, 200, 400, 700, 1000, 1500, 2500};

// Scales the exact form by 1 + noise * g at each distance. The uniform numbers are drawn even when
// noise is 0, so each call advances the caller's stream and the noise of a later call depends on
// the calls before it. The noise is also stored as the point's relative uncertainty.
std::vector<ResponsePoint> FormPoints(const FormCoefficients& f, double energy, double noise,
                                      RandomStream& random) {
  std::vector<ResponsePoint> points;
  for (double x : kDistances) {
    // Gaussian noise of relative size `noise` (Box-Muller).
    const double g = std::sqrt(-2.0 * std::log(NextUniform(random))) *
                     std::cos(6.283185307179586 * NextUniform(random));
    points.push_back({x, FormValue(f, energy, x) * (1.0 + noise * g), noise});
  }
  return points;
}

TEST(FitForm, RecoversKnownCoefficients) {
  struct Case {
    double energy;
    FormCoefficients f;
    // The tolerance is relative for a, absolute and five times as wide for b, relative and three
    // times as wide for c: 0.06 allows 0.72 on a = -12, 0.3 on b and 18 percent on c.
    double noise, tolerance;
  };
  RandomStream random = SeedStream(3);
  for (const Case& c : std::vector<Case>{{1.25, {-12.0, -0.5, 0.006}, 0.0, 1e-9},
                                         {0.02, {-3.0, -1.2, 0.08}, 0.0, 1e-9},
                                         {100.0, {-9.0, 0.3, 0.0009}, 0.0, 1e-9},
                                         {1.25, {-12.0, -0.5, 0.006}, 0.02, 0.06}}) {
    SCOPED_TRACE(c.f.a);
    FormCoefficients fit;
    ASSERT_TRUE(FitForm(FormPoints(c.f, c.energy, c.noise, random), c.energy, 10, 2500, 0.01, fit));
    EXPECT_NEAR(fit.a, c.f.a, c.tolerance * std::abs(c.f.a));
    EXPECT_NEAR(fit.b, c.f.b, c.tolerance * 5);
    EXPECT_NEAR(fit.c, c.f.c, c.tolerance * c.f.c * 3);
  }
}

TEST(FitForm, UsesOnlyTheRangeAndWeighsByUncertainty) {
  RandomStream random = SeedStream(4);
  const FormCoefficients truth{-11.0, -0.7, 0.004};
  std::vector<ResponsePoint> points = FormPoints(truth, 2.0, 0.0, random);
  points.front().response *= 10.0;  // 10 m, outside the range below
  points.back().response *= 3.0;    // 2500 m, inside but too uncertain to be used
  points.back().relativeSigma = 0.5;
  FormCoefficients fit;
  ASSERT_TRUE(FitForm(points, 2.0, 15, 2500, 0.01, fit));
  EXPECT_NEAR(fit.b, truth.b, 1e-6);
  EXPECT_NEAR(MaxRelativeDeviation(points, fit, 2.0, 15, 1500), 0.0, 1e-6);
  // Deviations are relative to the point, not the fit: |1/10 - 1| = 0.9 at 10 m outweighs |1/3 -
  // 1| = 0.67 at 2500 m.
  EXPECT_NEAR(MaxRelativeDeviation(points, fit, 2.0, 10, 2500), 0.9, 1e-6);  // fit = R/10 there
  double lo, hi;
  // The range grows from 300 m, itself not a point, to the outermost points within 10 percent; the
  // altered points at 10 and 2500 m stop it at 20 and 1500 m.
  RangeWithin(points, fit, 2.0, 300, 0.1, lo, hi);
  EXPECT_EQ(lo, 20.0);
  EXPECT_EQ(hi, 1500.0);
  // Too few usable points: no fit.
  EXPECT_FALSE(FitForm(points, 2.0, 15, 30, 0.01, fit));
  // From 15 to 45 m there are only the points at 20 and 40 m, so this leaves one positive
  // response. It has to come after the range check, which needs the 20 m point intact.
  points[1].response = 0.0;
  EXPECT_FALSE(FitForm(points, 2.0, 15, 45, 0.01, fit));
  // Of two points at one distance, the one of smaller uncertainty dominates.
  std::vector<ResponsePoint> pair = FormPoints(truth, 2.0, 0.0, random);
  for (ResponsePoint& p : pair)
    p.relativeSigma = 0.01;
  ResponsePoint off = pair[5];
  off.response *= 2.0;
  // Against 0.01 beside it, inverse-square weights would stand at 144 to 1, a pull of under 1
  // percent. The lower bound below shows that the point still counts, unlike the one at 0.5 above.
  off.relativeSigma = 0.12;
  pair.push_back(off);
  ASSERT_TRUE(FitForm(pair, 2.0, 10, 2500, 0.0, fit));
  EXPECT_LT(std::abs(FormValue(fit, 2.0, off.distanceM) / pair[5].response - 1.0), 0.01);
  EXPECT_GT(std::abs(FormValue(fit, 2.0, off.distanceM) / pair[5].response - 1.0), 1e-4);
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
      // Only a tells every pair apart: j adds at most 0.019, less than one step of 0.1 in i. For i
      // = 2, j = 3 the group is -10.203, -0.47, 0.003.
      block.coefficients.push_back({-10.0 - 0.1 * i - 0.001 * j, -0.5 + 0.01 * j, 0.001 * (i + 1)});
    }
    blocks.push_back(block);
  }
  return blocks;
}

TEST(CoefficientFiles, WrittenFilesLoadWithTheProgramsLoader) {
  // Zero-filled to the 20 entries SampleBlocks takes; the high set reads only the first 17.
  std::array<double, 20> low{}, high{};
  std::copy(lbrfLowAngles.begin(), lbrfLowAngles.end(), low.begin());
  std::copy(lbrfHighAngles.begin(), lbrfHighAngles.end(), high.begin());
  const std::string dir = ::testing::TempDir();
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
  // c is 0.001 * 5 in the whole last block, and nine digits bring it back as exactly this literal.
  EXPECT_EQ(tables.highEnergySet.c[4][15], 0.005);
  // At a grid node the program's evaluation is the fitted form itself.
  EXPECT_NEAR(EvaluateLbrf(tables, 1.0, 45.0, 300.0, 0.0012) /
                  FormValue(lowBlocks[9].coefficients[10], 1.0, 300.0),
              1.0, 1e-6);
}

// The committed coefficients: loaded by the program, equal to the fit report,
// positive and falling with distance everywhere on the grids.
class CommittedFiles : public ::testing::Test {
 protected:
  // Runs before each test, so each one gets freshly loaded tables.
  void SetUp() override {
    LoadLbrfTables(tables, std::string(DORIL_SOURCE_DIR) + "/data/LOWGAM.DAT",
                   std::string(DORIL_SOURCE_DIR) + "/data/HIGHGAM.DAT");
  }
  LbrfTables tables;
};

TEST_F(CommittedFiles, MatchTheFitReport) {
  std::ifstream report(std::string(DORIL_SOURCE_DIR) + "/data/lbrf-fit.tsv");
  ASSERT_TRUE(report) << "data/lbrf-fit.tsv missing";
  std::string line;
  std::getline(report, line);
  int rows = 0;
  while (std::getline(report, line)) {
    std::istringstream fields(line);
    std::string set;
    double energy, angle, a, b, c;
    fields >> set >> energy >> angle >> a >> b >> c;
    const bool low = set == "low";
    // Copied into vectors so that both grids have one type for the choice.
    const auto& energies =
        low ? std::vector<double>(lbrfLowEnergies.begin(), lbrfLowEnergies.end())
            : std::vector<double>(lbrfHighEnergies.begin(), lbrfHighEnergies.end());
    const auto& angles = low ? std::vector<double>(lbrfLowAngles.begin(), lbrfLowAngles.end())
                             : std::vector<double>(lbrfHighAngles.begin(), lbrfHighAngles.end());
    int i = 0, j = 0;
    while (std::abs(energies[i] / energy - 1.0) > 1e-6)
      ++i;
    while (angles[j] != angle)
      ++j;
    const LbrfCoefficientSet& s = low ? tables.lowEnergySet : tables.highEnergySet;
    EXPECT_NEAR(s.a[i][j], a, 1e-7 * std::abs(a)) << line;
    // The absolute term keeps the tolerance above zero where b is close to 0.
    EXPECT_NEAR(s.b[i][j], b, 1e-7 * std::abs(b) + 1e-12) << line;
    EXPECT_NEAR(s.c[i][j], c, 1e-7 * std::abs(c)) << line;
    ++rows;
  }
  // Without this count an empty or shortened report would pass, since the loop checks only the
  // rows it finds.
  EXPECT_EQ(rows, 15 * 20 + 5 * 17);
}

TEST_F(CommittedFiles, ResponsesArePositiveAndFallWithDistance) {
  for (double energy : {0.02, 0.1, 0.511, 1.25, 6.0, 14.999, 15.0, 50.0, 100.0}) {
    for (double angle : {0.5, 4.0, 25.0, 65.0, 95.0, 130.0, 170.0}) {
      // Infinity lets the first distance pass with any finite response; a NaN fails both
      // comparisons.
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

TEST(LbrfTool, QuickRunWritesLoadableFiles) {
  const std::string dir = ::testing::TempDir() + "lbrf-quick";
  // The shell opens log.txt before the tool starts, so the directory has to exist by then. A
  // directory of its own also keeps these files apart from the LOWGAM.DAT and HIGHGAM.DAT that the
  // loader test writes.
  std::filesystem::create_directories(dir);
  const std::string command = std::string(DORIL_LBRF_EXECUTABLE) + " --quick --threads 2 --out " +
                              dir + " 2> " + dir + "/log.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  LbrfTables tables;
  LoadLbrfTables(tables, dir + "/LOWGAM.DAT", dir + "/HIGHGAM.DAT");
  EXPECT_GT(EvaluateLbrf(tables, 1.25, 85.0, 300.0, 0.0012), 0.0);
  // An unknown option has to end in a nonzero exit status.
  EXPECT_NE(std::system((std::string(DORIL_LBRF_EXECUTABLE) + " --bogus 2> /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace doril::lbrf
