/*
 * Takes one response set from its list of energies to its finished files. RunResponseSet lays out
 * the fit and check problems, fills their responses by Monte Carlo or, for a refit, from earlier
 * value tables, and hands them to FinishSet. That step fits the coefficients, writes them, loads
 * the written files back and judges the loaded tables against the computed values, so write, load
 * and report have to stay in this order. Further quantities scored on the same histories pass
 * through FinishSet again with the same problems. One clock, started at the beginning, serves the
 * progress and timing lines throughout.
 */
#include "tools/lbrf/pipeline/response_set.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "model/response_grids.h"
#include "skyshine/lbrf_evaluation.h"
#include "skyshine/lbrf_tables.h"
#include "tools/lbrf/pipeline/coefficient_files.h"
#include "tools/lbrf/pipeline/set_report.h"
#include "tools/lbrf/pipeline/set_table.h"
#include "tools/lbrf/pipeline/set_values.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {

namespace {

// Wall time since the set was started, for the progress lines.
struct SetClock {
  // Set on construction, so declaring a SetClock starts it. The steady clock does not follow
  // changes of the system time, which keeps the elapsed time from jumping.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// The runs of one set: the fit runs and the check runs, and with several
// quantities from the same histories the responses of each (this set's
// first).
struct SetRuns {
  ComputedRuns fitted, checked;
  // Indexed by quantity, then by problem. Element 0 is also copied to fitted.responses and
  // checked.responses; on a refit both lists stay empty.
  std::vector<std::vector<BeamResponse>> fittedMany, checkedMany;
};

// Node-by-node fits at the grid energies: the starting point of the joint fit.
CoefficientSets NodeFits(const std::vector<FitPoint>& points, const JointFitOptions& fit) {
  CoefficientSets sets = ProgramGridSets();
  for (int s = 0; s < 2; ++s) {
    CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<double>& grid = s == 0 ? LowGridEnergies() : HighGridEnergies();
    for (std::size_t i = 0; i < grid.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        std::vector<ResponsePoint> node;
        for (const FitPoint& p : points) {
          // Comparing doubles exactly works as long as the points carry the very grid values their
          // runs were made from. A rounded energy or angle would drop out of its node without
          // notice.
          if (p.energy == grid[i] && p.angleDeg == set.anglesDeg[j]) {
            node.push_back({p.distanceM, p.response, p.relativeSigma});
          }
        }
        FormCoefficients& f = set.coefficients[i][j];
        // Up to three tries, with fit.maxSigma, then 0.3, then 1e300, which shuts out practically
        // nothing. A try runs only when the one before it failed, so noisier values are let in
        // just at nodes that need them. A node that fails all three ends the set, since the joint
        // fit needs a start at every node.
        if (!FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, fit.maxSigma) &&
            !FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, 0.3) &&
            !FitForm(node, grid[i], fit.lo, fit.hi, fit.floor, f, 1e300)) {
          throw std::runtime_error("no start for the fit at E = " + FormatNumber(grid[i]) +
                                   " MeV, " + FormatNumber(set.anglesDeg[j]) + " deg");
        }
      }
    }
  }
  return sets;
}

// Pairs grid[i] with set.coefficients[i], so the grid must be the one the set was fitted on, in
// the same order. The unit goes into the title text and scales nothing.
std::vector<CoefficientBlock> Blocks(const CoefficientSet& set, const std::vector<double>& grid,
                                     const std::string& description, const std::string& unit) {
  std::vector<CoefficientBlock> blocks;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    CoefficientBlock block;
    block.title = "E=" + FormatNumber(grid[i]) + " MeV  " + description + ": angle(deg) a b c, R(" +
                  unit +
                  "/photon) = 1.308E-11*E*X**b*exp(a-c*X), X(m) at "
                  "0.0012 g/cm3";
    block.anglesDeg = set.anglesDeg;
    block.coefficients = set.coefficients[i];
    blocks.push_back(block);
  }
  return blocks;
}

// The Monte Carlo of the fit and the check runs on a thread of its own, the
// progress shown on stderr meanwhile.
void ComputeRuns(const ResponseSetDefinition& definition, const PipelineOptions& options,
                 const SetClock& clock, SetRuns& runs) {
  BeamSettings checkSettings = definition.settings;
  // XOR with a nonzero constant differs from the fit seed whatever that is, and repeats from run
  // to run. With equal seeds the check would not be independent of the fitted values.
  checkSettings.seed = definition.settings.seed ^ 0x5bd1e995u;  // streams of their own
  // PassHistories is given the far options so that the sum covers the passes as they will be run.
  // The percentage and the end of the loop below rest on this total.
  const std::int64_t total = PassHistories(runs.fitted.problems, options.far) +
                             PassHistories(runs.checked.problems, options.far);
  // computeMany takes precedence when it is set. OneQuantity wraps the single computation into a
  // list of one, so both kinds are handled alike from here on.
  const PassComputer compute = definition.computeMany ? PassComputer(definition.computeMany)
                                                      : OneQuantity(definition.compute);
  std::atomic<std::int64_t> done{0};
  // The thread fills runs while this one reads just the atomic counter. The responses may be used
  // after join() and not before.
  std::thread runner([&] {
    runs.fittedMany =
        ComputeInPasses(compute, runs.fitted.problems, definition.settings, options.far, &done);
    runs.checkedMany =
        ComputeInPasses(compute, runs.checked.problems, checkSettings, options.far, &done);
    runs.fitted.responses = runs.fittedMany.front();
    runs.checked.responses = runs.checkedMany.front();
  });
  for (;;) {
    const std::int64_t n = done.load();
    const double t = clock.Elapsed();
    // The time left assumes the pace so far: a quarter done after 100 s gives 100 * 3 / 1 = 300 s.
    // Before any history is counted there is no pace, and 0 is shown instead of dividing by zero.
    // The carriage return makes each line overwrite the last.
    std::fprintf(stderr,
                 "\rdoril_lbrf: %lld of %lld histories (%5.1f %%), %6.0f s, about %6.0f s left",
                 static_cast<long long>(n), static_cast<long long>(total), 100.0 * n / total, t,
                 n > 0 ? t * (total - n) / n : 0.0);
    // Tested after printing, so the finished count is still shown. The loop ends only once done
    // reaches total, so a computer has to count its histories there.
    if (n >= total) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.quick ? 100 : 2000));
  }
  runner.join();
  std::fprintf(stderr, "\n");
}

// The joint fit of the fit values, from node-by-node fits, its report on
// stderr.
CoefficientSets FitSet(const std::vector<FitPoint>& points, const PipelineOptions& options,
                       double secondsBefore, const SetClock& clock) {
  const CoefficientSets startSets = NodeFits(points, options.fit);
  JointFitReport report;
  JointFitOptions fitOptions = options.fit;
  if (options.quick) {
    // Lowers the limit to 30 for quick runs but keeps a smaller configured one.
    fitOptions.maxIterations = std::min(fitOptions.maxIterations, 30);
  }
  const CoefficientSets sets = FitJointly(points, startSets, fitOptions, report);
  std::fprintf(stderr,
               "doril_lbrf: joint fit of %d values, %d iterations, cost %.4g (node fits %.4g), "
               "%.0f s\n",
               report.points, report.iterations, report.cost, report.startCost,
               clock.Elapsed() - secondsBefore);
  // Shown for the result and for its starting point, so that the effect of the joint fit on the
  // step between the two sets can be read off directly.
  std::fprintf(stderr, "doril_lbrf: jump at 15 MeV %.2f %% (node fits %.2f %%)\n",
               100 * ContinuityJump(sets, sets.low.anglesDeg, {100, 300, 1000}),
               100 * ContinuityJump(startSets, startSets.low.anglesDeg, {100, 300, 1000}));
  return sets;
}

// Histories, collisions and time of every energy computed, then the
// accuracy report, on stderr.
void PrintSummary(const ComputedRuns& fitted, const ComputedRuns& checked,
                  const std::string& accuracy, const SetClock& clock) {
  std::int64_t collisions = 0;
  for (const ComputedRuns* c : {&fitted, &checked}) {
    // Ends at the first problem without collisions, so responses that carry no transport counts
    // print no line and add nothing to the total.
    for (std::size_t p = 0; p < c->problems.size() && c->responses[p].collisions > 0; ++p) {
      collisions += c->responses[p].collisions;
      std::fprintf(stderr, "  E = %-6g MeV: %8lld histories, %6.0f collisions each, %6.1f s\n",
                   c->problems[p].energy, static_cast<long long>(c->problems[p].histories),
                   static_cast<double>(c->responses[p].collisions) / c->problems[p].histories,
                   c->responses[p].seconds);
    }
  }
  std::fprintf(stderr, "%s", accuracy.c_str());
  std::fprintf(stderr, "doril_lbrf: %lld collisions; %.0f s in all\n",
               static_cast<long long>(collisions), clock.Elapsed());
}

// The values the set's table is built from (TableSourcesIn): a Monte Carlo
// run's own, so that any kept apart in its folder from an earlier run go; a
// refit's are those of the folder refitted, later values kept apart included.
void PlaceTableValues(const std::string& refitFrom, const std::string& dir) {
  const std::string from = refitFrom + "/";
  // True when the refitted folder builds its table from values kept apart. Those are then carried
  // over; otherwise files of the same names in dir are deleted below.
  const bool keep =
      !refitFrom.empty() && TableSourcesIn(from).values == from + kTableValuesFileName;
  std::error_code error;
  // In the same folder the files are already in place. With an error code, equivalent() returns
  // false on failure instead of throwing, and the copy goes ahead.
  if (keep && std::filesystem::equivalent(refitFrom, dir, error)) {
    return;
  }
  for (const char* name : {kTableValuesFileName, kTableCheckFileName}) {
    if (keep) {
      std::ifstream in(from + name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // Set when the file could not be opened. Both names are copied, so a missing check file also
      // ends the refit with an error.
      if (!in) {
        throw std::runtime_error("cannot read " + from + name);
      }
      WriteFileAtomically(dir + name, text.str());
    } else if (std::filesystem::remove(dir + name, error)) {
      std::fprintf(stderr, "doril_lbrf: %s%s removed: the table is built from this run's values\n",
                   dir.c_str(), name);
    }
  }
}

// One computed set: the fit, the coefficient files and every table, in
// out.outDir.
void FinishSet(const SetOutput& out, ComputedRuns fitted, ComputedRuns checked,
               const ResponseSetDefinition& definition, const PipelineOptions& options,
               double monteCarloSeconds, const SetClock& clock) {
  const std::string dir = out.outDir + "/";
  // A refit skips this because its values come from tables already. The runs are this function's
  // own copies, so the caller's responses keep their full precision.
  if (options.refitFrom.empty()) {
    // Fit the values as the tables hold them, so that a refit of the tables
    // gives the same coefficients bit for bit.
    for (ComputedRuns* c : {&fitted, &checked}) {
      for (BeamResponse& r : c->responses) {
        RoundAsWritten(r);
      }
    }
  }
  // Has to follow the rounding above, or the fit would see the unrounded values.
  const std::vector<FitPoint> points = PointsOf(fitted);
  const CoefficientSets sets = FitSet(points, options, monteCarloSeconds, clock);
  WriteFileAtomically(dir + "LOWGAM.DAT", FormatCoefficientFile(Blocks(sets.low, LowGridEnergies(),
                                                                       out.description, out.unit)));
  WriteFileAtomically(
      dir + "HIGHGAM.DAT",
      FormatCoefficientFile(Blocks(sets.high, HighGridEnergies(), out.description, out.unit)));

  // Everything below as the program sees it: the written files through its loader.
  LbrfTables tables;
  // Going through the files brings in the rounding of the printed coefficients, so the comparisons
  // below cover writing and loading as well as the fit.
  LoadLbrfTables(tables, dir + "LOWGAM.DAT", dir + "HIGHGAM.DAT");
  // Refers to the local tables, so it must not be kept beyond this call.
  const ProgramResponse program = [&tables](double e, double angle, double x) {
    return EvaluateLbrf(tables, e, angle, x, kReferenceAirDensity);
  };
  WriteFileAtomically(dir + "lbrf-values.tsv",
                      ValuesTable(fitted, true, options.fit, out.unit, program));
  WriteFileAtomically(dir + "lbrf-check.tsv",
                      ValuesTable(checked, false, options.fit, out.unit, program));
  WriteFileAtomically(dir + "lbrf-fit.tsv", FitTable(sets));
  WriteFileAtomically(dir + "lbrf-curves.tsv", CurvesTable(program, out.unit));
  const SiloTables silo =
      OpenSiloTables(checked, program, definition.siloDetectorHeightM, out.unit, options.quick);
  const std::string accuracy = AccuracyReport(fitted, checked, points, program) + silo.markdown;
  WriteFileAtomically(dir + "lbrf-silo.tsv", silo.table);
  WriteFileAtomically(dir + "lbrf-accuracy.md", accuracy);
  PrintSummary(fitted, checked, accuracy, clock);
  // Settles which value files lie in dir, and therefore comes before the table is built from them.
  PlaceTableValues(options.refitFrom, dir);
  WriteSetTable(dir, out.description, out.unit);
}

}  // namespace

// Puts the single list into an outer list of one element, the shape the passes expect. The
// computer is captured by copy, so the result does not depend on the argument's lifetime.
PassComputer OneQuantity(const ResponseComputer& compute) {
  return [compute](const std::vector<BeamProblem>& problems, const BeamSettings& settings,
                   std::atomic<std::int64_t>* done) {
    return std::vector<std::vector<BeamResponse>>{compute(problems, settings, done)};
  };
}

// Holds a reference to the table, which must outlive the returned function and its copies.
ResponseComputer InfiniteAir(const AirTable& table) {
  return [&table](const std::vector<BeamProblem>& problems, const BeamSettings& settings,
                  std::atomic<std::int64_t>* done) {
    return ComputeBeamResponses(table, problems, settings, done);
  };
}

void RunResponseSet(const AirTable& table, const ResponseSetDefinition& definition,
                    const PipelineOptions& options) {
  const SetClock clock;
  std::vector<double> fitEnergies = GridEnergies();
  for (double e : FitEnergies(options.quick)) {
    fitEnergies.push_back(e);
  }
  // The fit energies were appended behind the grid energies; sorting puts the problems, and with
  // them the summary lines, in ascending order of energy.
  std::sort(fitEnergies.begin(), fitEnergies.end());
  const double density = definition.settings.density;
  SetRuns runs;
  runs.fitted.problems = MakeProblems(table, density, fitEnergies, options, 1.0);
  // Half the histories of a fit run: at 1 MeV and scale 1 that is 120000 against 240000.
  runs.checked.problems = MakeProblems(table, density, CheckEnergies(options.quick), options, 0.5);
  if (!options.refitFrom.empty()) {
    runs.fitted.responses =
        ReadValues(options.refitFrom + "/lbrf-values.tsv", runs.fitted.problems);
    runs.checked.responses =
        ReadValues(options.refitFrom + "/lbrf-check.tsv", runs.checked.problems);
  } else {
    ComputeRuns(definition, options, clock, runs);
  }
  // Marks the end of the Monte Carlo, or of reading on a refit. FitSet subtracts it to give the
  // time spent since.
  const double monteCarloSeconds = clock.Elapsed();
  FinishSet({definition.description, definition.unit, definition.outDir}, runs.fitted, runs.checked,
            definition, options, monteCarloSeconds, clock);
  if (options.refitFrom.empty() && definition.computeMany) {
    for (std::size_t k = 0; k < definition.alsoWrite.size(); ++k) {
      // List 0 belongs to the set itself, so output k takes list k + 1. at() throws if computeMany
      // returned fewer lists than alsoWrite needs.
      FinishSet(definition.alsoWrite[k], {runs.fitted.problems, runs.fittedMany.at(k + 1)},
                {runs.checked.problems, runs.checkedMany.at(k + 1)}, definition, options,
                monteCarloSeconds, clock);
    }
  }
}

}  // namespace doril::lbrf
