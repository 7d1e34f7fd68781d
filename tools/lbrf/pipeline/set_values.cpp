/*
 * Turns computed responses into a tab-separated table and back, and into the flat list of points
 * for a fit. Each response keeps its values in one flat array, angle by angle with distance
 * running fastest, and writing, reading and flattening all rely on that layout. The table stores
 * sigma and first collision as ratios to the dose, so reading multiplies them by the dose again.
 * Rounding a response in memory through the same print formats gives the numbers a reader of the
 * table would get.
 */
#include "tools/lbrf/pipeline/set_values.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "tools/lbrf/pipeline/set_plan.h"

namespace doril::lbrf {

namespace {

std::string ValuesHeader(const std::string& unit) {
  return "energy_MeV\tangle_deg\tdistance_m\tresponse_" + unit +
         "\trel_sigma\tfirst_collision_fraction\tprogram_" + unit +
         "\tprogram_rel_dev\tused_in_fit\n";
}

}  // namespace

std::string ValuesTable(const ComputedRuns& c, bool usedInFit, const JointFitOptions& fit,
                        const std::string& unit, const ProgramResponse& program) {
  std::string text = ValuesHeader(unit);
  char line[300];
  for (std::size_t p = 0; p < c.problems.size(); ++p) {
    const BeamProblem& problem = c.problems[p];
    const BeamResponse& r = c.responses[p];
    const std::size_t nd = problem.distancesM.size();
    for (std::size_t i = 0; i < r.dose.size(); ++i) {
      // With 3 distances, i = 7 is angle 7 / 3 = 2 and distance 7 % 3 = 1, both counted from 0.
      const double angle = problem.anglesDeg[i / nd], x = problem.distancesM[i % nd];
      // A dose of zero has no relative sigma; 1 takes its place, which also avoids the division.
      const double rel = r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0;
      const double value = program(problem.energy, angle, x);
      const bool inFit =
          usedInFit && x >= fit.lo && x <= fit.hi && r.dose[i] > 0.0 && rel <= fit.maxSigma;
      std::snprintf(line, sizeof line, "%g\t%g\t%g\t%.8e\t%.4e\t%.4f\t%.6e\t%.4e\t%d\n",
                    problem.energy, angle, x, r.dose[i], rel,
                    r.dose[i] > 0.0 ? r.firstCollision[i] / r.dose[i] : 0.0, value,
                    r.dose[i] > 0.0 ? value / r.dose[i] - 1.0 : 0.0, inFit ? 1 : 0);
      text += line;
    }
  }
  return text;
}

std::vector<BeamResponse> ReadValues(const std::string& path,
                                     const std::vector<BeamProblem>& problems) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  std::map<std::tuple<double, double, double>, std::tuple<double, double, double>> rows;
  std::string line;
  std::getline(in, line);
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream fields(line);
    double e, angle, distance, dose, rel, first;
    if (!(fields >> e >> angle >> distance >> dose >> rel >> first)) {
      throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": bad row");
    }
    // A repeated key keeps the later row, and columns after the sixth are ignored.
    rows[{e, angle, distance}] = {dose, rel, first};
  }
  std::vector<BeamResponse> responses(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p) {
    const BeamProblem& problem = problems[p];
    // Rows may stand in any order in the file, since these loops restore the flat layout. Angle
    // and distance are looked up unrounded, so they must survive %g unchanged: 0.1234567 is
    // written as 0.123457 and would not be found.
    for (double angle : problem.anglesDeg) {
      for (double distance : problem.distancesM) {
        // The table holds %g values: match them as printed.
        const auto it = rows.find({std::stod(FormatNumber(problem.energy)), angle, distance});
        if (it == rows.end()) {
          throw std::runtime_error(path + " has no value at E = " + FormatNumber(problem.energy) +
                                   " MeV, " + FormatNumber(angle) + " deg, " +
                                   FormatNumber(distance) + " m");
        }
        const auto [dose, rel, first] = it->second;
        responses[p].dose.push_back(dose);
        responses[p].doseSigma.push_back(rel * dose);
        responses[p].firstCollision.push_back(first * dose);
      }
    }
  }
  return responses;
}

// The three formats must match those in ValuesTable, or values kept in memory would differ from
// those ReadValues returns.
void RoundAsWritten(BeamResponse& r) {
  auto printed = [](const char* format, double v) {
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return std::strtod(text, nullptr);
  };
  for (std::size_t i = 0; i < r.dose.size(); ++i) {
    // All three are printed before any is stored, because the ratios need the unrounded dose. A
    // dose of 0 gives rel = 1 and so a stored sigma of 1 * 0 = 0.
    const double dose = printed("%.8e", r.dose[i]);
    const double rel = printed("%.4e", r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0);
    const double first = printed("%.4f", r.dose[i] > 0.0 ? r.firstCollision[i] / r.dose[i] : 0.0);
    r.dose[i] = dose;
    r.doseSigma[i] = rel * dose;
    r.firstCollision[i] = first * dose;
  }
}

std::vector<FitPoint> PointsOf(const ComputedRuns& c) {
  std::vector<FitPoint> points;
  for (std::size_t p = 0; p < c.problems.size(); ++p) {
    const BeamProblem& problem = c.problems[p];
    const BeamResponse& r = c.responses[p];
    const std::size_t nd = problem.distancesM.size();
    // Nothing is filtered here: zero doses become points too, with relative sigma 1.
    for (std::size_t i = 0; i < r.dose.size(); ++i) {
      points.push_back({problem.energy, problem.anglesDeg[i / nd], problem.distancesM[i % nd],
                        r.dose[i], r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0});
    }
  }
  return points;
}

}  // namespace doril::lbrf
