/*
 * Fits the coefficients of both sets together to computed responses, with extra residuals that tie
 * the sets to each other at 15 MeV. FitJointly turns the points into weighted terms, lays the
 * coefficients out as one vector with a block per angle, and repeats damped Gauss-Newton steps. In
 * each step Linearize gives ln R and its gradient, the normal equations are summed from them,
 * SolveCholesky proposes a step, and Unpack turns it back into coefficients for a trial.
 * Evaluation outside the fit goes through the same Linearize, so the fitted and the evaluated rule
 * agree.
 */
#include "tools/lbrf/joint_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "skyshine/lbrf_evaluation.h"

namespace doril::lbrf {

namespace {

constexpr double kCScale = 1000.0;  // c is solved for as c * 1000 (balanced normal matrix)
// At exactly 15 MeV EvaluateSets answers from the high set, while the fit gives such a point to
// both sets.
constexpr double kHighThreshold = 15.0;

// Interval index over an ascending grid and its partner, as the program
// locates them: the last node pairs with the one before it.
void Locate(const std::vector<double>& grid, double value, int& i, int& i2) {
  // Two nodes or more are required: with one, i2 would be -1 and the callers would index outside
  // the grid.
  const int n = static_cast<int>(grid.size());
  if (value <= grid[0]) {
    i = 0;
  } else if (value >= grid[n - 1]) {
    i = n - 1;
  } else {
    // A value on an inner node gets that node as i, so its interpolation fraction is 0 and the
    // partner drops out.
    i = static_cast<int>(std::upper_bound(grid.begin(), grid.end(), value) - grid.begin()) - 1;
  }
  // At the upper end the pair runs backwards, and the callers' fractions keep working because
  // numerator and denominator are both taken from node i.
  i2 = i == n - 1 ? n - 2 : i + 1;
}

double Form(const FormCoefficients& f, double x) {
  return std::pow(x, f.b) * std::exp(f.a - f.c * x);
}

// ln R of one set at one point and its gradient with respect to that set's
// parameters: a, b, c * 1000 of node (i, j) at blocks[j] + 3 i + q (one
// block of parameters per angle).
struct Linearized {
  double lnR = 0.0;
  int count = 0;
  // Four nodes with three parameters each; the entries from count onwards are not set.
  int index[12];
  double gradient[12];
};

// Mixes the form F over energy at the two angles, then ln F over the angle. The derivative of ln R
// is built by the chain rule: the share of a node in ln R per unit of its F, times the derivative
// of F by its a, b and scaled c.
Linearized Linearize(const CoefficientSet& set, const std::vector<int>& blocks, double energy,
                     double angleDeg, double x) {
  int i, i2, j, j2;
  Locate(set.energies, energy, i, i2);
  Locate(set.anglesDeg, angleDeg, j, j2);
  // Outside the grid t and u fall below 0, which extrapolates from the two end nodes instead of
  // clamping.
  const double t = (energy - set.energies[i]) / (set.energies[i2] - set.energies[i]);
  const double u = (angleDeg - set.anglesDeg[j]) / (set.anglesDeg[j2] - set.anglesDeg[j]);
  const double f11 = Form(set.coefficients[i][j], x), f21 = Form(set.coefficients[i2][j], x);
  const double f12 = Form(set.coefficients[i][j2], x), f22 = Form(set.coefficients[i2][j2], x);
  // With F of 2 and 4 at the two energies and t = 0.25, the mix is 2 + 0.25 * 2 = 2.5.
  const double v1 = f11 + t * (f21 - f11), v2 = f12 + t * (f22 - f12);
  Linearized out;
  // Extrapolating in energy can give a mix of zero or less. The NaN then makes the cost infinite
  // in FitJointly, and a trial step that led here is refused.
  if (!(v1 > 0.0) || !(v2 > 0.0) || !std::isfinite(v1) || !std::isfinite(v2)) {
    out.lnR = std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  const double lnV1 = std::log(v1);
  out.lnR = std::log(kFitKappa * energy) + lnV1 + u * (std::log(v2) - lnV1);
  // Nodes with no share are skipped, so a point on a grid energy or angle does not couple to the
  // neighbour; an empty blocks vector means that just the value is wanted.
  auto add = [&](int ie, int ia, double dLdF, double f) {
    if (dLdF == 0.0 || blocks.empty())
      return;
    const int base = blocks[ia] + 3 * ie;
    // F = x^b exp(a - c x), so the derivatives are F by a, F ln x by b and -F x by c; the last is
    // divided by kCScale because the parameter is c * 1000.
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

// Parameter blocks, one per angle of either set, in order of the angle: the
// interpolations couple only neighbouring angles (and, at 15 MeV, the low
// set's angles with the high set's about them), so the normal matrix stays
// close to banded.
struct Layout {
  // Indexed by the angle's position in its own set, not by its place in the merged order. The
  // parameters of node (i, j) start at this value plus 3 i.
  std::vector<int> low, high;  // first parameter of each angle's block
  int count = 0;
};

Layout MakeLayout(const CoefficientSets& sets) {
  struct Block {
    double angle;
    int set, j;
  };
  std::vector<Block> blocks;
  for (std::size_t j = 0; j < sets.low.anglesDeg.size(); ++j)
    blocks.push_back({sets.low.anglesDeg[j], 0, static_cast<int>(j)});
  for (std::size_t j = 0; j < sets.high.anglesDeg.size(); ++j)
    blocks.push_back({sets.high.anglesDeg[j], 1, static_cast<int>(j)});
  // Merging the two sets by angle puts blocks that share residuals near each other, which keeps
  // the envelope narrow. Where both sets have the same angle the low set's block comes first, as
  // it was pushed first and the sort is stable.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const Block& a, const Block& b) { return a.angle < b.angle; });
  Layout layout;
  layout.low.resize(sets.low.anglesDeg.size());
  layout.high.resize(sets.high.anglesDeg.size());
  for (const Block& b : blocks) {
    const CoefficientSet& set = b.set == 0 ? sets.low : sets.high;
    (b.set == 0 ? layout.low : layout.high)[b.j] = layout.count;
    // A block holds three parameters for each energy of its set: with 4 energies it takes 12, and
    // the next block starts 12 further on.
    layout.count += 3 * static_cast<int>(set.energies.size());
  }
  return layout;
}

// Pack and Unpack must use the same node offset as Linearize, or the gradients would be applied to
// the wrong coefficients.
void Pack(const CoefficientSets& sets, const Layout& layout, std::vector<double>& p) {
  p.assign(layout.count, 0.0);
  for (int s = 0; s < 2; ++s) {
    const CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<int>& blocks = s == 0 ? layout.low : layout.high;
    for (std::size_t i = 0; i < set.energies.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        const FormCoefficients& f = set.coefficients[i][j];
        double* q = &p[blocks[j] + 3 * i];
        q[0] = f.a;
        q[1] = f.b;
        q[2] = f.c * kCScale;
      }
    }
  }
}

// Overwrites coefficients and leaves the grids alone, so sets must already have the sizes the
// layout was made from; FitJointly passes a copy of the current state.
void Unpack(const std::vector<double>& p, const Layout& layout, CoefficientSets& sets) {
  for (int s = 0; s < 2; ++s) {
    CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<int>& blocks = s == 0 ? layout.low : layout.high;
    for (std::size_t i = 0; i < set.energies.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        const double* q = &p[blocks[j] + 3 * i];
        set.coefficients[i][j] = {q[0], q[1], q[2] / kCScale};
      }
    }
  }
}

// One residual: sqrt(weight) (sum of signed ln R terms - target).
struct Residual {
  double value = 0.0;
  int count = 0;
  // Sized for a continuity residual, which joins two linearizations of up to 12 entries each.
  int index[24];
  double gradient[24];
};

// Solves A x = b for a symmetric positive definite A (n x n, row-major,
// lower triangle used) whose row i has no entries left of first[i], by a
// Cholesky factorisation within that envelope (which it does not leave).
// Returns false when A is not positive definite.
bool SolveCholesky(std::vector<double> a, std::vector<double>& b, const std::vector<int>& first) {
  // For A = {4, 2; 2, 5} and b = {8, 8} the factor is {2; 1, 2}, the forward pass gives {4, 2} and
  // the backward pass the solution {1.5, 1}. The matrix is a copy that the factor overwrites,
  // while b is replaced by the solution.
  const int n = static_cast<int>(b.size());
  for (int i = 0; i < n; ++i) {
    double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int j = first[i]; j <= i; ++j) {
      const double* rj = &a[static_cast<std::size_t>(j) * n];
      double s = ri[j];
      // Left of the larger of the two starts one of the rows is zero, so those products can be
      // skipped.
      for (int k = std::max(first[i], first[j]); k < j; ++k)
        s -= ri[k] * rj[k];
      if (j < i) {
        ri[j] = s / rj[j];
      } else {
        // The negated test also catches a NaN. It comes before b is changed, so a failed call
        // leaves the right-hand side intact.
        if (!(s > 0.0))
          return false;
        ri[i] = std::sqrt(s);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    double s = b[i];
    for (int k = first[i]; k < i; ++k)
      s -= ri[k] * b[k];
    b[i] = s / ri[i];
  }
  // The transposed factor is applied by rows: once b[i] is final, its share is taken from the
  // earlier unknowns. This stays within row i's envelope.
  for (int i = n - 1; i >= 0; --i) {
    b[i] /= a[static_cast<std::size_t>(i) * n + i];
    const double* ri = &a[static_cast<std::size_t>(i) * n];
    for (int k = first[i]; k < i; ++k)
      b[k] -= ri[k] * b[i];
  }
  return true;
}

}  // namespace

// With the coefficients at 0 the form is 1 at any positive distance, so ln R starts out finite as
// ln(kappa E).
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

// The empty block list turns the gradient off. A NaN from Linearize passes through exp to the
// caller.
double EvaluateSet(const CoefficientSet& set, double energy, double angleDeg, double distanceM) {
  const Linearized l = Linearize(set, {}, energy, angleDeg, distanceM);
  return std::exp(l.lnR);
}

double EvaluateSets(const CoefficientSets& sets, double energy, double angleDeg, double distanceM) {
  return EvaluateSet(energy >= kHighThreshold ? sets.high : sets.low, energy, angleDeg, distanceM);
}

// Returns the state with the lowest cost reached, since a trial replaces the current one just when
// it lowers the cost; if none does, that is start itself.
CoefficientSets FitJointly(const std::vector<FitPoint>& points, const CoefficientSets& start,
                           const JointFitOptions& options, JointFitReport& report) {
  const Layout layout = MakeLayout(start);
  const int n = layout.count;
  struct Term {
    bool high;
    double energy, angle, x, target, sqrtWeight;
  };
  std::vector<Term> terms;
  for (const FitPoint& p : points) {
    if (p.distanceM < options.lo || p.distanceM > options.hi || !(p.response > 0.0) ||
        p.relativeSigma > options.maxSigma) {
      continue;
    }
    const bool full = p.distanceM >= options.fullFrom && p.distanceM <= options.fullTo;
    // With floor 0.03 and a sigma of 0.04 the weight is 1 / 0.0025 = 400, so the residual is 20
    // times the deviation in ln R. Outside the full range an outsideWeight of 0.1 makes that 40.
    const double w = (full ? 1.0 : options.outsideWeight) /
                     (p.relativeSigma * p.relativeSigma + options.floor * options.floor);
    const double target = std::log(p.response);
    // The two tests overlap at 15 MeV on purpose of the joint: such a point constrains the low
    // set's end as well as the high set.
    if (p.energy >= kHighThreshold)
      terms.push_back({true, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w)});
    if (p.energy <= kHighThreshold)
      terms.push_back({false, p.energy, p.angleDeg, p.distanceM, target, std::sqrt(w)});
  }
  report.points = static_cast<int>(terms.size());
  std::set<double> continuityAngles(start.low.anglesDeg.begin(), start.low.anglesDeg.end());
  // The steps run from 0 to 180 degrees. Multiples of 2.5 are exact in binary, so one that is also
  // a grid angle merges with it in the set instead of counting twice.
  for (int k = 0; k <= 72; ++k)
    continuityAngles.insert(2.5 * k);

  auto residuals = [&](const CoefficientSets& sets, std::vector<Residual>& out) {
    out.clear();
    for (const Term& term : terms) {
      const Linearized l =
          Linearize(term.high ? sets.high : sets.low, term.high ? layout.high : layout.low,
                    term.energy, term.angle, term.x);
      Residual r;
      // Weighting value and gradient by the same root makes the squared sum the weighted cost and
      // its derivatives consistent.
      r.value = term.sqrtWeight * (l.lnR - term.target);
      for (int k = 0; k < l.count; ++k) {
        r.index[r.count] = l.index[k];
        r.gradient[r.count++] = term.sqrtWeight * l.gradient[k];
      }
      out.push_back(r);
    }
    // Continuity at 15 MeV: the low set's node against the high set there.
    for (double angle : continuityAngles) {
      // Exact comparison works here because the grid angles were inserted from the same values.
      const bool onGrid =
          std::count(sets.low.anglesDeg.begin(), sets.low.anglesDeg.end(), angle) > 0;
      // A residual carries the inverse sigma, not its square: with a sigma of 0.001, a gap of
      // 0.002 in ln R gives a residual of 2 and adds 4 to the cost.
      const double w = 1.0 / (onGrid ? options.continuitySigma : options.continuityOtherSigma);
      for (double x : options.continuityDistances) {
        // The set is named directly, because EvaluateSets would answer from the high set at this
        // energy. The ln(kappa E) part is equal in both and cancels.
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
          // Negative because the high set's ln R is subtracted in the residual.
          r.gradient[r.count++] = -w * above.gradient[k];
        }
        out.push_back(r);
      }
    }
  };
  auto costOf = [](const std::vector<Residual>& rs) {
    double c = 0.0;
    for (const Residual& r : rs)
      c += r.value * r.value;
    // Infinity cannot pass the trialCost < cost test below, so a step into a region without a
    // valid logarithm counts as a failure.
    return std::isfinite(c) ? c : std::numeric_limits<double>::infinity();
  };

  CoefficientSets current = start;
  std::vector<double> parameters;
  Pack(current, layout, parameters);
  std::vector<Residual> rs;
  residuals(current, rs);
  // The envelope of the normal matrix: the first parameter each one meets.
  std::vector<int> first(n);
  // Found once before the iterations: which parameters meet depends on where the terms lie on the
  // grids, not on the coefficients, as long as the evaluations are valid.
  for (int k = 0; k < n; ++k)
    first[k] = k;
  for (const Residual& r : rs) {
    int lowest = n;
    for (int a = 0; a < r.count; ++a)
      lowest = std::min(lowest, r.index[a]);
    for (int a = 0; a < r.count; ++a)
      first[r.index[a]] = std::min(first[r.index[a]], lowest);
  }
  double cost = costOf(rs);
  report.startCost = cost;
  double lambda = 1e-3;
  std::vector<double> normal(static_cast<std::size_t>(n) * n), gradient(n);
  int iteration = 0;
  for (; iteration < options.maxIterations; ++iteration) {
    // The sums below accumulate, so the previous iteration's values have to go first.
    std::fill(normal.begin(), normal.end(), 0.0);
    std::fill(gradient.begin(), gradient.end(), 0.0);
    for (const Residual& r : rs) {
      for (int a = 0; a < r.count; ++a) {
        gradient[r.index[a]] += r.gradient[a] * r.value;
        for (int b = 0; b < r.count; ++b)
          normal[static_cast<std::size_t>(r.index[a]) * n + r.index[b]] +=
              r.gradient[a] * r.gradient[b];
      }
    }
    // Damping in proportion to the diagonal, with a floor, so that a
    // coefficient the values hardly constrain cannot take a wild step.
    double meanDiagonal = 0.0;
    for (int k = 0; k < n; ++k)
      meanDiagonal += normal[static_cast<std::size_t>(k) * n + k] / n;
    bool improved = false;
    // The normal matrix stays as it is while lambda grows, so a retry costs a factorisation and a
    // residual pass but no new accumulation.
    for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
      std::vector<double> damped = normal;
      for (int k = 0; k < n; ++k) {
        double& d = damped[static_cast<std::size_t>(k) * n + k];
        // With lambda 0.001, a diagonal of 100 and a mean of 50, about 0.1 is added. A diagonal of
        // 0 still gets 5e-8, so a parameter that no term touches does not make the matrix
        // singular.
        d += lambda * (d + 1e-6 * meanDiagonal) + 1e-300;
      }
      std::vector<double> step(n);
      for (int k = 0; k < n; ++k)
        step[k] = -gradient[k];
      if (SolveCholesky(damped, step, first)) {
        std::vector<double> trial = parameters;
        for (int k = 0; k < n; ++k)
          trial[k] += step[k];
        CoefficientSets candidate = current;
        Unpack(trial, layout, candidate);
        std::vector<Residual> trialResiduals;
        residuals(candidate, trialResiduals);
        const double trialCost = costOf(trialResiduals);
        // State, parameters, residuals and cost are replaced together, since the next normal
        // equations are built from rs and must belong to the current parameters.
        if (trialCost < cost) {
          improved = true;
          const double gain = (cost - trialCost) / cost;
          parameters = trial;
          current = candidate;
          rs = std::move(trialResiduals);
          cost = trialCost;
          // Success moves towards plain Gauss-Newton, failure towards short gradient-like steps.
          // From 0.001, one failure and then a success leave 0.004 / 3, about 0.0013; the break
          // skips the growth below.
          lambda = std::max(1e-9, lambda / 3.0);
          if (gain < options.stopGain) {
            iteration = options.maxIterations;
          }
          break;
        }
      }
      lambda *= 4.0;
    }
    // Thirty dampings in a row failed, so the current state is kept as the answer.
    if (!improved)
      break;
  }
  report.iterations = std::min(iteration, options.maxIterations);
  report.cost = cost;
  return current;
}

double ContinuityJump(const CoefficientSets& sets, const std::vector<double>& anglesDeg,
                      const std::vector<double>& distancesM) {
  // Close enough below 15 for the low set to be read almost at its end, while 15.0 reads the high
  // set.
  const double below = 14.9999;
  double worst = 0.0;
  for (double angle : anglesDeg) {
    for (double x : distancesM) {
      const double r0 = EvaluateSets(sets, below, angle, x),
                   r1 = EvaluateSets(sets, 15.0, angle, x);
      // Relative to the high set's value: 1.002 against 1 counts as 0.002, and a drop counts like
      // a rise.
      worst = std::max(worst, std::abs(r0 / r1 - 1.0));
    }
  }
  return worst;
}

}  // namespace doril::lbrf
