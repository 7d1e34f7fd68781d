/*
 * Turns the parsed options into one of four runs: a refit of a stored set's table, the open silo
 * by direct Monte Carlo, one energy printed as a table, or a whole response set. The last two
 * share a ResponseSetDefinition, which carries the text, unit, settings, folders and the functions
 * that compute a list of problems. Over the ground those functions replace the infinite-air one.
 * The functions refer to the loaded air and soil tables without copying them, so the tables must
 * live until the run ends.
 */
#include "tools/lbrf/cli/tool_run.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lbrf/pipeline/set_table.h"
#include "tools/lbrf/transport/dose_importance.h"
#include "tools/lbrf/transport/ground_beam.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {

namespace {

// The open 75-degree silo over the ground and in air, both quantities, by
// direct Monte Carlo: a table on the standard output.
void DirectSilo(const AirTable& air, const AirTable& soil, const BeamSettings& settings,
                const Options& options) {
  const std::vector<ResponseKind> kinds = {ResponseKind::AbsorbedDose,
                                           ResponseKind::AmbientDoseEquivalent};
  // A positive onlyEnergy replaces the three default energies instead of joining them.
  const std::vector<double> energies = options.onlyEnergy > 0.0
                                           ? std::vector<double>{options.onlyEnergy}
                                           : std::vector<double>{0.662, 1.25, 6.0};
  std::printf("# open 75-degree silo, source %g m and detectors %g m above soil of %g g/cm3\n",
              options.groundSettings.sourceHeightM, options.groundSettings.detectorHeightM,
              options.groundSettings.soilDensity);
  std::printf(
      "energy_MeV\tdistance_m\tquantity\tground\tground_rel_sigma\tair\tair_rel_sigma\t"
      "ratio\tratio_sigma\n");
  for (double e : energies) {
    SiloProblem problem;
    problem.energy = e;
    for (int x = 100; x <= 1000; x += 100) {
      problem.distancesM.push_back(x);
    }
    // The scale has no effect on a quick run; otherwise a scale of 0.5 gives 200000 histories per
    // energy.
    problem.histories =
        options.pipeline.quick ? 200 : std::llround(400000 * options.pipeline.historyScale);
    // The same problem runs twice, the second time with just the ground flag cleared, so that
    // heights, distances and histories agree and the ratio shows the effect of the ground alone.
    GroundSettings ground = options.groundSettings;
    const SiloResult over = ComputeGroundSilo(air, soil, problem, settings, ground, kinds);
    ground.ground = false;
    const SiloResult free = ComputeGroundSilo(air, soil, problem, settings, ground, kinds);
    for (std::size_t q = 0; q < kinds.size(); ++q) {
      for (std::size_t j = 0; j < problem.distancesM.size(); ++j) {
        const double g = over.dose[q][j], a = free.dose[q][j];
        const double gs = over.doseSigma[q][j] / g, as = free.doseSigma[q][j] / a;
        // The relative sigmas add in quadrature, as for independent errors: a ratio of 1.2 from
        // sigmas of 0.03 and 0.04 gets 1.2 * 0.05 = 0.06.
        std::printf("%g\t%g\t%s\t%.5e\t%.4f\t%.5e\t%.4f\t%.4f\t%.4f\n", e, problem.distancesM[j],
                    q == 0 ? "air-dose" : "ambient-dose", g, gs, a, as, g / a,
                    g / a * std::hypot(gs, as));
      }
    }
    // Shows the finished rows before the next energy starts, even when the output goes to a file
    // or a pipe.
    std::fflush(stdout);
  }
}

// One energy alone, as a table on the standard output.
void PrintOneEnergy(const AirTable& air, const ResponseSetDefinition& definition,
                    const Options& options) {
  BeamProblem problem;
  problem.energy = options.onlyEnergy;
  problem.anglesDeg = RunAngles(problem.energy);
  problem.distancesM =
      DistancesFor(air, definition.settings.density, problem.energy, options.pipeline.quick);
  problem.histories = HistoriesFor(problem.energy, options.pipeline);
  // The list holds one quantity and one problem, so the two front() calls pick first the quantity
  // and then the problem.
  const BeamResponse r = ComputeInPasses(OneQuantity(definition.compute), {problem},
                                         definition.settings, options.pipeline.far, nullptr)
                             .front()
                             .front();
  // The count comes from the passes, with the far settings taken into account, and is the divisor
  // for the collisions per history.
  const std::int64_t histories = PassHistories({problem}, options.pipeline.far);
  std::printf("# E = %g MeV, %lld histories, %.0f collisions each, %.1f s\n", problem.energy,
              static_cast<long long>(histories), static_cast<double>(r.collisions) / histories,
              r.seconds);
  std::printf("angle_deg\tdistance_m\tresponse_%s\trel_sigma\tfirst_collision_fraction\n",
              definition.unit.c_str());
  const std::size_t nd = problem.distancesM.size();
  // The dose is a flat array with the distance running fastest: with nd = 10, i = 23 is angle 2
  // and distance 3, both counted from 0. A dose of zero prints zeros instead of dividing by it.
  for (std::size_t i = 0; i < r.dose.size(); ++i) {
    std::printf("%g\t%g\t%.6e\t%.4f\t%.4f\n", problem.anglesDeg[i / nd], problem.distancesM[i % nd],
                r.dose[i], r.dose[i] > 0 ? r.doseSigma[i] / r.dose[i] : 0.0,
                r.dose[i] > 0 ? r.firstCollision[i] / r.dose[i] : 0.0);
  }
}

// The output folders are made (or found unwritable) before an hour of Monte
// Carlo, not after it.
void EnsureOutputDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // An existing folder is no error for create_directories. If that call failed, the short circuit
  // skips is_directory, which would otherwise overwrite the error code used in the message.
  if (error || !std::filesystem::is_directory(dir, error)) {
    throw std::runtime_error("cannot create the output folder " + dir +
                             (error ? ": " + error.message() : std::string()));
  }
}

// The options that no run can use, refused before any work.
void CheckOptions(const Options& options) {
  const bool ambient = options.settings.kind == ResponseKind::AmbientDoseEquivalent;
  // These values are checked just for the runs that use them, so an infinite-air run ignores them.
  if ((options.ground || options.directSilo) &&
      (options.groundSettings.soilDensity <= 0.0 || options.groundSettings.sourceHeightM <= 0.0 ||
       options.groundSettings.detectorHeightM <= 0.0)) {
    throw std::runtime_error("the soil density and the heights above the ground must be > 0");
  }
  if (!options.doseImportance.empty() && (options.ground || options.directSilo)) {
    throw std::runtime_error("--dose-importance works in infinite air only");
  }
  if (options.farGiven && (options.ground || options.directSilo)) {
    throw std::runtime_error("--far-from and --far-share work in infinite air only");
  }
  // The negated comparisons also refuse NaN, which would pass a plain "< 0" test. A far distance
  // of 0 is allowed, a share of 0 is not.
  if (!(options.pipeline.far.fromM >= 0.0) || !(options.pipeline.far.historyShare > 0.0)) {
    throw std::runtime_error("--far-from must be >= 0 m and --far-share > 0");
  }
  if (!(options.importanceConeDeg >= 0.0 && options.importanceConeDeg <= 180.0)) {
    throw std::runtime_error("--importance-cone must be 0-180 degrees");
  }
  // With H*(10) already the main quantity there is nothing to add, so that combination is refused
  // too.
  if (!options.ambientOut.empty() && (!options.ground || ambient)) {
    throw std::runtime_error("--ambient-out goes with --ground and the air dose (it adds H*(10))");
  }
}

// The over-ground set: its description and its computation, with H*(10)
// from the same histories when --ambient-out asks for it.
void SetOverGround(const Options& options, const AirTable& air, const AirTable& soil,
                   ResponseSetDefinition& definition) {
  const bool ambient = options.settings.kind == ResponseKind::AmbientDoseEquivalent;
  std::vector<ResponseKind> kinds = {options.settings.kind};
  char where[200];
  std::snprintf(where, sizeof where,
                " over ground (soil %g g/cm3; beam %g m, detector %g m above it)",
                options.groundSettings.soilDensity, options.groundSettings.sourceHeightM,
                options.groundSettings.detectorHeightM);
  definition.description = "line-beam response of air" + std::string(where) +
                           (ambient ? ", ambient dose equivalent H*(10)" : "");
  // The extra quantity and its output entry are added together, so kinds holds the set's own
  // quantity first and then one entry for each alsoWrite.
  if (!options.ambientOut.empty()) {
    kinds.push_back(ResponseKind::AmbientDoseEquivalent);
    definition.alsoWrite.push_back(
        {"line-beam response of air" + std::string(where) + ", ambient dose equivalent H*(10)",
         "rem", options.ambientOut});
  }
  // The lambdas outlive this call, so they hold copies of ground and kinds; air and soil are
  // captured by reference and stay the caller's to keep alive.
  const GroundSettings ground = options.groundSettings;
  // Height relative to the beam, not to the soil: a source at 2 m and a detector at 1 m give -1.
  definition.siloDetectorHeightM = ground.detectorHeightM - ground.sourceHeightM;
  definition.computeMany = [&air, &soil, ground, kinds](const std::vector<BeamProblem>& problems,
                                                        const BeamSettings& settings,
                                                        std::atomic<std::int64_t>* done) {
    return ComputeGroundBeamResponses(air, soil, problems, settings, ground, kinds, done);
  };
  // Computes the set's own quantity alone, for callers that need a single result such as
  // PrintOneEnergy; computeMany gives all the kinds from the same histories.
  definition.compute = [&air, &soil, ground, kinds](const std::vector<BeamProblem>& problems,
                                                    const BeamSettings& settings,
                                                    std::atomic<std::int64_t>* done) {
    return ComputeGroundBeamResponses(air, soil, problems, settings, ground, {kinds.front()}, done)
        .front();
  };
}

}  // namespace

// Fills in the infinite-air set first; SetOverGround then replaces the description and compute and
// adds computeMany, while unit, settings and outDir stay as set here.
ResponseSetDefinition MakeSetDefinition(const Options& options, const AirTable& air,
                                        const AirTable& soil) {
  ResponseSetDefinition definition;
  const bool ambient = options.settings.kind == ResponseKind::AmbientDoseEquivalent;
  definition.description = ambient ? "line-beam response of air, ambient dose equivalent H*(10)"
                                   : "line-beam response of air";
  definition.unit = ambient ? "rem" : "rad";
  definition.settings = options.settings;
  definition.compute = InfiniteAir(air);
  definition.outDir = options.outDir;
  if (options.ground) {
    SetOverGround(options, air, soil, definition);
  }
  return definition;
}

void RunTool(const Options& options) {
  // A refit works from stored values, so it returns before the cross-section tables are loaded and
  // before the other options are checked.
  if (!options.tableFrom.empty()) {
    EnsureOutputDirectory(options.outDir);
    WriteSetTable(options.tableFrom, options.outDir);
    return;
  }
  const AirTable air = LoadAirTable(options.airTable);
  // Stays default-constructed in infinite air, where no function of the definition captures it.
  AirTable soil;
  if (options.ground || options.directSilo) {
    soil = LoadAirTable(options.soilTable);
  }
  CheckOptions(options);
  if (options.directSilo) {
    DirectSilo(air, soil, options.settings, options);
    return;
  }
  ResponseSetDefinition definition = MakeSetDefinition(options, air, soil);
  // The importance goes into the definition's settings, not the options, because both the single
  // energy and the whole set are computed from the definition. CheckOptions has already refused it
  // for ground and silo runs.
  if (!options.doseImportance.empty()) {
    definition.settings.doseImportance = std::make_shared<const DoseImportanceTable>(
        LoadDoseImportanceTable(options.doseImportance, options.importanceConeDeg));
  }
  // Prints to the standard output alone, hence the return before any output folder is made.
  if (options.onlyEnergy > 0.0) {
    PrintOneEnergy(air, definition, options);
    return;
  }
  EnsureOutputDirectory(definition.outDir);
  for (const SetOutput& also : definition.alsoWrite) {
    EnsureOutputDirectory(also.outDir);
  }
  RunResponseSet(air, definition, options.pipeline);
}

}  // namespace doril::lbrf
