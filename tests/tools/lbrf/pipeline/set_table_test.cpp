// The exact response table of a set: built from values files, smoothed only
// within the values' statistics, continued where the statistics broke
// down, read back by the program; and the committed tables are what the
// tool writes from the committed values.
#include "tools/lbrf/pipeline/set_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/response_grids.h"
#include "skyshine/response_table.h"

namespace doril::lbrf {
namespace {

const double kRings[] = {10,  15,  20,  30,  40,   50,   70,   100,  150,  200,  300, 400,
                         500, 600, 700, 850, 1000, 1250, 1500, 1750, 2000, 2500, 3000};

// A response whose ln(x R) is linear in x, which the smoother leaves as it is.
double Smooth(double energy, double angle, double x) {
  return energy * std::exp(-x / 250.0 - angle / 60.0) / x;
}

std::string Scratch(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "set-table-" + name + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Value {
  double response;
  double sigma;
};

// Values at `energies`, every program angle and ring; `change` may alter one.
template <typename Change>
std::string ValuesText(const std::vector<double>& energies, Change change) {
  std::string text = "energy_MeV\tangle_deg\tdistance_m\tresponse_rad\trel_sigma\n";
  char line[160];
  for (double e : energies) {
    for (double angle : lbrfLowAngles) {
      for (double x : kRings) {
        Value v{Smooth(e, angle, x), 0.002 + x / 1e5};
        change(e, angle, x, v);
        std::snprintf(line, sizeof line, "%g\t%g\t%g\t%.10e\t%.6f\n", e, angle, x, v.response,
                      v.sigma);
        text += line;
      }
    }
  }
  return text;
}

// The table's node at (energy, angle, distance) as the program evaluates it.
ResponseValue Node(const ResponseTable& table, double e, double angle, double x) {
  return EvaluateResponseTable(table, LbrfTables{}, e, angle, x, kReferenceAirDensity);
}

TEST(SetTable, KeepsGoodValuesSmoothsNoisyOnesWithinTheirSigmaAndContinuesABrokenTail) {
  const std::string dir = Scratch("fixture");
  const auto values = ValuesText({0.5, 2.0}, [](double e, double angle, double x, Value& v) {
    if (e == 2.0 && angle == 25.0 && x >= 1500) {
      // The deep tail of a curve whose statistics broke down: one value
      // uncertain beyond trust, the farther ones far too low with small sigmas.
      v = x == 1500 ? Value{v.response * 0.5, 0.4} : Value{v.response * 1e-3, 0.05};
    }
    if (e == 2.0 && angle == 45.0 && x == 1000) {
      v = {v.response * 1.3, 0.1};  // noise of 3 sigma
    }
  });
  std::ofstream(dir + "lbrf-values.tsv") << values;
  // A check energy between the two, and 0.5 MeV computed again.
  std::ofstream(dir + "lbrf-check.tsv")
      << ValuesText({0.5, 1.0}, [](double, double, double, Value&) {});

  const SetTable built = BuildSetTable(dir + "lbrf-values.tsv", dir + "lbrf-check.tsv", "t");
  ResponseTable table;
  ParseResponseTable(table, "lbrf-table.tsv", built.text);
  EXPECT_EQ(table.energies, (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_EQ(table.angles.size(), lbrfLowAngles.size());
  EXPECT_EQ(table.distancesM.size(), std::size(kRings));

  for (double e : {0.5, 1.0, 2.0}) {
    for (double x : {10.0, 100.0, 700.0, 3000.0}) {
      EXPECT_NEAR(Node(table, e, 75, x).value / Smooth(e, 75, x), 1.0, 1e-5) << e << " " << x;
    }
  }
  // Computed twice, 0.5 MeV has the smaller sigma of the mean of both.
  EXPECT_LT(Node(table, 0.5, 75, 500).relUncertainty, 0.002 + 500 / 1e5);

  // The noisy value moves towards its curve, but by no more than its sigma.
  const double noisy = Node(table, 2.0, 45, 1000).value / (1.3 * Smooth(2.0, 45, 1000));
  EXPECT_LT(noisy, 0.995);
  EXPECT_GT(noisy, std::exp(-0.1) - 1e-9);

  // The broken tail follows its curve on from the last trusted ring, with an
  // uncertainty that grows ring by ring.
  double before = 0.0;
  for (double x : {1500.0, 1750.0, 2000.0, 2500.0, 3000.0}) {
    const ResponseValue node = Node(table, 2.0, 25, x);
    EXPECT_NEAR(node.value / Smooth(2.0, 25, x), 1.0, 1e-4) << x;
    EXPECT_GT(node.relUncertainty, before + 0.09) << x;
    before = node.relUncertainty;
  }
  EXPECT_THAT(built.report, ::testing::HasSubstr("| ring at 100-850 m |"));
}

TEST(SetTable, RefusesACurveWithTooFewTrustedValues) {
  const std::string dir = Scratch("few");
  std::ofstream(dir + "lbrf-values.tsv")
      << ValuesText({1.0}, [](double, double angle, double x, Value& v) {
           if (angle == 130.0 && x > 15) {
             v.sigma = 0.5;
           }
         });
  std::ofstream(dir + "lbrf-check.tsv") << "energy_MeV\tangle_deg\tdistance_m\tresponse\ts\n";
  try {
    BuildSetTable(dir + "lbrf-values.tsv", dir + "lbrf-check.tsv", "t");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("1 MeV, 130 degrees: 2 trusted values"));
  }
}

// The committed tables are exactly what --table writes from the committed
// values, so a regeneration of the values rewrites them the same way.
TEST(SetTable, CommittedTablesAreWhatTheToolWritesFromTheCommittedValues) {
  for (const std::string set :
       {"", "ambient-dose-equivalent", "over-ground", "ambient-dose-equivalent-over-ground"}) {
    SCOPED_TRACE(set);
    const std::string from = std::string(DORIL_SOURCE_DIR) + "/data/" + set;
    const std::string out = Scratch(set.empty() ? "main" : set);
    const std::string command = std::string(DORIL_LBRF_EXECUTABLE) + " --table " + from +
                                " --out " + out + " 2> " + out + "report.md";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(out + "lbrf-table.tsv"), ReadFile(from + "/lbrf-table.tsv"));
    EXPECT_EQ(ReadFile(out + "lbrf-table.md"), ReadFile(from + "/lbrf-table.md"));
    EXPECT_THAT(ReadFile(out + "report.md"),
                ::testing::HasSubstr("Written into the table as its interpolation errors"));
  }
}

}  // namespace
}  // namespace doril::lbrf
