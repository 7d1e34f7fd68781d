/*
 * Decides what is computed: which energies, at each of them which angles and distances, and how
 * many histories. MakeProblems brings these choices together into one problem per energy, in the
 * order given. The grid values come from the program's own arrays and are passed on unchanged,
 * because later steps find grid nodes by exact comparison.
 */
#include "tools/lbrf/pipeline/set_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "model/response_grids.h"

namespace doril::lbrf {

namespace {

// Between every two grid energies, where the program interpolates.
const std::vector<double> kFitEnergies = {0.025, 0.035, 0.05, 0.07, 0.09, 0.13, 0.16, 0.25, 0.35,
                                          0.5,   0.662, 0.8,  0.9,  1.25, 1.5,  1.75, 2.25, 2.75,
                                          3,     3.5,   5,    6.13, 7.5,  8.5,  9.25, 11,   13,
                                          14.5,  16,    18,   25,   35,   50,   65,   80,   90};
// 0.662, 1.25, 3 and 6.13 are fit energies too; there the check tests the fit against a second,
// independent run. The open-silo table picks 0.662, 1.25 and 6 out of this list by exact value.
const std::vector<double> kCheckEnergies = {0.3, 0.662, 1.25, 2.5, 3,  6,  6.13,
                                            8,   12,    14.9, 15,  17, 30, 60};

// Must stay ascending: DistancesFor cuts the list at the first distance far enough out, and the
// interpolation in the report searches it by bisection.
const std::vector<double> kDistances = {10,   15,   20,   30,   40,   50,   70,  100,
                                        150,  200,  300,  400,  500,  600,  700, 850,
                                        1000, 1250, 1500, 1750, 2000, 2500, 3000};
const std::vector<double> kQuickDistances = {20, 100, 300, 1000, 3000};

// Histories at scale 1: those of the committed main set. The options for far
// distances (--importance 0.65, --stretch, --beyond) make a history 1.2-3
// times as long.
std::int64_t BaseHistories(double energy) {
  // The limits are exclusive, so an energy on one belongs to the next step: 1.5 MeV gets 180000
  // histories.
  if (energy < 0.05) {
    return 360000;
  }
  if (energy < 1.5) {
    return 240000;
  }
  if (energy < 12) {
    return 180000;
  }
  return 120000;
}

}  // namespace

const std::vector<double>& LowGridEnergies() {
  // Built on the first call and kept, so the returned reference stays valid while the program
  // runs.
  static const std::vector<double> grid(lbrfLowEnergiesDecimal.begin(),
                                        lbrfLowEnergiesDecimal.end());
  return grid;
}

const std::vector<double>& HighGridEnergies() {
  static const std::vector<double> grid(lbrfHighEnergies.begin(), lbrfHighEnergies.end());
  return grid;
}

std::string FormatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::vector<double> RunAngles(double energy) {
  // Below 10 MeV only the low set is used, and at its grid angles (the
  // program's angle-bin midpoints); from 10 MeV on the high set too, which
  // the program evaluates at those same midpoints between its own angles.
  std::set<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());
  if (energy >= 10.0) {
    angles.insert(lbrfHighAngles.begin(), lbrfHighAngles.end());
  }
  // The set has sorted the angles and merged those common to both grids, so no angle is computed
  // twice.
  return {angles.begin(), angles.end()};
}

std::int64_t HistoriesFor(double energy, const PipelineOptions& options) {
  // Quick runs ignore historyScale. Otherwise 1 MeV at scale 0.5 gives 120000, and very small
  // scales stop at 10.
  return options.quick ? 40
                       : std::max<std::int64_t>(
                             10, std::llround(BaseHistories(energy) * options.historyScale));
}

std::vector<BeamProblem> MakeProblems(const AirTable& table, double density,
                                      const std::vector<double>& energies,
                                      const PipelineOptions& options, double share) {
  std::vector<BeamProblem> problems;
  for (double e : energies) {
    BeamProblem problem;
    problem.energy = e;
    problem.anglesDeg = RunAngles(e);
    problem.distancesM = DistancesFor(table, density, e, options.quick);
    // The minimum is applied again after the share: a quick check run has 40 * 0.5 = 20 histories,
    // while 10 * 0.5 would be raised back to 10.
    problem.histories = std::max<std::int64_t>(10, std::llround(HistoriesFor(e, options) * share));
    problems.push_back(problem);
  }
  return problems;
}

std::vector<double> GridEnergies() {
  std::set<double> energies(LowGridEnergies().begin(), LowGridEnergies().end());
  energies.insert(HighGridEnergies().begin(), HighGridEnergies().end());
  return {energies.begin(), energies.end()};
}

std::vector<double> FitEnergies(bool quick) {
  return quick ? std::vector<double>{1.25, 17} : kFitEnergies;
}

std::vector<double> CheckEnergies(bool quick) {
  return quick ? std::vector<double>{1.25, 15} : kCheckEnergies;
}

std::vector<double> DistancesFor(const AirTable& table, double density, double energy, bool quick) {
  const std::vector<double>& all = quick ? kQuickDistances : kDistances;
  if (energy >= 0.2) {
    return all;
  }
  // The factor 0.01 turns a coefficient per cm into a length in m. With muTotal = 0.0002 per cm
  // the mean free path is 50 m and the limit 1000 m, so the list ends with 1000 m itself. If no
  // distance reaches the limit, the whole list is kept.
  const double mfp =
      0.01 / EvaluateAirPoint(table, density, ResponseKind::AbsorbedDose, energy).muTotal;
  std::vector<double> distances;
  for (double x : all) {
    distances.push_back(x);
    if (x >= std::max(300.0, 20.0 * mfp)) {
      break;
    }
  }
  return distances;
}

}  // namespace doril::lbrf
