// The program run with the committed response files on an unshielded silo
// source: the skyshine dose must fall with distance the way skyshine does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Doses (rad per photon) by distance from the results file.
std::vector<std::pair<double, double>> ReadDoses(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<double, double>> doses;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.find("X(m)") != std::string::npos) {
      inTable = true;
      continue;
    }
    if (!inTable) {
      continue;
    }
    std::istringstream fields(line);
    double x, mass, rad;
    if (fields >> x >> mass >> rad) {
      doses.emplace_back(x, rad);
    }
  }
  return doses;
}

TEST(Skyshine, UnshieldedSiloDoseFallsLikeSkyshine) {
  const fs::path dir = fs::path(::testing::TempDir()) / "lbrf-skyshine";
  fs::create_directories(dir);
  for (const char* name : {"LOWGAM.DAT", "HIGHGAM.DAT"}) {
    fs::copy_file(fs::path(DORIL_SOURCE_DIR) / "data" / name, dir / name,
                  fs::copy_options::overwrite_existing);
  }
  // 1.25 MeV, no shield, air at 0.0012 g/cm3, detectors 1 m above the
  // source at 100, 200, ... 1000 m, silo of 30 degrees half-angle.
  std::ofstream(dir / "doril.inp") << "          20000\n             10\n     1.250\n"
                                      " 0         0\n      0.00       0.00\n   1.200E-03\n"
                                      "      0.00       1.00\n   1000.00\n  9\n 1\n     30.00\n";
  const std::string command =
      "cd " + dir.string() + " && " + DORIL_EXECUTABLE + " --batch < /dev/null > screen.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto doses = ReadDoses((dir / "doril.out").string());
  ASSERT_EQ(doses.size(), 10u);
  for (std::size_t k = 1; k < doses.size(); ++k) {
    EXPECT_LT(doses[k].second, doses[k - 1].second) << doses[k].first;
    // Beyond a few hundred metres faster than the inverse square, as the air
    // attenuates (nearer, x^2 D may still rise as the detector sees more of
    // the scattering air).
    if (doses[k].first > 250.0) {
      EXPECT_LT(doses[k].second * doses[k].first * doses[k].first,
                doses[k - 1].second * doses[k - 1].first * doses[k - 1].first);
    }
  }
  // Beyond a few hundred metres x^2 D falls about exponentially with a length
  // of the order of the source photons' mean free path (147 m at 1.25 MeV):
  // the scattered photons that reach far keep most of their energy.
  const double length = (doses[9].first - doses[4].first) /
                        std::log(doses[4].second * doses[4].first * doses[4].first /
                                 (doses[9].second * doses[9].first * doses[9].first));
  EXPECT_GT(length, 0.6 * 147.0);
  EXPECT_LT(length, 1.6 * 147.0);
  // Order of magnitude at 100 m: of the order of 1e-21 rad per source photon
  // for the 6.7 % of the photons that the cone lets through.
  EXPECT_GT(doses[0].second, 1e-22);
  EXPECT_LT(doses[0].second, 1e-19);
}

}  // namespace
