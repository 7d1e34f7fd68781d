#include "tools/lbrf/fit/joint_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "model/constants.h"
#include "skyshine/lbrf_evaluation.h"

namespace doril::lbrf {

namespace {

constexpr double kCScale = 1000.0;  // c is solved for as c * 1000 (balanced normal matrix)
constexpr double kHighThreshold = 15.0;

// Interval index over an ascending grid and its partner, as the program
// locates them: the last node pairs with the one before it.
void Locate(const std::vector<double>& grid, double value, int& i, int& i2) {
  const int n = static_cast<int>(grid.size());
  if (value <= grid[0]) {
    i = 0;
  } else if (value >= grid[n - 1]) {
    i = n - 1;
  } else {
    i = static_cast<int>(std::upper_bound(grid.begin(), grid.end(), value) - grid.begin()) - 1;
  }
  i2 = i == n - 1 ? n - 2 : i + 1;
}

double Form(const FormCoefficients& f, double x) {
  return std::pow(x, f.b) * std::exp(f.a - f.c * x);
}

// ln R of one set at one point and its gradient with respect to that set's
// parameters: a, b, c * 1000 of node (i, j) at blocks[i] + 3 j + q (one
// block of parameters per energy).
struct Linearized {
  double lnR = 0.0;
  int count = 0;
  int index[12];
  double gradient[12];
};

Linearized Linearize(const CoefficientSet& set, const std::vector<int>& blocks, double energy,
                     double angleDeg, double x) {
  int i, i2, j, j2;
  Locate(set.energies, energy, i, i2);
  Locate(set.anglesDeg, angleDeg, j, j2);
  const double t = (energy - set.energies[i]) / (set.energies[i2] - set.energies[i]);
  const double u = (angleDeg - set.anglesDeg[j]) / (set.anglesDeg[j2] - set.anglesDeg[j]);
  const double f11 = Form(set.coefficients[i][j], x), f21 = Form(set.coefficients[i2][j], x);
  const double f12 = Form(set.coefficients[i][j2], x), f22 = Form(set.coefficients[i2][j2], x);
  const double v1 = f11 + t * (f21 - f11), v2 = f12 + t * (f22 - f12);
  Linearized out;
  if (!(v1 > 0.0) || !(v2 > 0.0) || !std::isfinite(v1) || !std::isfinite(v2)) {
    out.lnR = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  const double lnV1 = std::log(v1);
  out.lnR = std::log(kFitKappa * energy) + lnV1 + u * (std::log(v2) - lnV1);
  auto add = [&](int ie, int ia, double dLdF, double f) {
    if (dLdF == 0.0 || blocks.empty()) {
      return;
    }
    const int base = blocks[ie] + 3 * ia;
    const double g[3] = {f, f * std::log(x), -f * x / kCScale};
    for (int q = 0; q < 3; ++q) {
      out.index[out.count] = base + q;
      out.gradient[out.count] = dLdF * g[q];
      ++out.count;
    }
  };
  add(i, j, (1.0 - u) * (1.0 - t) / v1, f11);
  add(i2, j, (1.0 - u) * t / v1, f21);
  add(i, j2, u * (1.0 - t) / v2, f12);
  add(i2, j2, u * t / v2, f22);
  return out;
}

// Parameter blocks, one per energy of either set, the low set's in order of
// energy and then the high set's: the interpolations couple only
// neighbouring energies, an open-silo term all angles of two neighbouring
// energies, and the 15 MeV joint the low set's last energy with the high
// set's first two, so the normal matrix stays banded.
struct Layout {
  std::vector<int> low, high;  // first parameter of each energy's block
  int count = 0;
};

Layout MakeLayout(const CoefficientSets& sets) {
  Layout layout;
  for (int s = 0; s < 2; ++s) {
    const CoefficientSet& set = s == 0 ? sets.low : sets.high;
    for (std::size_t i = 0; i < set.energies.size(); ++i) {
      (s == 0 ? layout.low : layout.high).push_back(layout.count);
      layout.count += 3 * static_cast<int>(set.anglesDeg.size());
    }
  }
  return layout;
}

void Pack(const CoefficientSets& sets, const Layout& layout, std::vector<double>& p) {
  p.assign(layout.count, 0.0);
  for (int s = 0; s < 2; ++s) {
    const CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<int>& blocks = s == 0 ? layout.low : layout.high;
    for (std::size_t i = 0; i < set.energies.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        const FormCoefficients& f = set.coefficients[i][j];
        double* q = &p[blocks[i] + 3 * j];
        q[0] = f.a;
        q[1] = f.b;
        q[2] = f.c * kCScale;
      }
    }
  }
}

void Unpack(const std::vector<double>& p, const Layout& layout, CoefficientSets& sets) {
  for (int s = 0; s < 2; ++s) {
    CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<int>& blocks = s == 0 ? layout.low : layout.high;
    for (std::size_t i = 0; i < set.energies.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        const double* q = &p[blocks[i] + 3 * j];
        set.coefficients[i][j] = {q[0], q[1], q[2] / kCScale};
      }
    }
  }
}

// One residual: sqrt(weight) (sum of signed ln R terms - target). An
// open-silo term depends on many more parameters: those are in wide.
struct Residual {
  double value = 0.0;
  int count = 0;
  int index[24] = {};
  double gradient[24] = {};
  std::vector<std::pair<int, double>> wide;
};

// Solves A x = b for a symmetric positive definite A (n x n, row-major,
// lower triangle used) whose row i has no entries left of first[i], by a
// Cholesky factorisation within that envelope (which it does not leave).
// Returns false when A is not positive definite.
bool SolveCholesky(std::vector<double> a, std::vector<double>& b, const std::vector<int>& first) {
  const int n = static_cast<int>(b.size());
  for (int i = 0; i < n; ++i) {
    double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int j = first[i]; j <= i; ++j) {
      const double* rj = &a[static_cast<std::size_t>(j) * n];
      double s = ri[j];
      for (int k = std::max(first[i], first[j]); k < j; ++k) {
        s -= ri[k] * rj[k];
      }
      if (j < i) {
        ri[j] = s / rj[j];
      } else {
        if (!(s > 0.0)) {
          return false;
        }
        ri[i] = std::sqrt(s);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    double s = b[i];
    for (int k = first[i]; k < i; ++k) {
      s -= ri[k] * b[k];
    }
    b[i] = s / ri[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    b[i] /= a[static_cast<std::size_t>(i) * n + i];
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int k = first[i]; k < i; ++k) {
      b[k] -= ri[k] * b[i];
    }
  }
  return true;
}

}  // namespace

std::vector<std::pair<double, double>> ConeAngleShares(double halfAngleDeg, double cellDeg) {
  constexpr int kPolar = 400, kAzimuth = 800;
  const int cells = static_cast<int>(std::lround(180.0 / cellDeg));
  std::vector<double> share(cells, 0.0);
  const double thetaMax = halfAngleDeg * kPi / 180.0;
  double total = 0.0;
  for (int a = 0; a < kPolar; ++a) {
    const double theta = (a + 0.5) * thetaMax / kPolar;
    for (int b = 0; b < kAzimuth; ++b) {
      const double psi = (b + 0.5) * kPi / kAzimuth;
      const double phi = std::acos(std::sin(theta) * std::cos(psi)) * 180.0 / kPi;
      share[std::min(cells - 1, static_cast<int>(phi / cellDeg))] += std::sin(theta);
      total += std::sin(theta);
    }
  }
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < cells; ++k) {
    if (share[k] > 0.0) {
      out.push_back({(k + 0.5) * cellDeg, share[k] / total});
    }
  }
  return out;
}

CoefficientSets ProgramGridSets() {
  CoefficientSets sets;
  sets.low.energies.assign(lbrfLowEnergies.begin(), lbrfLowEnergies.end());
  sets.low.anglesDeg.assign(lbrfLowAngles.begin(), lbrfLowAngles.end());
  sets.high.energies.assign(lbrfHighEnergies.begin(), lbrfHighEnergies.end());
  sets.high.anglesDeg.assign(lbrfHighAngles.begin(), lbrfHighAngles.end());
  for (CoefficientSet* set : {&sets.low, &sets.high}) {
    set->coefficients.assign(set->energies.size(),
                             std::vector<FormCoefficients>(set->anglesDeg.size()));
  }
  return sets;
}

double EvaluateSet(const CoefficientSet& set, double energy, double angleDeg, double distanceM) {
  const Linearized l = Linearize(set, {}, energy, angleDeg, distanceM);
  return std::exp(l.lnR);
}

double EvaluateSets(const CoefficientSets& sets, double energy, double angleDeg, double distanceM) {
  return EvaluateSet(energy >= kHighThreshold ? sets.high : sets.low, energy, angleDeg, distanceM);
}

CoefficientSets FitJointly(const std::vector<FitPoint>& points, const CoefficientSets& start,
                           const JointFitOptions& options, JointFitReport& report) {
  report.iterations = 0;
  const Layout layout = MakeLayout(start);
  const int n = layout.count;
  struct Term {
    bool high;
    double energy, angle, x, target, sqrtWeight, scale;  // scale: the combined sigma
  };
  std::vector<Term> terms;
  for (const FitPoint& p : points) {
    if (p.distanceM < options.lo || p.distanceM > options.hi || !(p.response > 0.0) ||
        p.relativeSigma > options.maxSigma) {
      continue;
    }
    const bool full = p.distanceM >= options.fullFrom && p.distanceM <= options.fullTo;
    const bool band = p.distanceM >= options.bandFrom && p.distanceM <= options.bandTo &&
                      p.energy <= options.bandMaxEnergy;
    const double w = (full ? 1.0 : options.outsideWeight) * (band ? options.bandWeight : 1.0) *
                     std::pow(p.distanceM / 100.0, options.distancePower) /
                     (p.relativeSigma * p.relativeSigma + options.floor * options.floor);
    const double target = std::log(p.response);
    const double scale =
        std::sqrt(p.relativeSigma * p.relativeSigma + options.floor * options.floor);
    if (p.energy >= kHighThreshold) {
      terms.push_back({true, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w), scale});
    }
    if (p.energy <= kHighThreshold) {
      terms.push_back({false, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w), scale});
    }
  }
  report.points = static_cast<int>(terms.size());
  std::set<double> continuityAngles(start.low.anglesDeg.begin(), start.low.anglesDeg.end());
  const int steps = static_cast<int>(std::lround(180.0 / options.continuityStep));
  for (int k = 0; k <= steps; ++k) {
    continuityAngles.insert(180.0 * k / steps);
  }

  // Open-silo terms from the computed responses at the low set's angles.
  struct SiloTerm {
    double energy, x, target, sqrtWeight;
  };
  std::vector<SiloTerm> siloTerms;
  std::vector<std::pair<double, double>> coneShares;
  if (options.siloSigma > 0.0) {
    coneShares = ConeAngleShares(options.siloHalfAngle, 0.25);
    std::map<std::tuple<double, double, double>, double> computed;
    std::set<double> energies;
    for (const FitPoint& p : points) {
      if (p.energy >= options.siloMinEnergy && p.energy < 10.0 && p.response > 0.0) {
        computed[{p.energy, p.angleDeg, p.distanceM}] = p.response;
        energies.insert(p.energy);
      }
    }
    const std::vector<double>& angles = start.low.anglesDeg;
    for (double e : energies) {
      for (double x : options.siloDistances) {
        std::vector<double> lnR;
        for (double angle : angles) {
          const auto it = computed.find({e, angle, x});
          if (it == computed.end()) {
            break;
          }
          lnR.push_back(std::log(it->second));
        }
        if (lnR.size() != angles.size()) {
          continue;
        }
        double dose = 0.0;
        for (const auto& [phi, share] : coneShares) {
          int j, j2;
          Locate(angles, phi, j, j2);
          const double u = (phi - angles[j]) / (angles[j2] - angles[j]);
          dose += share * std::exp(lnR[j] + u * (lnR[j2] - lnR[j]));
        }
        const bool node = std::any_of(start.low.energies.begin(), start.low.energies.end(),
                                      [&](double g) { return std::abs(g / e - 1.0) < 1e-6; });
        siloTerms.push_back({e, x, std::log(dose),
                             (node ? std::sqrt(options.siloNodeWeight) : 1.0) / options.siloSigma});
      }
    }
  }
  std::vector<double> robust(terms.size(), 1.0);  // square roots of the robust factors
  auto residuals = [&](const CoefficientSets& sets, std::vector<Residual>& out) {
    out.clear();
    for (const Term& term : terms) {
      const Linearized l =
          Linearize(term.high ? sets.high : sets.low, term.high ? layout.high : layout.low,
                    term.energy, term.angle, term.x);
      Residual r;
      const double sw = term.sqrtWeight * robust[&term - terms.data()];
      r.value = sw * (l.lnR - term.target);
      for (int k = 0; k < l.count; ++k) {
        r.index[r.count] = l.index[k];
        r.gradient[r.count++] = sw * l.gradient[k];
      }
      out.push_back(r);
    }
    for (const SiloTerm& term : siloTerms) {
      const double w = term.sqrtWeight;
      std::map<int, double> gradient;
      double dose = 0.0;
      std::vector<std::pair<double, Linearized>> parts;
      for (const auto& [phi, share] : coneShares) {
        const Linearized l = Linearize(sets.low, layout.low, term.energy, phi, term.x);
        const double r = share * std::exp(l.lnR);
        dose += r;
        for (int k = 0; k < l.count; ++k) {
          gradient[l.index[k]] += r * l.gradient[k];
        }
      }
      Residual r;
      r.value = w * (std::log(dose) - term.target);
      for (const auto& [index, g] : gradient) {
        r.wide.push_back({index, w * g / dose});
      }
      out.push_back(std::move(r));
    }
    // Continuity at 15 MeV: the low set's node against the high set there.
    for (double angle : continuityAngles) {
      const bool onGrid =
          std::count(sets.low.anglesDeg.begin(), sets.low.anglesDeg.end(), angle) > 0;
      const double w = 1.0 / (onGrid ? options.continuitySigma : options.continuityOtherSigma);
      for (double x : options.continuityDistances) {
        const Linearized below = Linearize(sets.low, layout.low, kHighThreshold, angle, x);
        const Linearized above = Linearize(sets.high, layout.high, kHighThreshold, angle, x);
        Residual r;
        r.value = w * (below.lnR - above.lnR);
        for (int k = 0; k < below.count; ++k) {
          r.index[r.count] = below.index[k];
          r.gradient[r.count++] = w * below.gradient[k];
        }
        for (int k = 0; k < above.count; ++k) {
          r.index[r.count] = above.index[k];
          r.gradient[r.count++] = -w * above.gradient[k];
        }
        out.push_back(r);
      }
    }
  };
  auto costOf = [](const std::vector<Residual>& rs) {
    double c = 0.0;
    for (const Residual& r : rs) {
      c += r.value * r.value;
    }
    return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
  };

  CoefficientSets current = start;
  int iteration = 0;
  for (int pass = 0; pass <= options.robustPasses; ++pass) {
    if (pass > 0) {
      // Robust factors from the deviations of the last pass.
      for (std::size_t k = 0; k < terms.size(); ++k) {
        const Term& term = terms[k];
        const double lnR = std::log(
            EvaluateSet(term.high ? current.high : current.low, term.energy, term.angle, term.x));
        const double r = (lnR - term.target) / (term.scale * options.robustScale);
        robust[k] = std::isfinite(r) ? 1.0 / std::sqrt(1.0 + r * r) : 0.0;
      }
    }
    std::vector<double> parameters;
    Pack(current, layout, parameters);
    std::vector<Residual> rs;
    residuals(current, rs);
    // The envelope of the normal matrix: the first parameter each one meets.
    std::vector<int> first(n);
    for (int k = 0; k < n; ++k) {
      first[k] = k;
    }
    for (const Residual& r : rs) {
      int lowest = n;
      for (int a = 0; a < r.count; ++a) {
        lowest = std::min(lowest, r.index[a]);
      }
      for (const auto& [index, g] : r.wide) {
        lowest = std::min(lowest, index);
      }
      for (int a = 0; a < r.count; ++a) {
        first[r.index[a]] = std::min(first[r.index[a]], lowest);
      }
      for (const auto& [index, g] : r.wide) {
        first[index] = std::min(first[index], lowest);
      }
    }
    double cost = costOf(rs);
    if (pass == 0) {
      report.startCost = cost;
    }
    double lambda = 1e-3;
    std::vector<double> normal(static_cast<std::size_t>(n) * n), gradient(n);
    for (iteration = 0; iteration < options.maxIterations; ++iteration) {
      std::fill(normal.begin(), normal.end(), 0.0);
      std::fill(gradient.begin(), gradient.end(), 0.0);
      for (const Residual& r : rs) {
        for (int a = 0; a < r.count; ++a) {
          gradient[r.index[a]] += r.gradient[a] * r.value;
          for (int b = 0; b < r.count; ++b) {
            normal[static_cast<std::size_t>(r.index[a]) * n + r.index[b]] +=
                r.gradient[a] * r.gradient[b];
          }
        }
        for (const auto& [ia, ga] : r.wide) {
          gradient[ia] += ga * r.value;
          for (const auto& [ib, gb] : r.wide) {
            normal[static_cast<std::size_t>(ia) * n + ib] += ga * gb;
          }
        }
      }
      // Damping in proportion to the diagonal, with a floor, so that a
      // coefficient the values hardly constrain cannot take a wild step.
      double meanDiagonal = 0.0;
      for (int k = 0; k < n; ++k) {
        meanDiagonal += normal[static_cast<std::size_t>(k) * n + k] / n;
      }
      bool improved = false;
      bool settled = false;  // the last step gained less than stopGain
      for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
        std::vector<double> damped = normal;
        for (int k = 0; k < n; ++k) {
          double& d = damped[static_cast<std::size_t>(k) * n + k];
          d += lambda * (d + 1e-6 * meanDiagonal) + 1e-300;
        }
        std::vector<double> step(n);
        for (int k = 0; k < n; ++k) {
          step[k] = -gradient[k];
        }
        if (SolveCholesky(damped, step, first)) {
          std::vector<double> trial = parameters;
          for (int k = 0; k < n; ++k) {
            trial[k] += step[k];
          }
          CoefficientSets candidate = current;
          Unpack(trial, layout, candidate);
          std::vector<Residual> trialResiduals;
          residuals(candidate, trialResiduals);
          const double trialCost = costOf(trialResiduals);
          if (trialCost < cost) {
            improved = true;
            const double gain = (cost - trialCost) / cost;
            parameters = trial;
            current = candidate;
            rs = std::move(trialResiduals);
            cost = trialCost;
            lambda = std::max(1e-9, lambda / 3.0);
            settled = gain < options.stopGain;
            break;
          }
        }
        lambda *= 4.0;
      }
      if (!improved) {
        break;
      }
      if (settled) {
        ++iteration;
        break;
      }
    }
    report.iterations += iteration;
    report.cost = cost;
  }
  return current;
}

double ContinuityJump(const CoefficientSets& sets, const std::vector<double>& anglesDeg,
                      const std::vector<double>& distancesM) {
  const double below = 14.9999;
  double worst = 0.0;
  for (double angle : anglesDeg) {
    for (double x : distancesM) {
      const double r0 = EvaluateSets(sets, below, angle, x),
                   r1 = EvaluateSets(sets, 15.0, angle, x);
      worst = std::max(worst, std::abs(r0 / r1 - 1.0));
    }
  }
  return worst;
}

}  // namespace doril::lbrf
