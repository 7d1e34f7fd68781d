/*
 * Builds the terms of the joint fit and evaluates their residuals and gradients. MakeJointTerms
 * turns the computed points into fixed targets in ln R: single values, cone averages for the open
 * silo, and the angles where the two sets must meet. JointResiduals then compares any trial
 * coefficients with those targets, and RobustFactors rates the value terms between passes. Layout,
 * Pack and Unpack fix where each coefficient sits in the parameter vector, and the gradients use
 * the same positions.
 */
#include "tools/lbrf/fit/joint_fit_terms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "model/constants.h"

namespace doril::lbrf {

namespace {

// The value terms: every point in range and sigma, with its weight.
std::vector<ValueTerm> ValueTerms(const std::vector<FitPoint>& points,
                                  const JointFitOptions& options) {
  std::vector<ValueTerm> terms;
  for (const FitPoint& p : points) {
    // The test on the response also drops zeros and NaN, whose logarithm could not serve as a
    // target.
    if (p.distanceM < options.lo || p.distanceM > options.hi || !(p.response > 0.0) ||
        p.relativeSigma > options.maxSigma) {
      continue;
    }
    const bool full = p.distanceM >= options.fullFrom && p.distanceM <= options.fullTo;
    const bool band = p.distanceM >= options.bandFrom && p.distanceM <= options.bandTo &&
                      p.energy <= options.bandMaxEnergy;
    // The floor keeps a tiny sigma from dominating the fit. With sigma 0.03 and floor 0.04 the
    // divisor is 0.0025 and scale is 0.05; at 100 m with the other factors 1, w is 400 and its
    // root 20.
    const double w = (full ? 1.0 : options.outsideWeight) * (band ? options.bandWeight : 1.0) *
                     std::pow(p.distanceM / 100.0, options.distancePower) /
                     (p.relativeSigma * p.relativeSigma + options.floor * options.floor);
    const double target = std::log(p.response);
    const double scale =
        std::sqrt(p.relativeSigma * p.relativeSigma + options.floor * options.floor);
    // The two tests overlap at exactly kHighSetFrom, so a point there adds a term for each set.
    if (p.energy >= kHighSetFrom) {
      terms.push_back({true, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w), scale});
    }
    if (p.energy <= kHighSetFrom) {
      terms.push_back({false, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w), scale});
    }
  }
  return terms;
}

// The angles of the continuity terms: the low set's and every
// continuityStep degrees from 0 to 180.
std::vector<double> ContinuityAngles(const CoefficientSets& start, const JointFitOptions& options) {
  std::set<double> continuityAngles(start.low.anglesDeg.begin(), start.low.anglesDeg.end());
  // Rounded to whole steps so that both 0 and 180 are hit: a continuityStep of 50 gives 4 steps of
  // 45 degrees.
  const int steps = static_cast<int>(std::lround(180.0 / options.continuityStep));
  for (int k = 0; k <= steps; ++k) {
    continuityAngles.insert(180.0 * k / steps);
  }
  return {continuityAngles.begin(), continuityAngles.end()};
}

// The open-silo terms, from the computed responses at the low set's angles
// where every one of them was computed.
std::vector<SiloTerm> SiloTerms(const std::vector<FitPoint>& points, const CoefficientSets& start,
                                const JointFitOptions& options,
                                const std::vector<std::pair<double, double>>& coneShares) {
  std::vector<SiloTerm> siloTerms;
  std::map<std::tuple<double, double, double>, double> computed;
  std::set<double> energies;
  for (const FitPoint& p : points) {
    // The distance range and maxSigma of the value terms do not apply here; a point they leave out
    // can still build a silo target.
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
        // The lookup needs exactly equal doubles, so a silo distance counts only if it was
        // computed as such. One absent angle drops the whole term.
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
        // Interpolates ln R linearly in angle: responses of 16 and 1 at u = 0.25 give 16^0.75 = 8.
        const double u = (phi - angles[j]) / (angles[j2] - angles[j]);
        dose += share * std::exp(lnR[j] + u * (lnR[j2] - lnR[j]));
      }
      // Energies within one part in a million of a low-set node count as that node. The root is
      // taken because residuals are squared later: a siloNodeWeight of 4 doubles the residual and
      // quadruples its cost.
      const bool node = std::any_of(start.low.energies.begin(), start.low.energies.end(),
                                    [&](double g) { return std::abs(g / e - 1.0) < 1e-6; });
      siloTerms.push_back({e, x, std::log(dose),
                           (node ? std::sqrt(options.siloNodeWeight) : 1.0) / options.siloSigma});
    }
  }
  return siloTerms;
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
      // The min keeps an angle at the very top, which would index one past the end, in the last
      // cell.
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

// Gives each energy the offset of its block, three parameters per angle, the low set first. With 2
// low energies and 10 angles the low blocks start at 0 and 30 and the high set at 60.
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
        // Scaled for the solver; Unpack divides by the same factor, so the two must change
        // together.
        q[2] = f.c * kCScale;
      }
    }
  }
}

// Overwrites just the coefficients, so sets must already have the energies and angles the layout
// was made from.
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

JointTerms MakeJointTerms(const std::vector<FitPoint>& points, const CoefficientSets& start,
                          const JointFitOptions& options) {
  JointTerms terms;
  terms.values = ValueTerms(points, options);
  terms.continuityAngles = ContinuityAngles(start, options);
  // With siloSigma at 0 or below both lists stay empty and SiloResiduals adds nothing.
  if (options.siloSigma > 0.0) {
    terms.coneShares = ConeAngleShares(options.siloHalfAngle, 0.25);
    terms.silo = SiloTerms(points, start, options, terms.coneShares);
  }
  return terms;
}

namespace {

// The value terms, each with its robust factor.
void ValueResiduals(const CoefficientSets& sets, const Layout& layout, const JointTerms& terms,
                    const std::vector<double>& robust, std::vector<Residual>& out) {
  for (const ValueTerm& term : terms.values) {
    const Linearized l =
        Linearize(term.high ? sets.high : sets.low, term.high ? layout.high : layout.low,
                  term.energy, term.angle, term.x);
    Residual r;
    // The term's position in terms.values selects its factor, so term must stay a reference into
    // that vector and robust must keep its order and length.
    const double sw = term.sqrtWeight * robust[&term - terms.values.data()];
    r.value = sw * (l.lnR - term.target);
    for (int k = 0; k < l.count; ++k) {
      r.index[r.count] = l.index[k];
      r.gradient[r.count++] = sw * l.gradient[k];
    }
    out.push_back(r);
  }
}

// The open-silo terms: ln of the cone average of the low set's response.
void SiloResiduals(const CoefficientSets& sets, const Layout& layout, const JointTerms& terms,
                   std::vector<Residual>& out) {
  for (const SiloTerm& term : terms.silo) {
    const double w = term.sqrtWeight;
    std::map<int, double> gradient;
    double dose = 0.0;
    for (const auto& [phi, share] : terms.coneShares) {
      const Linearized l = Linearize(sets.low, layout.low, term.energy, phi, term.x);
      const double r = share * std::exp(l.lnR);
      dose += r;
      for (int k = 0; k < l.count; ++k) {
        // Neighbouring cone angles share coefficients, so their contributions are summed by index.
        // Dividing by the dose below gives the gradient of its logarithm: parts 3 and 1 with
        // gradients 0.2 and 0.6 give 1.2 / 4 = 0.3.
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
}

// Continuity at 15 MeV: the low set's node against the high set there.
void ContinuityResiduals(const CoefficientSets& sets, const Layout& layout, const JointTerms& terms,
                         const JointFitOptions& options, std::vector<Residual>& out) {
  for (double angle : terms.continuityAngles) {
    // Exact comparison works because the grid angles were copied unchanged into continuityAngles.
    const bool onGrid = std::count(sets.low.anglesDeg.begin(), sets.low.anglesDeg.end(), angle) > 0;
    const double w = 1.0 / (onGrid ? options.continuitySigma : options.continuityOtherSigma);
    for (double x : options.continuityDistances) {
      const Linearized below = Linearize(sets.low, layout.low, kHighSetFrom, angle, x);
      const Linearized above = Linearize(sets.high, layout.high, kHighSetFrom, angle, x);
      Residual r;
      // Neither side is a fixed target: the opposite gradient signs let the fit move both sets
      // towards each other.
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
}

}  // namespace

void JointResiduals(const CoefficientSets& sets, const Layout& layout, const JointTerms& terms,
                    const std::vector<double>& robust, const JointFitOptions& options,
                    std::vector<Residual>& out) {
  // Rebuilds the list on each call. The robust factors reach the value terms alone; silo and
  // continuity terms keep their full weight.
  out.clear();
  ValueResiduals(sets, layout, terms, robust, out);
  SiloResiduals(sets, layout, terms, out);
  ContinuityResiduals(sets, layout, terms, options, out);
}

void RobustFactors(const CoefficientSets& sets, const std::vector<ValueTerm>& values,
                   const JointFitOptions& options, std::vector<double>& robust) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const ValueTerm& term = values[k];
    const double lnR =
        std::log(EvaluateSet(term.high ? sets.high : sets.low, term.energy, term.angle, term.x));
    // Measured in units of the point's own scale, without the distance and band weights. A
    // deviation of 0.1 with scale 0.05 and robustScale 2 gives r = 1 and a factor of 0.707, which
    // halves the squared residual. A result that is not finite switches the term off for the next
    // pass.
    const double r = (lnR - term.target) / (term.scale * options.robustScale);
    robust[k] = std::isfinite(r) ? 1.0 / std::sqrt(1.0 + r * r) : 0.0;
  }
}

}  // namespace doril::lbrf
