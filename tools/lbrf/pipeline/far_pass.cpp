#include "tools/lbrf/pipeline/far_pass.h"

#include <algorithm>
#include <cmath>

namespace doril::lbrf {

namespace {

// How many of a problem's (ascending) distances lie before the far pass.
std::size_t NearCount(const BeamProblem& problem, double fromM) {
  return static_cast<std::size_t>(
      std::lower_bound(problem.distancesM.begin(), problem.distancesM.end(), fromM) -
      problem.distancesM.begin());
}

std::int64_t FarHistories(const BeamProblem& problem, const FarPassOptions& far) {
  return std::max<std::int64_t>(10, std::llround(problem.histories * far.historyShare));
}

// Ring (angle i, distance j) of the whole problem from the pass that scored it.
void CopyRing(const BeamResponse& from, std::size_t fromIndex, BeamResponse& to,
              std::size_t toIndex) {
  to.dose[toIndex] = from.dose[fromIndex];
  to.doseSigma[toIndex] = from.doseSigma[fromIndex];
  to.firstCollision[toIndex] = from.firstCollision[fromIndex];
  to.firstCollisionMc[toIndex] = from.firstCollisionMc[fromIndex];
  to.firstCollisionMcSigma[toIndex] = from.firstCollisionMcSigma[fromIndex];
}

BeamResponse Merge(const BeamProblem& problem, std::size_t nearCount, const BeamResponse& near,
                   const BeamResponse* far) {
  const std::size_t nd = problem.distancesM.size();
  const std::size_t n = problem.anglesDeg.size() * nd;
  const std::size_t farCount = nd - nearCount;
  BeamResponse out;
  for (std::vector<double>* v : {&out.dose, &out.doseSigma, &out.firstCollision,
                                 &out.firstCollisionMc, &out.firstCollisionMcSigma}) {
    v->assign(n, 0.0);
  }
  for (std::size_t i = 0; i < problem.anglesDeg.size(); ++i) {
    for (std::size_t j = 0; j < nd; ++j) {
      if (j < nearCount) {
        CopyRing(near, i * nearCount + j, out, i * nd + j);
      } else {
        CopyRing(*far, i * farCount + (j - nearCount), out, i * nd + j);
      }
    }
  }
  // The cut-off loss is a property of the histories, not of the rings: the
  // near pass's, whose game is the default one.
  out.cutoffEnergyLoss = near.cutoffEnergyLoss;
  out.collisions = near.collisions + (far != nullptr ? far->collisions : 0);
  out.seconds = near.seconds + (far != nullptr ? far->seconds : 0.0);
  return out;
}

}  // namespace

FarWindow FarWindowAt(double energy) {
  // beam: the decay of ln(x^2 R) per mean free path of the beam photons over
  // 3-8 of them near the beam (4 degrees); angle: its growth towards 110
  // degrees (65 from 2 MeV on) per unit of (1 - cos)/2. Measured on the main
  // set's values of 2026-12, and kept a little below them from 2 MeV on.
  // Below 1 MeV the dose falls about as fast at every angle, and a window
  // falling faster than the dose would split without end.
  struct Node {
    double energy, beam, angle;
  };
  static constexpr Node kNodes[] = {{0.02, 0.70, 0.37}, {0.04, 0.70, 0.20}, {0.06, 0.63, 0.12},
                                    {0.1, 0.60, 0.06},  {0.2, 0.63, 0.10},  {0.4, 0.65, 0.22},
                                    {0.7, 0.68, 0.50},  {1.0, 0.68, 0.60},  {1.25, 0.69, 0.79},
                                    {2.0, 0.67, 1.20},  {4.0, 0.74, 1.60}};
  constexpr std::size_t n = sizeof kNodes / sizeof kNodes[0];
  if (energy <= kNodes[0].energy) {
    return {kNodes[0].beam, kNodes[0].angle};
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (energy <= kNodes[i].energy) {
      const Node& a = kNodes[i - 1];
      const Node& b = kNodes[i];
      const double t = std::log(energy / a.energy) / std::log(b.energy / a.energy);
      return {a.beam + t * (b.beam - a.beam), a.angle + t * (b.angle - a.angle)};
    }
  }
  // From 4 MeV on the dose falls faster still away from the beam (at 7-10 MeV
  // as if the angle rate were 7); the window keeps 1.6.
  return {kNodes[n - 1].beam, kNodes[n - 1].angle};
}

BeamSettings FarPassSettings(const BeamSettings& settings) {
  BeamSettings far = settings;
  far.stretch = 0.6;
  far.beyondFactor = 2.0;
  far.seed = settings.seed ^ 0x9e3779b97f4a7c15u;  // streams of their own
  return far;
}

std::int64_t PassHistories(const std::vector<BeamProblem>& problems, const FarPassOptions& far) {
  std::int64_t total = 0;
  for (const BeamProblem& p : problems) {
    total += p.histories;
    if (far.fromM > 0.0 && NearCount(p, far.fromM) < p.distancesM.size()) {
      total += FarHistories(p, far);
    }
  }
  return total;
}

std::vector<std::vector<BeamResponse>> ComputeInPasses(const PassComputer& compute,
                                                       const std::vector<BeamProblem>& problems,
                                                       const BeamSettings& settings,
                                                       const FarPassOptions& far,
                                                       std::atomic<std::int64_t>* done) {
  if (far.fromM <= 0.0) {
    return compute(problems, settings, done);
  }
  std::vector<BeamProblem> nearProblems, farProblems;
  std::vector<std::size_t> nearCounts;
  for (const BeamProblem& p : problems) {
    const std::size_t count = NearCount(p, far.fromM);
    nearCounts.push_back(count);
    BeamProblem nearProblem = p;
    nearProblem.distancesM.resize(count);
    nearProblems.push_back(nearProblem);
    if (count < p.distancesM.size()) {
      BeamProblem farProblem = p;
      farProblem.distancesM.erase(farProblem.distancesM.begin(),
                                  farProblem.distancesM.begin() + static_cast<long>(count));
      farProblem.histories = FarHistories(p, far);
      const FarWindow window = FarWindowAt(p.energy);
      farProblem.importanceFactor = window.beam;
      farProblem.importanceAngleFactor = window.angle;
      farProblems.push_back(farProblem);
    }
  }
  BeamSettings nearSettings = settings;
  if (nearSettings.beyondFactor <= 0.0) {
    nearSettings.beyondFactor = far.nearBeyondFactor;
  }
  const std::vector<std::vector<BeamResponse>> nearResponses =
      compute(nearProblems, nearSettings, done);
  std::vector<std::vector<BeamResponse>> farResponses;
  if (!farProblems.empty()) {
    farResponses = compute(farProblems, FarPassSettings(settings), done);
  }
  std::vector<std::vector<BeamResponse>> merged(nearResponses.size());
  for (std::size_t q = 0; q < nearResponses.size(); ++q) {
    std::size_t f = 0;
    for (std::size_t p = 0; p < problems.size(); ++p) {
      const bool hasFar = nearCounts[p] < problems[p].distancesM.size();
      merged[q].push_back(Merge(problems[p], nearCounts[p], nearResponses[q][p],
                                hasFar ? &farResponses[q][f] : nullptr));
      f += hasFar ? 1 : 0;
    }
  }
  return merged;
}

}  // namespace doril::lbrf
