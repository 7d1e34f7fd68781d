#include "tools/lbrf/pipeline/response_set.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "model/constants.h"
#include "model/response_grids.h"
#include "skyshine/lbrf_evaluation.h"
#include "skyshine/lbrf_tables.h"
#include "tools/lbrf/pipeline/coefficient_files.h"

namespace doril::lbrf {

namespace {

constexpr double kConverged = 0.05;  // Monte Carlo values counted in the accuracy shares

// The program's grid energies, as decimals: the responses are computed there.
const std::vector<double> kLowGrid(lbrfLowEnergiesDecimal.begin(), lbrfLowEnergiesDecimal.end());
const std::vector<double> kHighGrid(lbrfHighEnergies.begin(), lbrfHighEnergies.end());

// Between every two grid energies, where the program interpolates.
const std::vector<double> kFitEnergies = {0.025, 0.035, 0.05, 0.07, 0.09, 0.13, 0.16, 0.25, 0.35,
                                          0.5,   0.662, 0.8,  0.9,  1.25, 1.5,  1.75, 2.25, 2.75,
                                          3,     3.5,   5,    6.13, 7.5,  8.5,  9.25, 11,   13,
                                          14.5,  16,    18,   25,   35,   50,   65,   80,   90};
const std::vector<double> kCheckEnergies = {0.3, 0.662, 1.25, 2.5, 3,  6,  6.13,
                                            8,   12,    14.9, 15,  17, 30, 60};

const std::vector<double> kDistances = {10,   15,   20,   30,   40,   50,   70,  100,
                                        150,  200,  300,  400,  500,  600,  700, 850,
                                        1000, 1250, 1500, 1750, 2000, 2500, 3000};
const std::vector<double> kQuickDistances = {20, 100, 300, 1000, 3000};

// Histories at scale 1: those of the committed main set. The options for far
// distances (--importance 0.65, --stretch, --beyond) make a history 1.2-3
// times as long.
std::int64_t BaseHistories(double energy) {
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

std::string Format(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::vector<double> RunAngles(double energy) {
  // Below 10 MeV only the low set is used, and at its grid angles (the
  // program's angle-bin midpoints); from 10 MeV on the high set too, which
  // the program evaluates at those same midpoints between its own angles.
  std::set<double> angles(lbrfLowAngles.begin(), lbrfLowAngles.end());
  if (energy >= 10.0) {
    angles.insert(lbrfHighAngles.begin(), lbrfHighAngles.end());
  }
  return {angles.begin(), angles.end()};
}

std::int64_t HistoriesFor(double energy, const PipelineOptions& options) {
  return options.quick ? 40
                       : std::max<std::int64_t>(
                             10, std::llround(BaseHistories(energy) * options.historyScale));
}

namespace {

struct Computed {
  std::vector<BeamProblem> problems;
  std::vector<BeamResponse> responses;
};

std::vector<BeamProblem> MakeProblems(const AirTable& table,
                                      const ResponseSetDefinition& definition,
                                      const std::vector<double>& energies,
                                      const PipelineOptions& options, double share) {
  std::vector<BeamProblem> problems;
  for (double e : energies) {
    BeamProblem problem;
    problem.energy = e;
    problem.anglesDeg = RunAngles(e);
    problem.distancesM = DistancesFor(table, definition.settings.density, e, options.quick);
    problem.histories = std::max<std::int64_t>(10, std::llround(HistoriesFor(e, options) * share));
    problems.push_back(problem);
  }
  return problems;
}

std::string ValuesHeader(const std::string& unit) {
  return "energy_MeV\tangle_deg\tdistance_m\tresponse_" + unit +
         "\trel_sigma\tfirst_collision_fraction\tprogram_" + unit +
         "\tprogram_rel_dev\tused_in_fit\n";
}

// Responses of the problems read back from a values table of an earlier run.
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
    rows[{e, angle, distance}] = {dose, rel, first};
  }
  std::vector<BeamResponse> responses(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p) {
    const BeamProblem& problem = problems[p];
    for (double angle : problem.anglesDeg) {
      for (double distance : problem.distancesM) {
        // The table holds %g values: match them as printed.
        const auto it = rows.find({std::stod(Format(problem.energy)), angle, distance});
        if (it == rows.end()) {
          throw std::runtime_error(path + " has no value at E = " + Format(problem.energy) +
                                   " MeV, " + Format(angle) + " deg, " + Format(distance) + " m");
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

// The values as the tables print them (%.8e, %.4e, %.4f), in the form
// ReadValues gives back.
void RoundAsWritten(BeamResponse& r) {
  auto printed = [](const char* format, double v) {
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return std::strtod(text, nullptr);
  };
  for (std::size_t i = 0; i < r.dose.size(); ++i) {
    const double dose = printed("%.8e", r.dose[i]);
    const double rel = printed("%.4e", r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0);
    const double first = printed("%.4f", r.dose[i] > 0.0 ? r.firstCollision[i] / r.dose[i] : 0.0);
    r.dose[i] = dose;
    r.doseSigma[i] = rel * dose;
    r.firstCollision[i] = first * dose;
  }
}

std::vector<FitPoint> PointsOf(const Computed& c) {
  std::vector<FitPoint> points;
  for (std::size_t p = 0; p < c.problems.size(); ++p) {
    const BeamProblem& problem = c.problems[p];
    const BeamResponse& r = c.responses[p];
    const std::size_t nd = problem.distancesM.size();
    for (std::size_t i = 0; i < r.dose.size(); ++i) {
      points.push_back({problem.energy, problem.anglesDeg[i / nd], problem.distancesM[i % nd],
                        r.dose[i], r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0});
    }
  }
  return points;
}

// Node-by-node fits at the grid energies: the starting point of the joint fit.
CoefficientSets NodeFits(const std::vector<FitPoint>& points, const JointFitOptions& fit) {
  CoefficientSets sets = ProgramGridSets();
  for (int s = 0; s < 2; ++s) {
    CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<double>& grid = s == 0 ? kLowGrid : kHighGrid;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        std::vector<ResponsePoint> node;
        for (const FitPoint& p : points) {
          if (p.energy == grid[i] && p.angleDeg == set.anglesDeg[j]) {
            node.push_back({p.distanceM, p.response, p.relativeSigma});
          }
        }
        FormCoefficients& f = set.coefficients[i][j];
        if (!FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, fit.maxSigma) &&
            !FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, 0.3) &&
            !FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, 1e300)) {
          throw std::runtime_error("no start for the fit at E = " + Format(grid[i]) + " MeV, " +
                                   Format(set.anglesDeg[j]) + " deg");
        }
      }
    }
  }
  return sets;
}

std::vector<CoefficientBlock> Blocks(const CoefficientSet& set, const std::vector<double>& grid,
                                     const std::string& description, const std::string& unit) {
  std::vector<CoefficientBlock> blocks;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    CoefficientBlock block;
    block.title = "E=" + Format(grid[i]) + " MeV  " + description + ": angle(deg) a b c, R(" +
                  unit +
                  "/photon) = 1.308E-11*E*X**b*exp(a-c*X), X(m) at "
                  "0.0012 g/cm3";
    block.anglesDeg = set.anglesDeg;
    block.coefficients = set.coefficients[i];
    blocks.push_back(block);
  }
  return blocks;
}

double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool OnGrid(double e) {
  return std::count(kLowGrid.begin(), kLowGrid.end(), e) +
             std::count(kHighGrid.begin(), kHighGrid.end(), e) >
         0;
}

bool OnItsSet(double energy, double angle) {
  if (energy >= 15.0) {
    return std::count(lbrfHighAngles.begin(), lbrfHighAngles.end(), angle) > 0;
  }
  return std::count(lbrfLowAngles.begin(), lbrfLowAngles.end(), angle) > 0;
}

// Shares of |program / Monte Carlo - 1| within 5, 10 and 20 %.
struct Shares {
  std::vector<double> deviations;
  int unconverged = 0;
  std::string Row() const {
    int within[3] = {0, 0, 0};
    for (double d : deviations) {
      within[0] += d <= 0.05;
      within[1] += d <= 0.10;
      within[2] += d <= 0.20;
    }
    const double n = std::max<std::size_t>(1, deviations.size());
    char text[200];
    std::snprintf(
        text, sizeof text, "%zu | %.0f %% | %.0f %% | %.0f %% | %.1f %% | %.0f %% | %d",
        deviations.size(), 100 * within[0] / n, 100 * within[1] / n, 100 * within[2] / n,
        100 * Median(deviations),
        deviations.empty() ? 0.0 : 100 * *std::max_element(deviations.begin(), deviations.end()),
        unconverged);
    return text;
  }
};

// ln-linear interpolation of a problem's computed response in angle and
// distance (held at the ends): the direct Monte Carlo response between its
// grid points, for the cone integral.
double InterpolatedResponse(const BeamProblem& problem, const BeamResponse& r, double angle,
                            double distance) {
  auto bracket = [](const std::vector<double>& grid, double v, std::size_t& i, double& t) {
    if (v <= grid.front()) {
      i = 0;
      t = 0.0;
    } else if (v >= grid.back()) {
      i = grid.size() - 2;
      t = 1.0;
    } else {
      i = std::upper_bound(grid.begin(), grid.end(), v) - grid.begin() - 1;
      t = (v - grid[i]) / (grid[i + 1] - grid[i]);
    }
  };
  std::size_t ia, id;
  double ta, td;
  bracket(problem.anglesDeg, angle, ia, ta);
  bracket(problem.distancesM, distance, id, td);
  const std::size_t nd = problem.distancesM.size();
  auto ln = [&](std::size_t a, std::size_t d) { return std::log(r.dose[a * nd + d]); };
  const double v0 = ln(ia, id) + td * (ln(ia, id + 1) - ln(ia, id));
  const double v1 = ln(ia + 1, id) + td * (ln(ia + 1, id + 1) - ln(ia + 1, id));
  return std::exp(v0 + ta * (v1 - v0));
}

// Dose at a detector at horizontal distance x and height h above an
// unshielded point source collimated to a cone of half-angle `halfAngle`
// about the vertical, per source photon: (1/4 pi) times the integral of the
// response over the directions in the cone.
template <typename Response>
double ConeIntegral(double halfAngleDeg, double x, double h, int kPolar, Response response) {
  const int kAzimuth = 2 * kPolar;
  const double slant = std::sqrt(x * x + h * h);
  const double thetaMax = halfAngleDeg * kPi / 180.0;
  double sum = 0.0;
  for (int a = 0; a < kPolar; ++a) {
    const double theta = (a + 0.5) * thetaMax / kPolar;
    double ring = 0.0;
    for (int b = 0; b < kAzimuth; ++b) {
      const double psi = (b + 0.5) * kPi / kAzimuth;  // symmetric about the detector's azimuth
      const double cosPhi = std::clamp(
          (std::sin(theta) * std::cos(psi) * x + std::cos(theta) * h) / slant, -1.0, 1.0);
      ring += response(std::acos(cosPhi) * 180.0 / kPi, slant);
    }
    sum += ring * std::sin(theta);
  }
  return sum * (thetaMax / kPolar) * (2.0 * kPi / kAzimuth) / (4.0 * kPi);
}

}  // namespace

ResponseComputer InfiniteAir(const AirTable& table) {
  return [&table](const std::vector<BeamProblem>& problems, const BeamSettings& settings,
                  std::atomic<std::int64_t>* done) {
    return ComputeBeamResponses(table, problems, settings, done);
  };
}

std::vector<double> GridEnergies() {
  std::set<double> energies(kLowGrid.begin(), kLowGrid.end());
  energies.insert(kHighGrid.begin(), kHighGrid.end());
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

void RunResponseSet(const AirTable& table, const ResponseSetDefinition& definition,
                    const PipelineOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> fitEnergies = GridEnergies();
  for (double e : FitEnergies(options.quick)) {
    fitEnergies.push_back(e);
  }
  std::sort(fitEnergies.begin(), fitEnergies.end());
  Computed fitted, checked;
  fitted.problems = MakeProblems(table, definition, fitEnergies, options, 1.0);
  checked.problems = MakeProblems(table, definition, CheckEnergies(options.quick), options, 0.5);
  BeamSettings checkSettings = definition.settings;
  checkSettings.seed = definition.settings.seed ^ 0x5bd1e995u;  // streams of their own

  std::vector<std::vector<BeamResponse>> fittedMany, checkedMany;
  if (!options.refitFrom.empty()) {
    fitted.responses = ReadValues(options.refitFrom + "/lbrf-values.tsv", fitted.problems);
    checked.responses = ReadValues(options.refitFrom + "/lbrf-check.tsv", checked.problems);
  } else {
    std::int64_t total = 0;
    for (const auto* c : {&fitted, &checked}) {
      for (const BeamProblem& p : c->problems) {
        total += p.histories;
      }
    }
    std::atomic<std::int64_t> done{0};
    std::thread runner([&] {
      if (definition.computeMany) {
        fittedMany = definition.computeMany(fitted.problems, definition.settings, &done);
        checkedMany = definition.computeMany(checked.problems, checkSettings, &done);
        fitted.responses = fittedMany.front();
        checked.responses = checkedMany.front();
      } else {
        fitted.responses = definition.compute(fitted.problems, definition.settings, &done);
        checked.responses = definition.compute(checked.problems, checkSettings, &done);
      }
    });
    for (;;) {
      const std::int64_t n = done.load();
      const double t = elapsed();
      std::fprintf(stderr,
                   "\rdoril_lbrf: %lld of %lld histories (%5.1f %%), %6.0f s, about %6.0f s left",
                   static_cast<long long>(n), static_cast<long long>(total), 100.0 * n / total, t,
                   n > 0 ? t * (total - n) / n : 0.0);
      if (n >= total) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(options.quick ? 100 : 2000));
    }
    runner.join();
    std::fprintf(stderr, "\n");
  }
  const double monteCarloSeconds = elapsed();

  // Every set computed: the fit, the files and the tables.
  auto finish = [&](const SetOutput& out, Computed& fitted, Computed& checked) {
    const std::string dir = out.outDir + "/";
    if (options.refitFrom.empty()) {
      // Fit the values as the tables hold them, so that a refit of the tables
      // gives the same coefficients bit for bit.
      for (Computed* c : {&fitted, &checked}) {
        for (BeamResponse& r : c->responses) {
          RoundAsWritten(r);
        }
      }
    }

    // The joint fit, from node-by-node fits.
    const std::vector<FitPoint> points = PointsOf(fitted);
    const CoefficientSets startSets = NodeFits(points, options.fit);
    JointFitReport report;
    JointFitOptions fitOptions = options.fit;
    if (options.quick) {
      fitOptions.maxIterations = std::min(fitOptions.maxIterations, 30);
    }
    const CoefficientSets sets = FitJointly(points, startSets, fitOptions, report);
    std::fprintf(stderr,
                 "doril_lbrf: joint fit of %d values, %d iterations, cost %.4g (node fits %.4g), "
                 "%.0f s\n",
                 report.points, report.iterations, report.cost, report.startCost,
                 elapsed() - monteCarloSeconds);
    std::fprintf(stderr, "doril_lbrf: jump at 15 MeV %.2f %% (node fits %.2f %%)\n",
                 100 * ContinuityJump(sets, sets.low.anglesDeg, {100, 300, 1000}),
                 100 * ContinuityJump(startSets, startSets.low.anglesDeg, {100, 300, 1000}));

    WriteFileAtomically(dir + "LOWGAM.DAT", FormatCoefficientFile(Blocks(
                                                sets.low, kLowGrid, out.description, out.unit)));
    WriteFileAtomically(dir + "HIGHGAM.DAT", FormatCoefficientFile(Blocks(
                                                 sets.high, kHighGrid, out.description, out.unit)));

    // Everything below as the program sees it: the written files through its loader.
    LbrfTables tables;
    LoadLbrfTables(tables, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
    auto program = [&](double e, double angle, double x) {
      return EvaluateLbrf(tables, e, angle, x, kReferenceAirDensity);
    };
    const JointFitOptions& fit = options.fit;
    auto writeValues = [&](const Computed& c, bool used, const std::string& name) {
      std::string text = ValuesHeader(out.unit);
      char line[300];
      for (std::size_t p = 0; p < c.problems.size(); ++p) {
        const BeamProblem& problem = c.problems[p];
        const BeamResponse& r = c.responses[p];
        const std::size_t nd = problem.distancesM.size();
        for (std::size_t i = 0; i < r.dose.size(); ++i) {
          const double angle = problem.anglesDeg[i / nd], x = problem.distancesM[i % nd];
          const double rel = r.dose[i] > 0.0 ? r.doseSigma[i] / r.dose[i] : 1.0;
          const double value = program(problem.energy, angle, x);
          const bool inFit =
              used && x >= fit.lo && x <= fit.hi && r.dose[i] > 0.0 && rel <= fit.maxSigma;
          std::snprintf(line, sizeof line, "%g\t%g\t%g\t%.8e\t%.4e\t%.4f\t%.6e\t%.4e\t%d\n",
                        problem.energy, angle, x, r.dose[i], rel,
                        r.dose[i] > 0.0 ? r.firstCollision[i] / r.dose[i] : 0.0, value,
                        r.dose[i] > 0.0 ? value / r.dose[i] - 1.0 : 0.0, inFit ? 1 : 0);
          text += line;
        }
      }
      WriteFileAtomically(dir + name, text);
    };
    writeValues(fitted, true, "lbrf-values.tsv");
    writeValues(checked, false, "lbrf-check.tsv");

    std::string fitTable = "set\tenergy_MeV\tangle_deg\ta\tb\tc\n";
    for (int s = 0; s < 2; ++s) {
      const CoefficientSet& set = s == 0 ? sets.low : sets.high;
      const std::vector<double>& grid = s == 0 ? kLowGrid : kHighGrid;
      for (std::size_t i = 0; i < grid.size(); ++i) {
        for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
          const FormCoefficients& f = set.coefficients[i][j];
          char line[200];
          std::snprintf(line, sizeof line, "%s\t%g\t%g\t%.8e\t%.8e\t%.8e\n",
                        s == 0 ? "low" : "high", grid[i], set.anglesDeg[j], f.a, f.b, f.c);
          fitTable += line;
        }
      }
    }
    WriteFileAtomically(dir + "lbrf-fit.tsv", fitTable);

    // Curves the program evaluates, for the figure.
    std::string curves = "energy_MeV\tangle_deg\tdistance_m\tprogram_" + out.unit + "\n";
    for (double e : {1.25, 6.13}) {
      for (double angle : {4.0, 25.0, 65.0, 95.0, 150.0}) {
        for (int x = 10; x <= 3000; x += 10) {
          char line[120];
          std::snprintf(line, sizeof line, "%g\t%g\t%d\t%.6e\n", e, angle, x, program(e, angle, x));
          curves += line;
        }
      }
    }
    WriteFileAtomically(dir + "lbrf-curves.tsv", curves);

    // The accuracy tables.

    // |program / Monte Carlo - 1| over 50 m to xMax at the grid angles of the
    // set the program uses, for the converged values.
    auto addDeviations = [&](Shares& s, const BeamProblem& problem, const BeamResponse& r,
                             double xMax, double sigmaFrom = 0.0, double sigmaTo = kConverged) {
      const std::size_t nd = problem.distancesM.size();
      for (std::size_t i = 0; i < r.dose.size(); ++i) {
        const double angle = problem.anglesDeg[i / nd], x = problem.distancesM[i % nd];
        if (x < 50.0 || x > xMax || !OnItsSet(problem.energy, angle)) {
          continue;
        }
        if (!(r.dose[i] > 0.0) || r.doseSigma[i] > sigmaTo * r.dose[i] ||
            r.doseSigma[i] <= sigmaFrom * r.dose[i]) {
          ++s.unconverged;
          continue;
        }
        s.deviations.push_back(std::abs(program(problem.energy, angle, x) / r.dose[i] - 1.0));
      }
    };
    std::string md;
    md +=
        "Program (EvaluateLbrf on the written files) against the check Monte Carlo, by energy, "
        "over 50-2500 m and the grid angles of the set the program uses (values with sigma <= 5 %; "
        "the last column counts the values left out):\n\n";
    md +=
        "| E (MeV) | values | within 5 % | within 10 % | within 20 % | median | largest | left out "
        "|\n";
    md += "|---|---|---|---|---|---|---|---|\n";
    Shares allCheck;
    for (std::size_t p = 0; p < checked.problems.size(); ++p) {
      const BeamProblem& problem = checked.problems[p];
      Shares s;
      addDeviations(s, problem, checked.responses[p], 2500.0);
      allCheck.deviations.insert(allCheck.deviations.end(), s.deviations.begin(),
                                 s.deviations.end());
      allCheck.unconverged += s.unconverged;
      md += "| " + Format(problem.energy) + " | " + s.Row() + " |\n";
    }
    md += "| all | " + allCheck.Row() + " |\n";

    // Over 50-2000 m and 0.1-10 MeV, every computed value (fit and check runs).
    Shares grid, offGrid, lessConverged;
    for (const Computed* c : {&fitted, &checked}) {
      for (std::size_t p = 0; p < c->problems.size(); ++p) {
        const BeamProblem& problem = c->problems[p];
        if (problem.energy < 0.1 || problem.energy > 10.0) {
          continue;
        }
        addDeviations(OnGrid(problem.energy) ? grid : offGrid, problem, c->responses[p], 2000.0);
        addDeviations(lessConverged, problem, c->responses[p], 2000.0, kConverged, 0.2);
      }
    }
    md +=
        "\nOver 50-2000 m and 0.1-10 MeV, all computed values (fit and check runs) with sigma <= 5 "
        "%:\n\n";
    md +=
        "| energies | values | within 5 % | within 10 % | within 20 % | median | largest | left "
        "out "
        "|\n";
    md += "|---|---|---|---|---|---|---|---|\n";
    md += "| grid | " + grid.Row() + " |\n| between grid energies | " + offGrid.Row() + " |\n";
    md += "| all, the values with sigma 5-20 % | " + lessConverged.Row() + " |\n";

    // Statistical precision of the fit values, by distance.
    {
      const std::vector<std::pair<double, double>> bands = {
          {20, 300}, {400, 1000}, {1250, 2000}, {2500, 3000}};
      md +=
          "\nStatistical uncertainty of the values computed for the fit (all grid angles of the "
          "sets used at each energy): share with sigma <= 3 % and <= 10 %, by distance:\n\n";
      md +=
          "| energies | 20-300 m | 400-1000 m | 1250-2000 m | 2500-3000 m "
          "|\n|---|---|---|---|---|\n";
      for (const auto& [from, to] :
           std::vector<std::pair<double, double>>{{0.0, 0.2}, {0.2, 15.0}, {15.0, 101.0}}) {
        md += "| " + Format(from) + "-" + Format(std::min(to, 100.0)) + " MeV |";
        for (const auto& [lo, hi] : bands) {
          int n = 0, good3 = 0, good10 = 0;
          for (const FitPoint& p : points) {
            if (p.energy < from || p.energy >= to || p.distanceM < lo || p.distanceM > hi) {
              continue;
            }
            ++n;
            good3 += p.relativeSigma <= 0.03;
            good10 += p.relativeSigma <= 0.10;
          }
          char cell[80];
          if (n == 0) {
            std::snprintf(cell, sizeof cell, " (not computed) |");
          } else {
            std::snprintf(cell, sizeof cell, " %.0f %% / %.0f %% |", 100.0 * good3 / n,
                          100.0 * good10 / n);
          }
          md += cell;
        }
        md += "\n";
      }
    }

    // Continuity at 15 MeV, as the program evaluates it.
    {
      std::vector<double> fine;
      for (int k = 0; k <= 360; ++k) {
        fine.push_back(0.5 * k);
      }
      double worstGrid = 0.0, worstAny = 0.0;
      for (double x : {100.0, 150.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 850.0, 1000.0}) {
        for (double angle : fine) {
          const double jump = std::abs(program(14.9999, angle, x) / program(15.0, angle, x) - 1.0);
          worstAny = std::max(worstAny, jump);
          if (std::count(lbrfLowAngles.begin(), lbrfLowAngles.end(), angle) > 0) {
            worstGrid = std::max(worstGrid, jump);
          }
        }
      }
      char text[300];
      std::snprintf(text, sizeof text,
                    "\nContinuity at 15 MeV, 100-1000 m: largest |R(14.9999 MeV) / R(15 MeV) - 1| "
                    "%.2f %% at the program's angles (the low-set grid angles), %.2f %% at every "
                    "0.5 degree from 0 to 180.\n",
                    100 * worstGrid, 100 * worstAny);
      md += text;
    }

    // Open silo of 75 degrees, no shield, detectors 1 m above the source (or
    // at the set's own height).
    const double h = definition.siloDetectorHeightM;
    char heightText[80];
    std::snprintf(heightText, sizeof heightText, "detectors %g m %s the source", std::abs(h),
                  h >= 0.0 ? "above" : "below");
    md += "\nOpen 75-degree silo without shield, " + std::string(heightText) +
          ": the cone "
          "integral of the check Monte Carlo response (ln-linear between its grid angles and "
          "distances) and of the program's response, " +
          out.unit + " per source photon:\n\n";
    md += "| E (MeV) | x (m) | Monte Carlo | EvaluateLbrf | ratio |\n|---|---|---|---|---|\n";
    std::string silo = "energy_MeV\tdistance_m\tcone_integral_mc_" + out.unit +
                       "\tcone_integral_program_" + out.unit + "\n";
    for (std::size_t p = 0; p < checked.problems.size(); ++p) {
      const BeamProblem& problem = checked.problems[p];
      if (problem.energy != 0.662 && problem.energy != 1.25 && problem.energy != 6.0) {
        continue;
      }
      for (double x : {100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0}) {
        const int steps = options.quick ? 30 : 600;
        const double mc = ConeIntegral(75.0, x, h, steps, [&](double angle, double slant) {
          return InterpolatedResponse(problem, checked.responses[p], angle, slant);
        });
        const double ev = ConeIntegral(75.0, x, h, steps, [&](double angle, double slant) {
          return program(problem.energy, angle, slant);
        });
        char line[200];
        std::snprintf(line, sizeof line, "%g\t%g\t%.5e\t%.5e\n", problem.energy, x, mc, ev);
        silo += line;
        std::snprintf(line, sizeof line, "| %g | %g | %.4e | %.4e | %.3f |\n", problem.energy, x,
                      mc, ev, ev / mc);
        md += line;
      }
    }
    WriteFileAtomically(dir + "lbrf-silo.tsv", silo);
    WriteFileAtomically(dir + "lbrf-accuracy.md", md);

    std::int64_t collisions = 0;
    for (const Computed* c : {&fitted, &checked}) {
      for (std::size_t p = 0; p < c->problems.size() && c->responses[p].collisions > 0; ++p) {
        collisions += c->responses[p].collisions;
        std::fprintf(stderr, "  E = %-6g MeV: %8lld histories, %6.0f collisions each, %6.1f s\n",
                     c->problems[p].energy, static_cast<long long>(c->problems[p].histories),
                     static_cast<double>(c->responses[p].collisions) / c->problems[p].histories,
                     c->responses[p].seconds);
      }
    }
    std::fprintf(stderr, "%s", md.c_str());
    std::fprintf(stderr, "doril_lbrf: %lld collisions; %.0f s in all\n",
                 static_cast<long long>(collisions), elapsed());
  };
  finish({definition.description, definition.unit, definition.outDir}, fitted, checked);
  if (options.refitFrom.empty() && definition.computeMany) {
    for (std::size_t k = 0; k < definition.alsoWrite.size(); ++k) {
      Computed otherFitted{fitted.problems, fittedMany.at(k + 1)};
      Computed otherChecked{checked.problems, checkedMany.at(k + 1)};
      finish(definition.alsoWrite[k], otherFitted, otherChecked);
    }
  }
}

}  // namespace doril::lbrf
