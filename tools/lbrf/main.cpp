// doril_lbrf: computes the line-beam response of air on the program's energy
// and angle grids, fits the three coefficients per grid point and writes
// LOWGAM.DAT, HIGHGAM.DAT and the report tables.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/response_grids.h"
#include "tools/lbrf/coefficient_files.h"
#include "tools/lbrf/line_beam.h"
#include "tools/lbrf/response_fit.h"

namespace {

using namespace doril::lbrf;

// The program's grids; the responses are computed at the decimal grid energies.
const std::vector<double> kLowEnergies(doril::lbrfLowEnergiesDecimal.begin(),
                                       doril::lbrfLowEnergiesDecimal.end());
const std::vector<double> kLowAngles(doril::lbrfLowAngles.begin(), doril::lbrfLowAngles.end());
const std::vector<double> kHighEnergies(doril::lbrfHighEnergies.begin(),
                                        doril::lbrfHighEnergies.end());
const std::vector<double> kHighAngles(doril::lbrfHighAngles.begin(), doril::lbrfHighAngles.end());

const std::vector<double> kDistances = {10,  15,  20,  30,  40,  50,   70,   100,  150,  200, 300,
                                        400, 500, 600, 700, 850, 1000, 1250, 1500, 2000, 2500};
const std::vector<double> kQuickDistances = {10, 20, 40, 70, 100, 200, 400, 1000, 2500};

struct Options {
  bool quick = false;
  int threads = 2;
  std::uint64_t seed = 20240611;
  double historyScale = 1.0;
  double fitLo = 30.0, fitHi = 1500.0;
  double fitMeanFreePaths = 12.0;  // the fit also stops at this many mean free paths
  double relativeFloor = 0.1;
  double maxSigma = kMaxFitSigma;
  std::string outDir = ".";
  std::string airTable = DORIL_LBRF_AIR_TABLE;
  std::string refitFrom;    // non-empty: refit the values in this lbrf-values.tsv
  double onlyEnergy = 0.0;  // > 0: compute this energy alone and print its table
  double importanceFactor = 0.5;
};

void Usage() {
  std::cout << "usage: doril_lbrf [--quick] [--threads N] [--seed S] [--scale F]\n"
               "                  [--fit-range LO HI] [--out DIR] [--air-table FILE]\n"
               "       doril_lbrf --only E [--threads N] [--seed S] [--scale F]\n"
               "       doril_lbrf --refit VALUES [--fit-range LO HI] [--out DIR]\n"
               "Computes the line-beam response of air to a photon beam by Monte Carlo,\n"
               "fits R = kappa E X^b exp(a - c X) for every grid energy and angle, and\n"
               "writes LOWGAM.DAT, HIGHGAM.DAT, lbrf-values.tsv and lbrf-fit.tsv into DIR.\n"
               "--scale multiplies the number of histories (1: the committed precision);\n"
               "--quick runs a few seconds. --only E computes energy E (MeV) alone on\n"
               "the grid angles and prints the responses as a table. --refit fits again\n"
               "the values of an earlier run's lbrf-values.tsv, without any Monte Carlo.\n"
               "Fit and variance-reduction settings (defaults): --floor 0.1 (misfit floor\n"
               "in the fit weights), --max-sigma 0.15 (values more uncertain are left\n"
               "out), --importance 0.5 (weight-window decay per mean free path).\n";
}

double NumberArgument(int argc, char** argv, int& i) {
  if (i + 1 >= argc)
    throw std::runtime_error(std::string("missing value after ") + argv[i]);
  char* end = nullptr;
  const double value = std::strtod(argv[++i], &end);
  if (end == argv[i] || *end != '\0' || !std::isfinite(value)) {
    throw std::runtime_error(std::string("not a number: ") + argv[i]);
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      o.quick = true;
    } else if (a == "--threads") {
      o.threads = std::max(1, static_cast<int>(NumberArgument(argc, argv, i)));
    } else if (a == "--seed") {
      o.seed = static_cast<std::uint64_t>(NumberArgument(argc, argv, i));
    } else if (a == "--scale") {
      o.historyScale = NumberArgument(argc, argv, i);
    } else if (a == "--fit-range") {
      o.fitLo = NumberArgument(argc, argv, i);
      o.fitHi = NumberArgument(argc, argv, i);
    } else if (a == "--out") {
      if (++i >= argc)
        throw std::runtime_error("missing directory after --out");
      o.outDir = argv[i];
    } else if (a == "--air-table") {
      if (++i >= argc)
        throw std::runtime_error("missing file after --air-table");
      o.airTable = argv[i];
    } else if (a == "--floor") {
      o.relativeFloor = NumberArgument(argc, argv, i);
    } else if (a == "--max-sigma") {
      o.maxSigma = NumberArgument(argc, argv, i);
    } else if (a == "--refit") {
      if (++i >= argc)
        throw std::runtime_error("missing file after --refit");
      o.refitFrom = argv[i];
    } else if (a == "--only") {
      o.onlyEnergy = NumberArgument(argc, argv, i);
    } else if (a == "--importance") {
      o.importanceFactor = NumberArgument(argc, argv, i);
    } else if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else {
      throw std::runtime_error("unknown option " + a + " (try --help)");
    }
  }
  return o;
}

// Histories per energy at scale 1, chosen so that every energy costs about
// the same time.
std::int64_t BaseHistories(double energy) {
  if (energy < 0.05)
    return 90000;
  if (energy < 0.15)
    return 60000;
  if (energy < 1.5)
    return 60000;
  if (energy < 12)
    return 45000;
  return 30000;
}

std::string FormatEnergy(double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", e);
  return text;
}

struct GridResult {
  std::string setName;
  double energy, angle;
  std::vector<ResponsePoint> points;
  std::vector<double> firstFraction;
  FormCoefficients fit;
  double fitHi, devFit, devAll, within10Lo, within10Hi, worstSigma;
  int excluded = 0;  // points in the fitted range left out for their uncertainty
};

// Responses of every problem read back from a values table written by an
// earlier run with the same grids and distances (for refitting only).
std::vector<BeamResponse> ReadValues(const std::string& path,
                                     const std::vector<BeamProblem>& problems) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  std::vector<BeamResponse> responses(problems.size());
  for (std::size_t p = 0; p < problems.size(); ++p) {
    const std::size_t n = problems[p].anglesDeg.size() * problems[p].distancesM.size();
    responses[p].dose.assign(n, -1.0);
    responses[p].doseSigma.assign(n, 0.0);
    responses[p].firstCollision.assign(n, 0.0);
  }
  std::string line;
  std::getline(in, line);
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream fields(line);
    std::string set;
    double e, angle, distance, dose, rel, first;
    if (!(fields >> set >> e >> angle >> distance >> dose >> rel >> first)) {
      throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": bad row");
    }
    for (std::size_t p = 0; p < problems.size(); ++p) {
      const BeamProblem& problem = problems[p];
      if (problem.energy != e)
        continue;
      const auto ia = std::find(problem.anglesDeg.begin(), problem.anglesDeg.end(), angle);
      const auto id = std::find(problem.distancesM.begin(), problem.distancesM.end(), distance);
      if (ia == problem.anglesDeg.end() || id == problem.distancesM.end())
        continue;
      const std::size_t i = (ia - problem.anglesDeg.begin()) * problem.distancesM.size() +
                            (id - problem.distancesM.begin());
      responses[p].dose[i] = dose;
      responses[p].doseSigma[i] = rel * dose;
      responses[p].firstCollision[i] = first * dose;
    }
  }
  for (const BeamResponse& r : responses) {
    for (double d : r.dose) {
      if (d < 0.0)
        throw std::runtime_error(path + " does not hold every grid value");
    }
  }
  return responses;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const AirTable table = LoadAirTable(options.airTable);
    const std::vector<double>& distances = options.quick ? kQuickDistances : kDistances;

    // One problem per distinct energy, scoring the angles of every grid it is on.
    std::set<double> energySet(kLowEnergies.begin(), kLowEnergies.end());
    energySet.insert(kHighEnergies.begin(), kHighEnergies.end());
    std::vector<BeamProblem> problems;
    std::int64_t totalHistories = 0;
    const std::set<double> energies =
        options.onlyEnergy > 0.0 ? std::set<double>{options.onlyEnergy} : energySet;
    for (double e : energies) {
      std::set<double> angles;
      // Grid energies score the angles of their grids; another energy (with
      // --only) those of the grid that the program uses for it.
      const bool low = std::count(kLowEnergies.begin(), kLowEnergies.end(), e) > 0;
      const bool high = std::count(kHighEnergies.begin(), kHighEnergies.end(), e) > 0;
      if (low || (!high && e < 15.0)) {
        angles.insert(kLowAngles.begin(), kLowAngles.end());
      }
      if (high || (!low && e >= 15.0)) {
        angles.insert(kHighAngles.begin(), kHighAngles.end());
      }
      BeamProblem problem;
      problem.energy = e;
      problem.anglesDeg.assign(angles.begin(), angles.end());
      problem.distancesM = distances;
      problem.histories =
          options.quick
              ? 40
              : std::max<std::int64_t>(10, std::llround(BaseHistories(e) * options.historyScale));
      if (options.quick)
        problem.distancesM = kQuickDistances;
      totalHistories += problem.histories;
      problems.push_back(problem);
    }

    BeamSettings settings;
    settings.threads = options.threads;
    settings.seed = options.seed;
    settings.importanceFactor = options.importanceFactor;
    std::atomic<std::int64_t> done{0};
    std::vector<BeamResponse> responses;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!options.refitFrom.empty()) {
      responses = ReadValues(options.refitFrom, problems);
    } else {
      std::thread runner(
          [&] { responses = ComputeBeamResponses(table, problems, settings, &done); });
      for (;;) {
        const std::int64_t n = done.load();
        std::fprintf(stderr, "\rdoril_lbrf: %lld of %lld histories (%5.1f %%), %6.0f s",
                     static_cast<long long>(n), static_cast<long long>(totalHistories),
                     100.0 * n / totalHistories, elapsed());
        if (n >= totalHistories) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.quick ? 100 : 1000));
      }
      runner.join();
      std::fprintf(stderr, "\n");
    }
    if (options.onlyEnergy > 0.0) {
      // One energy alone, on the standard output, for checks between grid energies.
      const BeamProblem& problem = problems.front();
      const BeamResponse& response = responses.front();
      std::printf("# E = %g MeV, %lld histories, %.0f collisions each, %.1f s\n", problem.energy,
                  static_cast<long long>(problem.histories),
                  static_cast<double>(response.collisions) / problem.histories, response.seconds);
      std::printf("angle_deg\tdistance_m\tresponse_rad\trel_sigma\tfirst_collision_fraction\n");
      for (std::size_t i = 0; i < response.dose.size(); ++i) {
        std::printf("%g\t%g\t%.6e\t%.4f\t%.4f\n", problem.anglesDeg[i / problem.distancesM.size()],
                    problem.distancesM[i % problem.distancesM.size()], response.dose[i],
                    response.dose[i] > 0 ? response.doseSigma[i] / response.dose[i] : 0.0,
                    response.dose[i] > 0 ? response.firstCollision[i] / response.dose[i] : 0.0);
      }
      return 0;
    }

    // Fit every grid point and collect the report.
    std::vector<GridResult> results;
    auto fitSet = [&](const std::string& name, const std::vector<double>& energies,
                      const std::vector<double>& angles, std::vector<CoefficientBlock>& blocks) {
      for (double e : energies) {
        const std::size_t p = std::distance(energySet.begin(), energySet.find(e));
        const BeamProblem& problem = problems[p];
        const BeamResponse& response = responses[p];
        CoefficientBlock block;
        std::ostringstream title;
        title << "E=" << FormatEnergy(e) << " MeV  line-beam response of air: angle(deg) a b c,"
              << " R(rad/photon) = 1.308E-11*E*X**b*exp(a-c*X), X(m) at 0.0012 g/cm3";
        block.title = title.str();
        // Fitted range: from fitLo to fitHi, but not beyond fitMeanFreePaths
        // of the beam photons, where the response is negligible and the Monte
        // Carlo values are no longer reliable.
        const double mfp =
            0.01 / EvaluateAirPoint(table, 0.0012, ResponseKind::AbsorbedDose, e).muTotal;
        const double fitHi = std::min(options.fitHi, options.fitMeanFreePaths * mfp);
        for (double angle : angles) {
          const std::size_t ia =
              std::distance(problem.anglesDeg.begin(),
                            std::find(problem.anglesDeg.begin(), problem.anglesDeg.end(), angle));
          GridResult g;
          g.setName = name;
          g.energy = e;
          g.angle = angle;
          g.worstSigma = 0.0;
          for (std::size_t id = 0; id < distances.size(); ++id) {
            const std::size_t i = ia * distances.size() + id;
            const double dose = response.dose[i];
            const double rel = dose > 0.0 ? response.doseSigma[i] / dose : 1.0;
            g.points.push_back({distances[id], dose, rel});
            g.firstFraction.push_back(dose > 0.0 ? response.firstCollision[i] / dose : 0.0);
            if (distances[id] >= options.fitLo && distances[id] <= fitHi) {
              if (rel <= options.maxSigma) {
                g.worstSigma = std::max(g.worstSigma, rel);
              } else {
                ++g.excluded;
              }
            }
          }
          g.fitHi = fitHi;
          if (!FitForm(g.points, e, options.fitLo, fitHi, options.relativeFloor, g.fit,
                       options.maxSigma) &&
              !FitForm(g.points, e, options.fitLo, fitHi, options.relativeFloor, g.fit, 1e300)) {
            throw std::runtime_error("fit failed at E = " + FormatEnergy(e) + " MeV, angle " +
                                     FormatEnergy(angle));
          }
          g.devFit =
              MaxRelativeDeviation(g.points, g.fit, e, options.fitLo, fitHi, options.maxSigma);
          g.devAll = MaxRelativeDeviation(g.points, g.fit, e, 10.0, 2500.0, options.maxSigma);
          RangeWithin(g.points, g.fit, e, std::sqrt(options.fitLo * fitHi), 0.10, g.within10Lo,
                      g.within10Hi);
          block.anglesDeg.push_back(angle);
          block.coefficients.push_back(g.fit);
          results.push_back(g);
        }
        blocks.push_back(block);
      }
    };
    std::vector<CoefficientBlock> lowBlocks, highBlocks;
    fitSet("low", kLowEnergies, kLowAngles, lowBlocks);
    fitSet("high", kHighEnergies, kHighAngles, highBlocks);

    std::string values =
        "set\tenergy_MeV\tangle_deg\tdistance_m\tresponse_rad\trel_sigma\tfirst_collision_"
        "fraction\tfit_rad\tfit_rel_dev\tused_in_fit\n";
    std::string fits =
        "set\tenergy_MeV\tangle_deg\ta\tb\tc\tfit_from_m\tfit_to_m\tmax_dev_fit_range\tmax_dev_10_"
        "2500m\t"
        "within_10pct_from_m\twithin_10pct_to_m\tmax_rel_sigma_used\tpoints_left_out\n";
    char line[400];
    for (const GridResult& g : results) {
      for (std::size_t id = 0; id < g.points.size(); ++id) {
        const ResponsePoint& p = g.points[id];
        const double f = FormValue(g.fit, g.energy, p.distanceM);
        std::snprintf(line, sizeof line, "%s\t%g\t%g\t%g\t%.8e\t%.4e\t%.4f\t%.6e\t%.4e\t%d\n",
                      g.setName.c_str(), g.energy, g.angle, p.distanceM, p.response,
                      p.relativeSigma, g.firstFraction[id], f,
                      p.response > 0.0 ? f / p.response - 1.0 : 0.0,
                      p.distanceM >= options.fitLo && p.distanceM <= g.fitHi && p.response > 0.0 &&
                              p.relativeSigma <= options.maxSigma
                          ? 1
                          : 0);
        values += line;
      }
      std::snprintf(line, sizeof line,
                    "%s\t%g\t%g\t%.8e\t%.8e\t%.8e\t%g\t%.0f\t%.4f\t%.4f\t%g\t%g\t%.4f\t%d\n",
                    g.setName.c_str(), g.energy, g.angle, g.fit.a, g.fit.b, g.fit.c, options.fitLo,
                    g.fitHi, g.devFit, g.devAll, g.within10Lo, g.within10Hi, g.worstSigma,
                    g.excluded);
      fits += line;
    }
    const std::string dir = options.outDir + "/";
    WriteFileAtomically(dir + "LOWGAM.DAT", FormatCoefficientFile(lowBlocks));
    WriteFileAtomically(dir + "HIGHGAM.DAT", FormatCoefficientFile(highBlocks));
    WriteFileAtomically(dir + "lbrf-values.tsv", values);
    WriteFileAtomically(dir + "lbrf-fit.tsv", fits);

    double worstFit = 0.0, worstSigma = 0.0;
    std::int64_t collisions = 0;
    for (const GridResult& g : results) {
      worstFit = std::max(worstFit, g.devFit);
      worstSigma = std::max(worstSigma, g.worstSigma);
    }
    for (std::size_t p = 0; p < problems.size(); ++p) {
      collisions += responses[p].collisions;
      std::fprintf(stderr, "  E = %-5g MeV: %8lld histories, %6.0f collisions each, %6.1f s\n",
                   problems[p].energy, static_cast<long long>(problems[p].histories),
                   static_cast<double>(responses[p].collisions) / problems[p].histories,
                   responses[p].seconds);
    }
    std::fprintf(
        stderr,
        "doril_lbrf: %zu grid points fitted from %g m to %g m or %g mean free paths; largest fit "
        "deviation %.1f %%, "
        "largest statistical uncertainty %.1f %%; %lld collisions in %.0f s\n",
        results.size(), options.fitLo, options.fitHi, options.fitMeanFreePaths, 100 * worstFit,
        100 * worstSigma, static_cast<long long>(collisions), elapsed());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "doril_lbrf: %s\n", e.what());
    return 1;
  }
}
