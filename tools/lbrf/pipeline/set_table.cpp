#include "tools/lbrf/pipeline/set_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/response_grids.h"
#include "tools/lbrf/pipeline/coefficient_files.h"

namespace doril::lbrf {
namespace {

// A computed value is trusted up to this sigma: beyond it the estimate of
// sigma itself is unreliable (a deep value made of a few rare histories).
// From the first such ring at kDeepTailFromM or beyond, no farther ring of
// the curve is trusted either: the deep tail of a curve whose statistics
// have broken down can show small sigmas on values far too low.
constexpr double kTrustedSigma = 0.2;
constexpr double kDeepTailFromM = 500.0;
// The leave-one-out measure of the interpolation takes values of sigma up
// to this, so that it measures the rule rather than the noise.
constexpr double kMeasuredSigma = 0.02;
// Relative uncertainty added per ring for a value continued beyond the last
// trusted ring (ln(x R) linear in x), on top of the propagated statistics:
// about the 95th percentile of that continuation's error measured on the
// committed values (7, 13, 22 % one, two, three rings on from two rings).
constexpr double kExtrapolationErrorPerRing = 0.1;
// Distances of the table: the rings of the computed values.
constexpr double kMinTableDistanceM = 10.0;

struct Value {
  double lnR = 0.0;
  double sigma = 0.0;  // relative, i.e. of ln R
};

// (energy, angle) -> distance -> value, for the program's angles.
using Curves = std::map<std::pair<double, double>, std::map<double, Value>>;

bool ProgramAngle(double angle) {
  return std::find(lbrfLowAngles.begin(), lbrfLowAngles.end(), angle) != lbrfLowAngles.end();
}

// Reads the first five columns of a values table (energy, angle, distance,
// response, rel_sigma) into `curves`; a value computed twice (a check energy
// that is also a fit energy) is combined by inverse variance.
void ReadValuesInto(const std::string& path, Curves& curves, std::set<double>& distances,
                    std::set<double>* energies) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::string line;
  std::getline(in, line);  // column heads
  for (int row = 2; std::getline(in, line); ++row) {
    std::istringstream fields(line);
    double e = 0, a = 0, x = 0, r = 0, s = 0;
    if (!(fields >> e >> a >> x >> r >> s)) {
      throw std::runtime_error(path + ", line " + std::to_string(row) +
                               ": not energy, angle, distance, response, rel_sigma");
    }
    if (energies != nullptr) {
      energies->insert(e);
    }
    if (!ProgramAngle(a) || x < kMinTableDistanceM) {
      continue;
    }
    distances.insert(x);
    if (!(r > 0.0) || !std::isfinite(r) || !(s >= 0.0)) {
      continue;  // nothing scored: left to the smoother
    }
    const Value value{std::log(r), std::max(s, 1e-5)};
    auto [it, fresh] = curves[{e, a}].emplace(x, value);
    if (!fresh) {
      const double w1 = 1.0 / (it->second.sigma * it->second.sigma);
      const double w2 = 1.0 / (value.sigma * value.sigma);
      it->second = {(w1 * it->second.lnR + w2 * value.lnR) / (w1 + w2), 1.0 / std::sqrt(w1 + w2)};
    }
  }
}

// Solves A y = b in place for a small dense matrix (Gauss with partial pivoting).
std::vector<double> Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[p][c])) {
        p = r;
      }
    }
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) {
        a[r][k] -= f * a[c][k];
      }
      b[r] -= f * b[c];
    }
  }
  std::vector<double> y(n);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) {
      s -= a[c][k] * y[k];
    }
    y[c] = s / a[c][c];
  }
  return y;
}

// One curve (an energy and angle) over the table's distances, smoothed.
struct SmoothCurve {
  std::vector<double> lnR;
  std::vector<double> u;
  std::vector<bool> trusted;
  std::vector<double> sigma;  // of the computed value; 1 where none was trusted
  // Whether the value of ring d may enter the leave-one-out measure.
  bool Measured(std::size_t d) const { return trusted[d] && sigma[d] <= kMeasuredSigma; }
};

// Whittaker's smoother (E. T. Whittaker, Proc. Edinburgh Math. Soc. 41
// (1923) 63; P. H. C. Eilers, Anal. Chem. 75 (2003) 3631) of z = ln(x R)
// against x: minimise sum w (z - y)^2 + lambda sum v (second divided
// difference of y)^2 with w = 1 / sigma^2 on the trusted values and 0
// elsewhere, and v the square of the largest sigma of the difference's three
// rings, so that precise rings are hardly smoothed and noisy ones up to
// their statistics. The penalty vanishes on ln(x R) linear in x, the table's
// interpolation rule, so rings without trusted values continue the curve
// that way. lambda is the largest of a ladder that keeps every trusted value
// within its 1 sigma, so a well-determined value moves by a fraction of its
// sigma at most.
SmoothCurve Smooth(const std::vector<double>& x, const std::vector<double>& z,
                   const std::vector<double>& sigma, const std::vector<bool>& trusted) {
  const std::size_t n = x.size();
  std::vector<std::vector<double>> penalty(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h1 = (x[i] - x[i - 1]) / 1000.0;
    const double h2 = (x[i + 1] - x[i]) / 1000.0;
    const double f = 2.0 / (h1 + h2);
    const double d[3] = {f / h1, -f * (1.0 / h1 + 1.0 / h2), f / h2};
    const double s = std::max({sigma[i - 1], sigma[i], sigma[i + 1]});
    const double v = s * s;
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) {
        penalty[i - 1 + p][i - 1 + q] += v * d[p] * d[q];
      }
    }
  }
  std::vector<double> w(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = trusted[i] ? 1.0 / (sigma[i] * sigma[i]) : 0.0;
  }
  const auto matrix = [&](double lambda) {
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        a[i][j] = lambda * penalty[i][j] + (i == j ? w[i] : 0.0);
      }
    }
    return a;
  };
  std::vector<double> wz(n);
  for (std::size_t i = 0; i < n; ++i) {
    wz[i] = w[i] * z[i];
  }
  double chosen = 1e-12;
  std::vector<double> y = Solve(matrix(chosen), wz);
  for (double lambda = 1e-10; lambda <= 1e12; lambda *= std::sqrt(10.0)) {
    std::vector<double> candidate = Solve(matrix(lambda), wz);
    bool within = true;
    for (std::size_t i = 0; i < n && within; ++i) {
      within = !trusted[i] || std::abs(candidate[i] - z[i]) <= sigma[i];
    }
    if (!within) {
      break;
    }
    chosen = lambda;
    y = std::move(candidate);
  }
  // Var(y) = A^-1 W A^-1: the statistics carried into each smoothed value.
  const std::vector<std::vector<double>> a = matrix(chosen);
  std::vector<std::vector<double>> inverse(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<double> unit(n, 0.0);
    unit[j] = 1.0;
    inverse[j] = Solve(a, unit);  // column j (A is symmetric)
  }
  SmoothCurve curve;
  curve.trusted = trusted;
  curve.sigma = sigma;
  std::size_t lastTrusted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (trusted[i]) {
      lastTrusted = i;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    double variance = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      variance += inverse[k][i] * inverse[k][i] * w[k];
    }
    double bias = trusted[i] ? y[i] - z[i] : kExtrapolationErrorPerRing;
    if (i > lastTrusted) {
      bias = kExtrapolationErrorPerRing * static_cast<double>(i - lastTrusted);
    }
    curve.lnR.push_back(y[i] - std::log(x[i]));
    curve.u.push_back(std::sqrt(variance + bias * bias));
  }
  return curve;
}

// The smoothed curve at `energy` and `angle` over `distances`.
SmoothCurve CurveAt(const Curves& curves, double energy, double angle,
                    const std::vector<double>& distances) {
  const auto found = curves.find({energy, angle});
  const std::size_t n = distances.size();
  std::vector<double> z(n, 0.0);
  std::vector<double> sigma(n, 1.0);
  std::vector<bool> trusted(n, false);
  int count = 0;
  if (found != curves.end()) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = found->second.find(distances[i]);
      if (v == found->second.end() || v->second.sigma > kTrustedSigma) {
        if (distances[i] >= kDeepTailFromM) {
          break;  // this ring and every farther one are left to the smoother
        }
        continue;
      }
      z[i] = v->second.lnR + std::log(distances[i]);
      sigma[i] = v->second.sigma;
      trusted[i] = true;
      ++count;
    }
  }
  if (count < 3) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%g MeV, %g degrees: %d trusted values (sigma <= %g) from %g m outward; a "
                  "table needs 3",
                  energy, angle, count, kTrustedSigma, distances.front());
    throw std::runtime_error(text);
  }
  return Smooth(distances, z, sigma, trusted);
}

// p-quantile of the values (sorted in place); 0 for none.
double Quantile(std::vector<double>& v, double p) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double Share(const std::vector<double>& v, double limit) {
  if (v.empty()) {
    return 0.0;
  }
  return 100.0 *
         static_cast<double>(
             std::count_if(v.begin(), v.end(), [&](double d) { return d <= limit; })) /
         static_cast<double>(v.size());
}

std::string Row(const std::string& what, std::vector<double> d) {
  char text[200];
  const double median = Quantile(d, 0.5);
  const double p95 = Quantile(d, 0.95);
  std::snprintf(text, sizeof text,
                "| %s | %zu | %.0f %% | %.0f %% | %.0f %% | %.2f %% | %.2f %% |\n", what.c_str(),
                d.size(), Share(d, 0.01), Share(d, 0.02), Share(d, 0.05), 100 * median, 100 * p95);
  return text;
}

}  // namespace

SetTable BuildSetTable(const std::string& valuesPath, const std::string& checkPath,
                       const std::string& title) {
  Curves curves;
  std::set<double> distanceSet;
  std::set<double> energySet;
  std::set<double> checkEnergies;
  ReadValuesInto(valuesPath, curves, distanceSet, &energySet);
  ReadValuesInto(checkPath, curves, distanceSet, &checkEnergies);
  Curves checkOnly;  // the raw check values, for the leave-one-out measure
  std::set<double> unused;
  ReadValuesInto(checkPath, checkOnly, unused, nullptr);
  energySet.insert(checkEnergies.begin(), checkEnergies.end());
  const std::vector<double> energies(energySet.begin(), energySet.end());
  const std::vector<double> distances(distanceSet.begin(), distanceSet.end());
  const std::vector<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());

  // smoothed[e][a]
  std::vector<std::vector<SmoothCurve>> smoothed(energies.size());
  for (std::size_t e = 0; e < energies.size(); ++e) {
    for (double angle : angles) {
      smoothed[e].push_back(CurveAt(curves, energies[e], angle, distances));
    }
  }

  // Leave-one-out: a check energy left out, interpolated from its
  // neighbours (ln R linear in ln E) and compared with its smoothed values
  // (the interpolation alone, values of sigma <= 2 %) and with its raw check
  // values of sigma <= 3 %;
  // a ring left out, interpolated from the rings beside it (ln(x R) linear
  // in x). Leaving a node out doubles the spacing, and the error of linear
  // interpolation grows as the square of the spacing, so the table's own
  // error between nodes is about a quarter of these.
  std::vector<double> energyVsSmooth;
  std::vector<double> energyVsRaw;
  std::map<double, std::vector<double>> energyVsRawBy;
  for (std::size_t e = 1; e + 1 < energies.size(); ++e) {
    if (checkEnergies.count(energies[e]) == 0) {
      continue;
    }
    const double t = (std::log(energies[e]) - std::log(energies[e - 1])) /
                     (std::log(energies[e + 1]) - std::log(energies[e - 1]));
    for (std::size_t a = 0; a < angles.size(); ++a) {
      const auto raw = checkOnly.find({energies[e], angles[a]});
      for (std::size_t d = 0; d < distances.size(); ++d) {
        if (!smoothed[e - 1][a].Measured(d) || !smoothed[e + 1][a].Measured(d) ||
            !smoothed[e][a].Measured(d)) {
          continue;
        }
        const double lnR = (1 - t) * smoothed[e - 1][a].lnR[d] + t * smoothed[e + 1][a].lnR[d];
        energyVsSmooth.push_back(std::abs(std::exp(lnR - smoothed[e][a].lnR[d]) - 1.0));
        if (raw != checkOnly.end()) {
          const auto v = raw->second.find(distances[d]);
          if (v != raw->second.end() && v->second.sigma <= 0.03) {
            const double dev = std::abs(std::exp(lnR - v->second.lnR) - 1.0);
            energyVsRaw.push_back(dev);
            energyVsRawBy[energies[e]].push_back(dev);
          }
        }
      }
    }
  }
  std::map<std::string, std::vector<double>> distanceBands;
  std::vector<double> distanceAll;
  for (std::size_t e = 0; e < energies.size(); ++e) {
    for (std::size_t a = 0; a < angles.size(); ++a) {
      const SmoothCurve& c = smoothed[e][a];
      for (std::size_t d = 1; d + 1 < distances.size(); ++d) {
        if (!c.Measured(d - 1) || !c.Measured(d) || !c.Measured(d + 1)) {
          continue;
        }
        const double x0 = distances[d - 1], x1 = distances[d], x2 = distances[d + 1];
        const double t = (x1 - x0) / (x2 - x0);
        const double lnXR =
            (1 - t) * (c.lnR[d - 1] + std::log(x0)) + t * (c.lnR[d + 1] + std::log(x2));
        const double dev = std::abs(std::exp(lnXR - std::log(x1) - c.lnR[d]) - 1.0);
        distanceAll.push_back(dev);
        distanceBands[x1 < 100 ? "a" : x1 < 1000 ? "b" : "c"].push_back(dev);
      }
    }
  }
  std::vector<double> sorted = energyVsSmooth;
  const double energyError = Quantile(sorted, 0.95) / 4.0;
  sorted = distanceAll;
  const double distanceError = Quantile(sorted, 0.95) / 4.0;

  std::string text = "# " + title + "\n";
  char line[160];
  std::snprintf(line, sizeof line, "interpolation_rel_error\t%.4f\t%.4f\n", energyError,
                distanceError);
  text += line;
  text += "energy_MeV\tangle_deg\tdistance_m\tresponse\trel_uncertainty\n";
  for (std::size_t e = 0; e < energies.size(); ++e) {
    for (std::size_t a = 0; a < angles.size(); ++a) {
      for (std::size_t d = 0; d < distances.size(); ++d) {
        std::snprintf(line, sizeof line, "%g\t%g\t%g\t%.6e\t%.4f\n", energies[e], angles[a],
                      distances[d], std::exp(smoothed[e][a].lnR[d]), smoothed[e][a].u[d]);
        text += line;
      }
    }
  }

  std::string report =
      "Interpolation of the response table, node left out (the table's own spacing is half "
      "of it, its error about a quarter of these):\n\n"
      "| left out | values | within 1 % | within 2 % | within 5 % | median | 95th percentile |\n"
      "|---|---|---|---|---|---|---|\n";
  report += Row("check energy, against the smoothed node", energyVsSmooth);
  report += Row("check energy, against its check Monte Carlo (sigma <= 3 %)", energyVsRaw);
  for (auto& [energy, devs] : energyVsRawBy) {
    char what[80];
    std::snprintf(what, sizeof what, "  %g MeV, against its check Monte Carlo", energy);
    report += Row(what, devs);
  }
  report += Row("ring at 15-70 m", distanceBands["a"]);
  report += Row("ring at 100-850 m", distanceBands["b"]);
  report += Row("ring at 1000-2500 m", distanceBands["c"]);
  std::snprintf(line, sizeof line,
                "\nWritten into the table as its interpolation errors: %.2f %% between energy "
                "nodes, %.2f %% between rings.\n",
                100 * energyError, 100 * distanceError);
  report += line;
  return {text, report};
}

std::string SetTableTitle(const std::string& description, const std::string& unit) {
  return "exact response table: " + description + "; R(" + unit +
         "/photon) at 0.0012 g/cm3 as computed, smoothed within its statistics";
}

std::string SetTableTitleFromFile(const std::string& lowEnergyPath) {
  std::ifstream in(lowEnergyPath);
  std::string line;
  if (!in || !std::getline(in, line)) {
    throw std::runtime_error("cannot read the title line of " + lowEnergyPath);
  }
  const std::size_t from = line.find("MeV  ");
  const std::size_t to = line.find(": angle(deg)");
  const std::size_t unitFrom = line.find("R(");
  const std::size_t unitTo = line.find("/photon)");
  if (from == std::string::npos || to == std::string::npos || to < from ||
      unitFrom == std::string::npos || unitTo == std::string::npos || unitTo < unitFrom) {
    throw std::runtime_error(lowEnergyPath + ": the title line names no set description and unit");
  }
  return SetTableTitle(line.substr(from + 5, to - from - 5),
                       line.substr(unitFrom + 2, unitTo - unitFrom - 2));
}

TableSources TableSourcesIn(const std::string& dir) {
  std::error_code error;
  if (std::filesystem::is_regular_file(dir + kTableValuesFileName, error) &&
      std::filesystem::is_regular_file(dir + kTableCheckFileName, error)) {
    return {dir + kTableValuesFileName, dir + kTableCheckFileName};
  }
  return {dir + "lbrf-values.tsv", dir + "lbrf-check.tsv"};
}

void WriteSetTable(const std::string& setDir, const std::string& outDir) {
  const TableSources sources = TableSourcesIn(setDir + "/");
  const SetTable table =
      BuildSetTable(sources.values, sources.check, SetTableTitleFromFile(setDir + "/LOWGAM.DAT"));
  WriteFileAtomically(outDir + "/lbrf-table.tsv", table.text);
  WriteFileAtomically(outDir + "/lbrf-table.md", table.report);
  std::fprintf(stderr, "%s", table.report.c_str());
}

void WriteSetTable(const std::string& dir, const std::string& description,
                   const std::string& unit) {
  try {
    const TableSources sources = TableSourcesIn(dir);
    const SetTable table =
        BuildSetTable(sources.values, sources.check, SetTableTitle(description, unit));
    WriteFileAtomically(dir + "lbrf-table.tsv", table.text);
    WriteFileAtomically(dir + "lbrf-table.md", table.report);
    std::fprintf(stderr, "%s", table.report.c_str());
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr,
                 "doril_lbrf: No response table written: %s (an lbrf-table.tsv in %s is from an "
                 "earlier run)\n",
                 error.what(), dir.c_str());
    // The note names the folder's files by their own names, so that runs into
    // different folders write the same note.
    std::string reason = error.what();
    for (std::size_t at = 0; !dir.empty() && (at = reason.find(dir, at)) != std::string::npos;) {
      reason.erase(at, dir.size());
    }
    WriteFileAtomically(dir + "lbrf-table.md",
                        "No response table written: " + reason +
                            " (an lbrf-table.tsv in this folder is from an earlier run)\n");
  }
}

}  // namespace doril::lbrf
