#include "skyshine/response_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/console.h"
#include "model/response_grids.h"
#include "skyshine/lbrf_evaluation.h"

namespace doril {
namespace {

using ::testing::HasSubstr;

// Two energies, one angle, two distances.
const char* const kTable =
    "# a small table\n"
    "interpolation_rel_error\t0.01\t0.02\n"
    "energy_MeV\tangle_deg\tdistance_m\tresponse\trel_uncertainty\n"
    "1\t10\t100\t4e-20\t0.01\n"
    "1\t10\t200\t1e-20\t0.02\n"
    "4\t10\t100\t8e-20\t0.03\n"
    "4\t10\t200\t2e-20\t0.04\n";

std::string ErrorOf(const std::string& text) {
  ResponseTable table;
  try {
    ParseResponseTable(table, "t.tsv", text);
  } catch (const FatalError& error) {
    return error.what();
  }
  return "";
}

TEST(ResponseTable, ReadsTheGridAndInterpolatesBetweenItsNodes) {
  ResponseTable table;
  ParseResponseTable(table, "t.tsv", kTable);
  EXPECT_EQ(table.title, "a small table");
  EXPECT_EQ(table.energies, (std::vector<double>{1, 4}));
  EXPECT_EQ(table.distancesM, (std::vector<double>{100, 200}));
  const LbrfTables fit;  // not reached inside the table
  // At a node: its value and uncertainty; with air twice as dense, x doubles
  // and the value is multiplied by four.
  const ResponseValue node = EvaluateResponseTable(table, fit, 4, 10, 200, 0.0012);
  EXPECT_NEAR(node.value, 2e-20, 1e-32);
  EXPECT_DOUBLE_EQ(node.relUncertainty, 0.04);
  EXPECT_NEAR(EvaluateResponseTable(table, fit, 4, 10, 100, 0.0024).value, 4 * 2e-20, 1e-32);
  // Halfway in ln E: the geometric mean; off the energy nodes the
  // interpolation error joins the nodes' uncertainty in quadrature.
  const ResponseValue between = EvaluateResponseTable(table, fit, 2, 10, 100, 0.0012);
  EXPECT_NEAR(between.value, std::sqrt(4e-20 * 8e-20), 1e-32);
  EXPECT_NEAR(between.relUncertainty, std::hypot(0.02, 0.01), 1e-12);
  // Between rings ln(x R) is linear in x.
  const double x = 150;
  const double lnXR = 0.5 * (std::log(100 * 4e-20) + std::log(200 * 1e-20));
  EXPECT_NEAR(EvaluateResponseTable(table, fit, 1, 10, x, 0.0012).value, std::exp(lnXR) / x, 1e-32);
}

TEST(ResponseTable, BeyondItsRangeTheFitsShapeJoinsTheTableAtItsEdge) {
  ResponseTable table;
  ParseResponseTable(table, "t.tsv", kTable);
  // A fit of F = exp(a) / X everywhere, 10 % above the table at 1 MeV and 200 m.
  LbrfTables fit;
  for (auto* set : {&fit.lowEnergySet, &fit.highEnergySet}) {
    for (auto& row : set->b) {
      row.fill(-1.0);
    }
    for (auto& row : set->a) {
      row.fill(std::log(1.1 * 1e-20 * 200 / kLbrfKappa));
    }
  }
  const double fitAtEdge = EvaluateLbrf(fit, 1, 10, 200, 0.0012);
  const struct {
    double energy;
    double distanceM;
    double value;      // expected
    double edgeValue;  // of the node the fit joins
    double edgeUncertainty;
    double fitAtEdge;
  } cases[] = {
      {1, 400, 1e-20 * 200 / 400, 1e-20, 0.02, fitAtEdge},
      {1, 50, 4e-20 * 100 / 50, 4e-20, 0.01, EvaluateLbrf(fit, 1, 10, 100, 0.0012)},
      {8, 100, 8e-20 * 8 / 4, 8e-20, 0.03, EvaluateLbrf(fit, 4, 10, 100, 0.0012)},
  };
  for (const auto& c : cases) {
    const ResponseValue value =
        EvaluateResponseTable(table, fit, c.energy, 10, c.distanceM, 0.0012);
    EXPECT_NEAR(value.value, c.value, 1e-12 * c.value) << c.energy << " " << c.distanceM;
    EXPECT_NEAR(value.relUncertainty,
                std::hypot(c.edgeUncertainty, c.fitAtEdge / c.edgeValue - 1.0), 1e-9);
    EXPECT_GT(value.relUncertainty, c.edgeUncertainty);
  }
  // The fit's error at a node: its deviation from the table with the
  // table's uncertainty, in quadrature.
  EXPECT_NEAR(FitRelativeError(table, fit, 1, 10, 200, 0.0012), std::hypot(0.1, 0.02), 1e-9);
}

TEST(ResponseTable, RefusesATableThatIsShortOrNotFiniteNamingTheLine) {
  const std::string head =
      "# t\ninterpolation_rel_error 0 0\nenergy_MeV angle_deg distance_m response u\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 0: the file is empty"},
      {"# t\n", "line 1: ends before the line of the interpolation errors"},
      {"# t\ninterpolation_rel_error 0\n", "line 2: holds 1 of the 2 numbers"},
      {head, "line 3: the table has no rows"},
      {head + "1 10 100 nan 0.1\n", "line 4: 'nan' is not a finite number"},
      {head + "1 10 100 0 0.1\n", "line 4: the response 0 is not positive"},
      {head + "1 10 100 1e-20\n", "line 4: holds 4 of the 5 numbers"},
      {head + "1 10 100 1e-20 0.1\n1 10 200 1e-21 0.1\n2 10 100 1e-20 0.1\n",
       "line 6: the table ends after 3 of the 4 rows"},
      {head + "1 10 100 1e-20 0.1\n1 10 200 1e-21 0.1\n2 10 100 1e-20 0.1\n2 10 300 1e-20 0.1\n",
       "line 7: the distance 300 breaks the grid"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(ErrorOf(c.text), HasSubstr("response table t.tsv, " + c.message)) << c.text;
  }
  EXPECT_EQ(ErrorOf(kTable), "");
}

}  // namespace
}  // namespace doril
