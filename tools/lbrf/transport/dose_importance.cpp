/*
 * Turns the values table of an earlier run into a regular grid of ln R and interpolates it for the
 * transport. LoadDoseImportanceTable reads the rows into ordered maps, FillDistances puts each
 * angle's row on one common distance axis, a loop over the grid angles interpolates between those
 * rows, and ConeAverages derives the smoothed copy last, since it needs the finished grid.
 * ImportanceEnergyOf then finds the energy bracket once, and ImportanceLnResponse reuses that
 * bracket for lookups in either grid. Working in logarithms lets linear interpolation follow a
 * response that falls roughly exponentially.
 */
#include "tools/lbrf/transport/dose_importance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "model/constants.h"

namespace doril::lbrf {

namespace {

// A tab at the very end of a line adds no empty last field, and an empty line gives no fields at
// all, so the caller has to check the count before it indexes.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  return fields;
}

// ln R of one energy and file angle at every distance of the table: the
// file's value where it has one, the nearest value before its first
// distance, linear in distance from its last two beyond its last.
std::vector<double> FillDistances(const std::map<double, double>& byDistance,
                                  const std::vector<double>& distancesM) {
  std::vector<double> lnR;
  // The map must hold at least one distance. The loader guarantees it, because an angle enters its
  // map together with a first value.
  const auto last = std::prev(byDistance.end());
  const auto beforeLast = byDistance.size() > 1 ? std::prev(last) : last;
  // With values e^-10 at 1000 m and e^-14 at 2000 m the slope is -0.004 per metre, so 3000 m gets
  // ln R = -18. A single distance gives slope 0 and a constant row.
  const double slope = last == beforeLast
                           ? 0.0
                           : (std::log(last->second) - std::log(beforeLast->second)) /
                                 (last->first - beforeLast->first);
  for (double d : distancesM) {
    // The exact comparison of doubles works because the common distance axis is collected from the
    // keys of these same maps.
    const auto at = byDistance.find(d);
    if (at != byDistance.end()) {
      lnR.push_back(std::log(at->second));
    } else if (d < byDistance.begin()->first) {
      lnR.push_back(std::log(byDistance.begin()->second));
    } else if (d > last->first) {
      lnR.push_back(std::log(last->second) + slope * (d - last->first));
    } else {
      // A gap inside the energy's distances: linear between its neighbours.
      const auto hi = byDistance.upper_bound(d), lo = std::prev(hi);
      const double t = (d - lo->first) / (hi->first - lo->first);
      lnR.push_back((1.0 - t) * std::log(lo->second) + t * std::log(hi->second));
    }
  }
  return lnR;
}

// The average of R over the directions whose angle lies within coneDeg of
// each grid angle (solid-angle weights), per energy and distance, as ln.
std::vector<double> ConeAverages(const std::vector<double>& lnR, std::size_t energies,
                                 std::size_t distances, double coneDeg) {
  // The output keeps the input's layout, [energy][angle][distance], so one index serves both and
  // ImportanceLnResponse can read either.
  std::vector<double> out(lnR.size());
  const auto index = [&](std::size_t e, int a, std::size_t j) {
    return (e * kImportanceAngles + a) * distances + j;
  };
  for (std::size_t e = 0; e < energies; ++e) {
    for (int g = 0; g < kImportanceAngles; ++g) {
      for (std::size_t j = 0; j < distances; ++j) {
        // The largest ln R of the band is taken out before the exponentials and added back at the
        // end. Very small responses would otherwise underflow to a sum of zero, whose logarithm is
        // minus infinity.
        double peak = -HUGE_VAL;
        for (int h = 0; h < kImportanceAngles; ++h) {
          // A half-width of 5 degrees on the 2 degree grid takes in two nodes on either side (4 <=
          // 5, but 6 > 5). For coneDeg >= 0 the node itself is in the band, so the weights cannot
          // sum to zero.
          if (std::abs(h - g) * kImportanceAngleStepDeg <= coneDeg) {
            peak = std::max(peak, lnR[index(e, h, j)]);
          }
        }
        double sum = 0.0, weights = 0.0;
        for (int h = 0; h < kImportanceAngles; ++h) {
          if (std::abs(h - g) * kImportanceAngleStepDeg <= coneDeg) {
            // The end nodes stand for half a step of angle about 0 and 180.
            const double w = std::sin(std::max(0.25, std::min(h, kImportanceAngles - 1 - h) * 1.0) *
                                      kImportanceAngleStepDeg * kPi / 180.0);
            sum += w * std::exp(lnR[index(e, h, j)] - peak);
            weights += w;
          }
        }
        out[index(e, g, j)] = peak + std::log(sum / weights);
      }
    }
  }
  return out;
}

}  // namespace

// Loading goes from rows to ordered maps, then to a common distance axis, then to the angle grid.
// The nested maps supply the ascending order of energies, angles and distances that the binary
// searches depend on.
DoseImportanceTable LoadDoseImportanceTable(const std::string& path, double coneDeg) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read the importance table " + path);
  }
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = SplitTabs(line);
  // Columns are found by name, so their order in the file is free; when a name occurs twice the
  // later column is used.
  int energyColumn = -1, angleColumn = -1, distanceColumn = -1, valueColumn = -1;
  for (int c = 0; c < static_cast<int>(header.size()); ++c) {
    const std::string& name = header[c];
    energyColumn = name == "energy_MeV" ? c : energyColumn;
    angleColumn = name == "angle_deg" ? c : angleColumn;
    distanceColumn = name == "distance_m" ? c : distanceColumn;
    // The unit is part of the column's name, hence the match on the prefix alone. The deviation
    // column shares that prefix and has to be excluded by name.
    valueColumn = name.rfind("program_", 0) == 0 && name != "program_rel_dev" ? c : valueColumn;
  }
  if (energyColumn < 0 || angleColumn < 0 || distanceColumn < 0 || valueColumn < 0) {
    throw std::runtime_error(path +
                             ": not a values table (needs energy_MeV, angle_deg, distance_m and "
                             "program_<unit> columns)");
  }
  const int needed = std::max({energyColumn, angleColumn, distanceColumn, valueColumn}) + 1;
  std::map<double, std::map<double, std::map<double, double>>> values;
  for (int lineNumber = 2; std::getline(in, line); ++lineNumber) {
    if (line.empty()) {
      continue;
    }
    const std::vector<std::string> fields = SplitTabs(line);
    auto number = [&](int column) {
      char* end = nullptr;
      const double v = column < static_cast<int>(fields.size())
                           ? std::strtod(fields[column].c_str(), &end)
                           : std::nan("");
      if (end == nullptr || *end != '\0' || !std::isfinite(v)) {
        throw std::runtime_error(path + " line " + std::to_string(lineNumber) +
                                 ": not a number in column " + std::to_string(column + 1));
      }
      return v;
    };
    if (static_cast<int>(fields.size()) < needed) {
      throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": too few columns");
    }
    const double e = number(energyColumn), a = number(angleColumn), d = number(distanceColumn),
                 v = number(valueColumn);
    if (!(e > 0.0 && a >= 0.0 && a <= 180.0 && d > 0.0 && v > 0.0)) {
      throw std::runtime_error(path + " line " + std::to_string(lineNumber) +
                               ": energy, distance and value must be > 0, the angle 0-180");
    }
    // A repeated energy, angle and distance overwrites the earlier value.
    values[e][a][d] = v;
  }
  if (values.empty()) {
    throw std::runtime_error(path + ": no values");
  }
  std::vector<double> distancesM;
  for (const auto& [e, byAngle] : values) {
    for (const auto& [a, byDistance] : byAngle) {
      for (const auto& [d, v] : byDistance) {
        distancesM.push_back(d);
      }
    }
  }
  // The axis is the union of the distances of all energies and angles. A row that lacks some of
  // them is completed by FillDistances, which makes the grid rectangular.
  std::sort(distancesM.begin(), distancesM.end());
  distancesM.erase(std::unique(distancesM.begin(), distancesM.end()), distancesM.end());

  DoseImportanceTable table;
  for (double d : distancesM) {
    table.distancesCm.push_back(d * kCentimetresPerMetre);
  }
  for (const auto& [e, byAngle] : values) {
    table.lnEnergy.push_back(std::log(e));
    std::vector<double> angles;
    std::vector<std::vector<double>> rows;
    for (const auto& [a, byDistance] : byAngle) {
      angles.push_back(a);
      rows.push_back(FillDistances(byDistance, distancesM));
    }
    // Every grid angle, linear in angle between the file's, held beyond them.
    for (int g = 0; g < kImportanceAngles; ++g) {
      const double angle = g * kImportanceAngleStepDeg;
      // With file angles 0, 5 and 10 the grid angle 6 gives hi = 2, lo = 1 and t = 0.2. Before the
      // first file angle or beyond the last, lo and up coincide and t is 0, so the end row is
      // held.
      const std::size_t hi = std::upper_bound(angles.begin(), angles.end(), angle) - angles.begin();
      const std::size_t lo = hi == 0 ? 0 : hi - 1, up = std::min(hi, angles.size() - 1);
      const double t = up == lo ? 0.0 : (angle - angles[lo]) / (angles[up] - angles[lo]);
      for (std::size_t j = 0; j < distancesM.size(); ++j) {
        table.lnResponse.push_back((1.0 - t) * rows[lo][j] + t * rows[up][j]);
      }
    }
  }
  table.lnConeAverage =
      ConeAverages(table.lnResponse, table.lnEnergy.size(), distancesM.size(), coneDeg);
  return table;
}

// The energy must be positive. Above the table the bracket is the last pair with t = 1 rather than
// the last index, so that index + 1 still exists. Between nodes the fraction is linear in ln E: 2
// MeV between 1 and 4 MeV gives t = 0.5.
ImportanceEnergy ImportanceEnergyOf(const DoseImportanceTable& table, double energy) {
  const std::vector<double>& ln = table.lnEnergy;
  const double x = std::log(energy);
  if (ln.size() < 2 || x <= ln.front()) {
    return {0, 0.0};
  }
  if (x >= ln.back()) {
    return {static_cast<int>(ln.size()) - 2, 1.0};
  }
  const int hi = static_cast<int>(std::upper_bound(ln.begin(), ln.end(), x) - ln.begin());
  return {hi - 1, (x - ln[hi - 1]) / (ln[hi] - ln[hi - 1])};
}

double ImportanceLnResponse(const DoseImportanceTable& table, const std::vector<double>& values,
                            const ImportanceEnergy& energy, double cosBeta, double distanceCm) {
  const double beta =
      std::acos(std::clamp(cosBeta, -1.0, 1.0)) * (180.0 / kPi) / kImportanceAngleStepDeg;
  // At 180 degrees beta is 90 steps; a is held at 89 and ta becomes 1, so the row after a is still
  // inside the grid.
  const int a = std::min(static_cast<int>(beta), kImportanceAngles - 2);
  const double ta = beta - a;
  const std::vector<double>& d = table.distancesCm;
  const int nd = static_cast<int>(d.size());
  int j = 0;
  double td = 0.0;
  if (nd > 1) {
    // Past the farthest distance the index stays on the last pair and td exceeds 1, which
    // continues that pair's straight line in ln R. Before the nearest, the lower bound of 0 on td
    // holds the first value.
    j = std::clamp(
        static_cast<int>(std::upper_bound(d.begin(), d.end(), distanceCm) - d.begin()) - 1, 0,
        nd - 2);
    td = std::max(0.0, (distanceCm - d[j]) / (d[j + 1] - d[j]));  // > 1: extrapolated
  }
  const int j1 = nd > 1 ? j + 1 : j;
  auto at = [&](int e) {
    const double* row0 = values.data() + (static_cast<std::size_t>(e) * kImportanceAngles + a) * nd;
    const double* row1 = row0 + nd;
    const double v0 = row0[j] + td * (row0[j1] - row0[j]);
    const double v1 = row1[j] + td * (row1[j1] - row1[j]);
    return v0 + ta * (v1 - v0);
  };
  // A table of one energy has no next block of rows, so both ends of the blend read the same one.
  const int e1 = table.lnEnergy.size() > 1 ? energy.index + 1 : energy.index;
  return (1.0 - energy.t) * at(energy.index) + energy.t * at(e1);
}

}  // namespace doril::lbrf
