// The dose importance: its table read from a values file (nodes,
// interpolation, extrapolation, cone average, errors) and the weight window
// that follows it, which must leave the mean dose unchanged.
#include "tools/lbrf/transport/dose_importance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/constants.h"
#include "tests/tools/lbrf/transport/beam_checks.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {
namespace {

// A smooth stand-in for a line-beam response: falling with distance over a
// mean free path growing with energy, and with angle.
double ModelResponse(double energy, double angleDeg, double distanceM) {
  const double mfpM = 150.0 * std::pow(energy / 1.25, 0.35);
  return energy * std::exp(-distanceM / mfpM - angleDeg / 40.0) / (distanceM * distanceM);
}

// Writes a values file of the model at the given energies, angles and
// distances (the lowest energy only out to `lowEnergyFarthestM`).
std::string WriteModelTable(const std::string& name, const std::vector<double>& energies,
                            const std::vector<double>& angles, const std::vector<double>& distances,
                            double lowEnergyFarthestM) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream out(path);
  out.precision(17);
  out << "energy_MeV\tangle_deg\tdistance_m\tresponse_rad\tprogram_rad\tprogram_rel_dev\n";
  for (double e : energies) {
    for (double a : angles) {
      for (double d : distances) {
        if (e == energies.front() && d > lowEnergyFarthestM) {
          continue;
        }
        // The Monte Carlo column is not read: it holds nonsense here.
        out << e << '\t' << a << '\t' << d << "\t-1\t" << ModelResponse(e, a, d) << "\t0.5\n";
      }
    }
  }
  return path;
}

TEST(DoseImportanceTable, InterpolatesAndExtrapolatesTheValues) {
  const std::string path = WriteModelTable("importance-model.tsv", {0.1, 1.0}, {10.0, 90.0},
                                           {20.0, 100.0, 300.0}, 100.0);
  const DoseImportanceTable table = LoadDoseImportanceTable(path, 0.0);
  ASSERT_EQ(table.lnEnergy.size(), 2u);
  ASSERT_EQ(table.distancesCm.size(), 3u);
  EXPECT_EQ(table.lnConeAverage, table.lnResponse);  // a cone of 0 degrees
  auto lnModel = [](double e, double a, double d) { return std::log(ModelResponse(e, a, d)); };
  struct Case {
    const char* what;
    double energy, angleDeg, distanceM, expected;
  };
  const double mid = 0.5 * (lnModel(1.0, 10.0, 100.0) + lnModel(1.0, 90.0, 100.0));
  // 0.1 MeV ends at 100 m: beyond it ln R goes on linearly from 20 and 100 m.
  const double slope = (lnModel(0.1, 10.0, 100.0) - lnModel(0.1, 10.0, 20.0)) / 80.0;
  const Case cases[] = {
      {"a node", 1.0, 10.0, 100.0, lnModel(1.0, 10.0, 100.0)},
      {"between the file's angles", 1.0, 50.0, 100.0, mid},
      {"below the file's angles", 1.0, 0.0, 300.0, lnModel(1.0, 10.0, 300.0)},
      {"above the file's angles", 1.0, 180.0, 20.0, lnModel(1.0, 90.0, 20.0)},
      {"between distances", 1.0, 90.0, 200.0,
       0.5 * (lnModel(1.0, 90.0, 100.0) + lnModel(1.0, 90.0, 300.0))},
      {"nearer than the first distance", 1.0, 10.0, 5.0, lnModel(1.0, 10.0, 20.0)},
      {"an energy's missing far distance", 0.1, 10.0, 300.0,
       lnModel(0.1, 10.0, 100.0) + 200.0 * slope},
      {"beyond the farthest distance", 1.0, 90.0, 500.0,
       lnModel(1.0, 90.0, 300.0) + (lnModel(1.0, 90.0, 300.0) - lnModel(1.0, 90.0, 100.0))},
      {"between energies, linear in ln E", std::sqrt(0.1), 10.0, 20.0,
       0.5 * (lnModel(0.1, 10.0, 20.0) + lnModel(1.0, 10.0, 20.0))},
      {"above the highest energy", 3.0, 10.0, 20.0, lnModel(1.0, 10.0, 20.0)},
  };
  for (const Case& c : cases) {
    const double got =
        ImportanceLnResponse(table, table.lnResponse, ImportanceEnergyOf(table, c.energy),
                             std::cos(c.angleDeg * kPi / 180.0), c.distanceM * 100.0);
    EXPECT_NEAR(got, c.expected, 1e-9) << c.what;
  }
  // Over every direction the average is the same at every angle, and lies
  // between the response at 90 degrees and at 10.
  const DoseImportanceTable all = LoadDoseImportanceTable(path, 180.0);
  const ImportanceEnergy one = ImportanceEnergyOf(all, 1.0);
  const double forward = ImportanceLnResponse(all, all.lnConeAverage, one, 1.0, 1e4);
  EXPECT_NEAR(ImportanceLnResponse(all, all.lnConeAverage, one, -1.0, 1e4), forward, 1e-12);
  EXPECT_LT(forward, lnModel(1.0, 10.0, 100.0));
  EXPECT_GT(forward, lnModel(1.0, 90.0, 100.0));
}

TEST(DoseImportanceTable, RefusesWhatIsNotAValuesTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"no-value-column.tsv", "energy_MeV\tangle_deg\tdistance_m\n1\t10\t100\n", "program_<unit>"},
      {"bad-number.tsv",
       "energy_MeV\tangle_deg\tdistance_m\tprogram_rad\n1\t10\t100\t1e-20\n1\tx\t2\t3\n",
       "line 3: not a number in column 2"},
      {"zero-value.tsv", "energy_MeV\tangle_deg\tdistance_m\tprogram_rad\n1\t10\t100\t0\n",
       "line 2: energy, distance and value must be > 0"},
      {"short-line.tsv", "energy_MeV\tangle_deg\tdistance_m\tprogram_rad\n1\t10\t100\n",
       "line 2: too few columns"},
      {"empty.tsv", "energy_MeV\tangle_deg\tdistance_m\tprogram_rad\n", "no values"},
  };
  for (const Case& c : cases) {
    const std::string path = ::testing::TempDir() + c.name;
    std::ofstream(path) << c.text;
    try {
      LoadDoseImportanceTable(path, 180.0);
      ADD_FAILURE() << c.name << " was read";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  EXPECT_THROW(LoadDoseImportanceTable(::testing::TempDir() + "missing.tsv", 180.0),
               std::runtime_error);
}

TEST(DoseWindow, LeavesTheMeanUnchanged) {
  // The window that follows the dose (splitting and roulette after each
  // scattering, by the importance from a table) against the natural
  // transport under a mild distance window, where both converge: 1.25 MeV,
  // small to large angles, out to 6 mean free paths. Directions averaged
  // over every direction and over a narrow cone.
  const AirTable table = LoadAirTable(DORIL_LBRF_AIR_TABLE);
  const std::string path = WriteModelTable("importance-window.tsv", {0.05, 0.2, 0.5, 1.25},
                                           {0.5, 10.0, 45.0, 90.0, 135.0, 170.0},
                                           {10.0, 50.0, 100.0, 300.0, 600.0, 1000.0}, 300.0);
  BeamProblem problem{1.25, {4.0, 35.0, 110.0}, {100.0, 300.0, 600.0}, 3000};
  BeamSettings settings;
  settings.threads = 3;
  settings.importanceFactor = 0.3;
  const auto plain = ComputeBeamResponses(table, {problem}, settings, nullptr).front();
  settings.doseImportance =
      std::make_shared<const DoseImportanceTable>(LoadDoseImportanceTable(path, 180.0));
  settings.seed = 7;
  const auto biased = ComputeBeamResponses(table, {problem}, settings, nullptr).front();
  EXPECT_NE(biased.collisions, plain.collisions);
  ExpectSameLaterCollisionDose(plain, biased);
}

}  // namespace
}  // namespace doril::lbrf
