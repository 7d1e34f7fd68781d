/*
 * Turns the tabulated mass coefficients into attenuation, interaction shares and detector response
 * at one energy, then samples these on a grid uniform in ln E. LoadAirTable guarantees at least
 * two rows in strictly increasing energy, and both the interpolation and the grid step divide by
 * differences that would otherwise be zero. Density and response kind are baked into the grid, so
 * changing either means calling MakeAirPhysics again.
 */
#include "tools/lbrf/physics/air_physics.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/constants.h"
#include "tools/lbrf/physics/ambient_dose.h"
#include "tools/lbrf/physics/klein_nishina.h"

namespace doril::lbrf {

AirTable LoadAirTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open air photon table " + path);
  }
  AirTable table;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Blank lines, including those of a file with CRLF endings, are skipped but still counted, so
    // error messages give the true line number.
    if (lineNumber == 1 || line.empty() || line == "\r") {
      continue;
    }
    std::istringstream fields(line);
    double v[9];
    for (double& x : v) {
      if (!(fields >> x)) {
        throw std::runtime_error("air photon table " + path + " line " +
                                 std::to_string(lineNumber) + ": expected 9 numbers");
      }
    }
    // A repeated energy is refused too, because ln(e1 / e0) would be 0 in InterpolateColumn.
    if (!table.energy.empty() && v[0] <= table.energy.back()) {
      throw std::runtime_error("air photon table " + path + " line " + std::to_string(lineNumber) +
                               ": energies not increasing");
    }
    table.energy.push_back(v[0]);
    table.coherent.push_back(v[1]);
    table.incoherent.push_back(v[2]);
    table.photoelectric.push_back(v[3]);
    table.pairNuclear.push_back(v[4]);
    table.pairElectron.push_back(v[5]);
    // Columns 7 and 8 (v[6], v[7]) must be present and numeric but are not kept.
    table.muEn.push_back(v[8]);
  }
  if (table.energy.size() < 2) {
    throw std::runtime_error("air photon table " + path + " is empty");
  }
  return table;
}

double InterpolateColumn(const std::vector<double>& energy, const std::vector<double>& values,
                         double e) {
  if (e <= energy.front()) {
    return values.front();
  }
  if (e >= energy.back()) {
    return values.back();
  }
  // The two clamps above leave e strictly inside the table, so this search stops at a valid row
  // without a bounds check.
  std::size_t hi = 1;
  while (energy[hi] < e) {
    ++hi;
  }
  const std::size_t lo = hi - 1;
  const double e0 = energy[lo], e1 = energy[hi], v0 = values[lo], v1 = values[hi];
  // A zero has no logarithm. With values 0 and 4 at energies 1 and 2, e = 1.5 gives 2.
  if (v0 <= 0.0 || v1 <= 0.0) {
    return v0 + (v1 - v0) * (e - e0) / (e1 - e0);
  }
  // A power law between the rows: values 8 and 2 at energies 1 and 4 give 4 at e = 2.
  return v0 * std::exp(std::log(v1 / v0) * std::log(e / e0) / std::log(e1 / e0));
}

AirPoint EvaluateAirPoint(const AirTable& table, double density, ResponseKind kind, double e) {
  const double incoherent = InterpolateColumn(table.energy, table.incoherent, e);
  const double photo = InterpolateColumn(table.energy, table.photoelectric, e);
  const double pair = InterpolateColumn(table.energy, table.pairNuclear, e) +
                      InterpolateColumn(table.energy, table.pairElectron, e);
  const double total = incoherent + photo + pair;
  if (kind == ResponseKind::AmbientDoseEquivalent) {
    return {total * density, incoherent / total, pair / total,
            AmbientDosePerFluence(e) * kRemPerPicosievert};
  }
  double perGram;  // MeV cm2/g per photon
  if (kind == ResponseKind::AbsorbedDose) {
    perGram = e * InterpolateColumn(table.energy, table.muEn, e);
  } else {
    // Pair production spends 2mc^2 on the rest mass of the pair; below that threshold the
    // difference would be negative and lower the response.
    const double pairTransfer =
        e > 2.0 * kElectronRestEnergyCodata ? pair * (e - 2.0 * kElectronRestEnergyCodata) : 0.0;
    perGram = incoherent * e * MeanTransferFraction(e) + photo * e + pairTransfer;
  }
  return {total * density, incoherent / total, pair / total, perGram * kMevPerGramToRad};
}

AirPhysics MakeAirPhysics(const AirTable& table, double density, ResponseKind kind) {
  constexpr int kPoints = 8192;
  AirPhysics physics;
  physics.density = density;
  physics.lnEnergyMin = std::log(table.energy.front());
  physics.lnEnergyMax = std::log(table.energy.back());
  const double step = (physics.lnEnergyMax - physics.lnEnergyMin) / (kPoints - 1);
  physics.inverseStep = 1.0 / step;
  physics.points.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    // The last point takes the table's top energy directly, as rounding in exp could miss it.
    const double e =
        i == kPoints - 1 ? table.energy.back() : std::exp(physics.lnEnergyMin + i * step);
    physics.points.push_back(EvaluateAirPoint(table, density, kind, e));
  }
  return physics;
}

}  // namespace doril::lbrf
