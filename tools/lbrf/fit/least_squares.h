// Damped least squares (Levenberg-Marquardt) over residuals whose normal
// matrix is banded: the residual records, the normal equations within their
// envelope, their Cholesky solution, and the damped steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace doril::lbrf {

// One residual: sqrt(weight) (sum of signed ln R terms - target). An
// open-silo term depends on many more parameters: those are in wide.
struct Residual {
  double value = 0.0;
  int count = 0;
  int index[24] = {};
  double gradient[24] = {};
  std::vector<std::pair<int, double>> wide;
};

// The sum of the squared residuals; infinity when it is not finite.
double CostOf(const std::vector<Residual>& residuals);

// The envelope of the normal matrix of n parameters: for each parameter the
// first parameter it meets in any residual.
std::vector<int> NormalEnvelope(const std::vector<Residual>& residuals, int n);

// The normal matrix J^T J (n x n, row-major) and the gradient J^T r.
void NormalEquations(const std::vector<Residual>& residuals, int n, std::vector<double>& normal,
                     std::vector<double>& gradient);

// Solves A x = b for a symmetric positive definite A (n x n, row-major,
// lower triangle used) whose row i has no entries left of first[i], by a
// Cholesky factorisation within that envelope (which it does not leave).
// Returns false when A is not positive definite.
bool SolveCholesky(std::vector<double> a, std::vector<double>& b, const std::vector<int>& first);

struct DampedStepResult {
  bool improved = false;
  bool settled = false;  // the step gained less than stopGain
};

// One damped step of FitDamped: tries up to 30 dampings lambda, growing 4
// times each, until one lowers the cost; on success takes the step into
// `parameters`, `current`, `rs` and `cost`, and lowers lambda.
template <class State, class Residuals, class Unpack>
DampedStepResult TakeDampedStep(const std::vector<double>& normal,
                                const std::vector<double>& gradient, const std::vector<int>& first,
                                int n, double stopGain, Residuals& residuals, Unpack& unpack,
                                State& current, std::vector<double>& parameters,
                                std::vector<Residual>& rs, double& cost, double& lambda) {
  double meanDiagonal = 0.0;
  for (int k = 0; k < n; ++k) {
    meanDiagonal += normal[static_cast<std::size_t>(k) * n + k] / n;
  }
  DampedStepResult result;
  for (int attempt = 0; attempt < 30 && !result.improved; ++attempt) {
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
      State candidate = unpack(trial, current);
      std::vector<Residual> trialResiduals;
      residuals(candidate, trialResiduals);
      const double trialCost = CostOf(trialResiduals);
      if (trialCost < cost) {
        result.improved = true;
        const double gain = (cost - trialCost) / cost;
        parameters = trial;
        current = candidate;
        rs = std::move(trialResiduals);
        cost = trialCost;
        lambda = std::max(1e-9, lambda / 3.0);
        result.settled = gain < stopGain;
        break;
      }
    }
    lambda *= 4.0;
  }
  return result;
}

struct DampedFitResult {
  int iterations = 0;
  double startCost = 0.0, cost = 0.0;
};

// Levenberg-Marquardt from `current` over n parameters: residuals(state, out)
// gives the residuals of a state, pack(state) its parameters and
// unpack(parameters, state) the state with those parameters. Each step
// damps the normal matrix in proportion to its diagonal, with a floor, so that
// a parameter the residuals hardly constrain cannot take a wild step; it
// stops when no damping lowers the cost, after maxIterations, or once a step
// lowers the cost by less than the share stopGain.
template <class State, class Residuals, class Pack, class Unpack>
DampedFitResult FitDamped(State& current, int n, Residuals residuals, Pack pack, Unpack unpack,
                          int maxIterations, double stopGain) {
  DampedFitResult result;
  std::vector<double> parameters = pack(current);
  std::vector<Residual> rs;
  residuals(current, rs);
  const std::vector<int> first = NormalEnvelope(rs, n);
  double cost = CostOf(rs);
  result.startCost = cost;
  double lambda = 1e-3;
  std::vector<double> normal(static_cast<std::size_t>(n) * n), gradient(n);
  int iteration = 0;
  for (iteration = 0; iteration < maxIterations; ++iteration) {
    NormalEquations(rs, n, normal, gradient);
    const DampedStepResult step = TakeDampedStep(normal, gradient, first, n, stopGain, residuals,
                                                 unpack, current, parameters, rs, cost, lambda);
    if (!step.improved) {
      break;
    }
    if (step.settled) {
      ++iteration;
      break;
    }
  }
  result.iterations = iteration;
  result.cost = cost;
  return result;
}

}  // namespace doril::lbrf
