// doril_lbrf: computes the line-beam response of air, fits the coefficients
// of both sets for the program's evaluation rule and writes LOWGAM.DAT,
// HIGHGAM.DAT and the report tables.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/lbrf/ground_beam.h"
#include "tools/lbrf/line_beam.h"
#include "tools/lbrf/response_set.h"

namespace {

using namespace doril::lbrf;

// The tool's defaults where they differ from BeamSettings' own.
BeamSettings ToolBeamSettings() {
  // Starting from the BeamSettings defaults keeps every field not named here in step with the
  // library. The fixed seed makes runs with the same thread count repeatable.
  BeamSettings settings;
  settings.threads = 8;
  settings.seed = 20240611;
  settings.uniformShare = 0.5;
  return settings;
}

// Everything the command line can set, with the values that hold when an option is absent. The
// mode switches are independent fields; main resolves them in a fixed order, directSilo first and
// then ground, which may be combined with onlyEnergy.
struct Options {
  BeamSettings settings =
      ToolBeamSettings();  // scoring quantity, threads, seed, variance reduction
  std::string airTable = DORIL_LBRF_AIR_TABLE;
  double onlyEnergy = 0.0;  // > 0: compute this energy alone and print its table
  std::string outDir = ".";
  bool ground = false;      // over a soil half-space instead of infinite air
  std::string ambientOut;   // with --ground: also H*(10) over the ground, into this directory
  bool directSilo = false;  // the open silo over the ground and in air, by direct Monte Carlo
  std::string soilTable = DORIL_LBRF_SOIL_TABLE;
  // Used only with ground or directSilo; main then insists that the soil density and both heights
  // are positive.
  GroundSettings groundSettings;
  PipelineOptions pipeline;
};

// The defaults quoted in this text are typed by hand, so a changed default has to be changed here
// too. For --uniform the text gives the tool's own 0.5, not the 0 of BeamSettings.
void Usage() {
  std::cout
      << "usage: doril_lbrf [--quick] [--threads N] [--seed S] [--scale F] [--out DIR]\n"
         "                  [--quantity air-dose|ambient-dose]\n"
         "                  [--ground [--ambient-out DIR]] [--source-height M]\n"
         "                  [--detector-height M] [--soil-density D] [--soil-table FILE]\n"
         "       doril_lbrf --direct-silo [--only E] [ground options] [--threads N] [--scale F]\n"
         "                  [--fit-range LO HI] [--max-sigma S] [--floor F] [--air-table FILE]\n"
         "       doril_lbrf --refit DIR [--out DIR] [fit options]\n"
         "       doril_lbrf --only E [--threads N] [--seed S] [--scale F]\n"
         "Computes the line-beam response of air to a photon beam by Monte Carlo at the\n"
         "grid energies and between them, fits R = kappa E X^b exp(a - c X) for both\n"
         "sets together so that the program's evaluation matches the computed values,\n"
         "and writes LOWGAM.DAT, HIGHGAM.DAT and the tables lbrf-values.tsv,\n"
         "lbrf-check.tsv, lbrf-fit.tsv, lbrf-curves.tsv, lbrf-silo.tsv and\n"
         "lbrf-accuracy.md into DIR (default: the current directory).\n"
         "--scale multiplies the histories (1: the committed precision); --quick runs a\n"
         "few seconds. --refit fits again the values of an earlier run in DIR, without\n"
         "Monte Carlo. --only E computes energy E (MeV) alone and prints it as a table.\n"
         "--quantity: absorbed dose in air in rad (air-dose, the default) or ambient\n"
         "dose equivalent H*(10) in rem (ambient-dose).\n"
         "--ground: air over a flat soil half-space, the beam leaving 2 m (--source-height)\n"
         "and the detectors 1 m (--detector-height) above it, soil of 1.52 g/cm3\n"
         "(--soil-density); the response in phi alone, averaged over the upward beam\n"
         "directions at each phi. --ambient-out DIR writes H*(10) over the ground too,\n"
         "from the same histories. --direct-silo prints the dose of an open 75-degree\n"
         "silo over the ground and in air at 100-1000 m by direct Monte Carlo (0.662,\n"
         "1.25 and 6 MeV, or --only E).\n"
         "Fit settings (defaults): --fit-range 20 3000 (m), --max-sigma 0.05 (values\n"
         "more uncertain are left out), --floor 0.03 (misfit floor of the weights),\n"
         "--outside-weight 0.1 (weight outside 50-2500 m), --distance-power 0.5 (weight\n"
         "growing as (X / 100 m)^P), --band 100 700 1 (weight factor LO-HI m below\n"
         "10 MeV), --silo-sigma 0.004 (open-silo terms, 0: none), --silo-node-weight 0.3,\n"
         "--continuity 0.0007 0.5 (15 MeV joint: sigma at the other angles, their step\n"
         "in degrees), --robust 3 0 (scale, passes), --iterations 3000.\n"
         "Variance reduction: --importance 0.5 (weight-window decay per mean free\n"
         "path), --importance-angle 0 (further decay away from the beam), --stretch 0\n"
         "(exponential transform along the radius), --beyond 0 (roulette beyond the\n"
         "farthest ring), --uniform 0.5 (share of first collisions drawn uniformly on\n"
         "the beam), --neighbourhood 0.005 (ring neighbourhood, share of its distance).\n";
}

// Reads the value after option i and leaves i on that value, so that the caller's loop goes on
// with the next option. A leading minus is read as part of the number, not as an option.
double NumberArgument(int argc, char** argv, int& i) {
  if (i + 1 >= argc)
    throw std::runtime_error(std::string("missing value after ") + argv[i]);
  char* end = nullptr;
  const double value = std::strtod(argv[++i], &end);
  // The whole word must be a finite number: an empty word leaves end at its start, "12abc" leaves
  // it at the a, and "inf" and "nan" parse but are turned away by isfinite.
  if (end == argv[i] || *end != '\0' || !std::isfinite(value))
    throw std::runtime_error(std::string("not a number: ") + argv[i]);
  return value;
}

// Advances i as NumberArgument does, but takes the next word as it stands, even if it looks like
// an option.
std::string TextArgument(int argc, char** argv, int& i) {
  if (i + 1 >= argc)
    throw std::runtime_error(std::string("missing value after ") + argv[i]);
  return argv[++i];
}

// Walks the words once, from left to right, so a repeated option keeps its last value.
// Combinations of options are not judged here but in main, which makes their order on the command
// line irrelevant.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      o.pipeline.quick = true;
    } else if (a == "--threads") {
      // Fractions are cut off and anything below 1 becomes 1, so 2.7 gives 2 threads and 0 gives
      // 1.
      o.settings.threads = std::max(1, static_cast<int>(NumberArgument(argc, argv, i)));
    } else if (a == "--seed") {
      o.settings.seed = static_cast<std::uint64_t>(NumberArgument(argc, argv, i));
    } else if (a == "--scale") {
      o.pipeline.historyScale = NumberArgument(argc, argv, i);
    } else if (a == "--fit-range") {
      // Options with several values read them in separate statements, because each call moves i;
      // within one call's argument list the order of evaluation would not be fixed.
      o.pipeline.fit.lo = NumberArgument(argc, argv, i);
      o.pipeline.fit.hi = NumberArgument(argc, argv, i);
    } else if (a == "--max-sigma") {
      o.pipeline.fit.maxSigma = NumberArgument(argc, argv, i);
    } else if (a == "--outside-weight") {
      o.pipeline.fit.outsideWeight = NumberArgument(argc, argv, i);
    } else if (a == "--band") {
      o.pipeline.fit.bandFrom = NumberArgument(argc, argv, i);
      o.pipeline.fit.bandTo = NumberArgument(argc, argv, i);
      o.pipeline.fit.bandWeight = NumberArgument(argc, argv, i);
    } else if (a == "--distance-power") {
      o.pipeline.fit.distancePower = NumberArgument(argc, argv, i);
    } else if (a == "--silo-sigma") {
      o.pipeline.fit.siloSigma = NumberArgument(argc, argv, i);
    } else if (a == "--silo-node-weight") {
      o.pipeline.fit.siloNodeWeight = NumberArgument(argc, argv, i);
    } else if (a == "--robust") {
      o.pipeline.fit.robustScale = NumberArgument(argc, argv, i);
      o.pipeline.fit.robustPasses = static_cast<int>(NumberArgument(argc, argv, i));
    } else if (a == "--continuity") {
      o.pipeline.fit.continuityOtherSigma = NumberArgument(argc, argv, i);
      o.pipeline.fit.continuityStep = NumberArgument(argc, argv, i);
    } else if (a == "--iterations") {
      o.pipeline.fit.maxIterations = static_cast<int>(NumberArgument(argc, argv, i));
    } else if (a == "--floor") {
      o.pipeline.fit.floor = NumberArgument(argc, argv, i);
    } else if (a == "--out") {
      o.outDir = TextArgument(argc, argv, i);
    } else if (a == "--air-table") {
      o.airTable = TextArgument(argc, argv, i);
    } else if (a == "--refit") {
      o.pipeline.refitFrom = TextArgument(argc, argv, i);

    } else if (a == "--quantity") {
      const std::string q = TextArgument(argc, argv, i);
      // Only the scored quantity changes here; main derives the unit and the descriptions from it.
      if (q == "air-dose")
        o.settings.kind = ResponseKind::AbsorbedDose;
      else if (q == "ambient-dose")
        o.settings.kind = ResponseKind::AmbientDoseEquivalent;
      else
        throw std::runtime_error("unknown quantity " + q + " (air-dose or ambient-dose)");
    } else if (a == "--ground") {
      o.ground = true;
    } else if (a == "--ambient-out") {
      // Only recorded here. Main checks that --ground and the air dose go with it once all options
      // are known.
      o.ambientOut = TextArgument(argc, argv, i);
    } else if (a == "--direct-silo") {
      o.directSilo = true;
    } else if (a == "--source-height") {
      o.groundSettings.sourceHeightM = NumberArgument(argc, argv, i);
    } else if (a == "--detector-height") {
      o.groundSettings.detectorHeightM = NumberArgument(argc, argv, i);
    } else if (a == "--soil-density") {
      o.groundSettings.soilDensity = NumberArgument(argc, argv, i);
    } else if (a == "--soil-table") {
      o.soilTable = TextArgument(argc, argv, i);
    } else if (a == "--only") {
      // Zero or a negative energy leaves the single-energy mode off, since the later tests ask for
      // a value above 0.
      o.onlyEnergy = NumberArgument(argc, argv, i);
    } else if (a == "--importance") {
      o.settings.importanceFactor = NumberArgument(argc, argv, i);
    } else if (a == "--importance-angle") {
      o.settings.importanceAngleFactor = NumberArgument(argc, argv, i);
    } else if (a == "--neighbourhood") {
      o.settings.ringNeighbourhood = NumberArgument(argc, argv, i);
    } else if (a == "--beyond") {
      o.settings.beyondFactor = NumberArgument(argc, argv, i);
    } else if (a == "--stretch") {
      o.settings.stretch = NumberArgument(argc, argv, i);
    } else if (a == "--uniform") {
      o.settings.uniformShare = NumberArgument(argc, argv, i);
    } else if (a == "--help" || a == "-h") {
      // Help ends the program at once, so words after it are not read, but a faulty option before
      // it is still reported as an error.
      Usage();
      std::exit(0);
    } else {
      throw std::runtime_error("unknown option " + a + " (try --help)");
    }
  }
  return o;
}

// The open 75-degree silo over the ground and in air, both quantities, by
// direct Monte Carlo: a table on the standard output.
void DirectSilo(const AirTable& air, const AirTable& soil, const BeamSettings& settings,
                const Options& options) {
  // The order matters: results are indexed by position in this list, and the table below labels
  // position 0 air-dose and position 1 ambient-dose. The --quantity option has no effect on the
  // choice.
  const std::vector<ResponseKind> kinds = {ResponseKind::AbsorbedDose,
                                           ResponseKind::AmbientDoseEquivalent};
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
    // Ten distances, 100 to 1000 m in steps of 100 m.
    for (int x = 100; x <= 1000; x += 100)
      problem.distancesM.push_back(x);
    // A quick run takes 200 histories whatever the scale; otherwise a scale of 0.25 gives 100000.
    problem.histories =
        options.pipeline.quick ? 200 : std::llround(400000 * options.pipeline.historyScale);
    // A copy, because its ground flag is switched off between the two runs while the options stay
    // constant.
    GroundSettings ground = options.groundSettings;
    const SiloResult over = ComputeGroundSilo(air, soil, problem, settings, ground, kinds);
    // The second run repeats the same problem and settings without the ground, so the ratio of the
    // two shows the effect of the ground alone.
    ground.ground = false;
    const SiloResult free = ComputeGroundSilo(air, soil, problem, settings, ground, kinds);
    for (std::size_t q = 0; q < kinds.size(); ++q) {
      for (std::size_t j = 0; j < problem.distancesM.size(); ++j) {
        const double g = over.dose[q][j], a = free.dose[q][j];
        // Relative uncertainties, which the ratio needs below.
        const double gs = over.doseSigma[q][j] / g, as = free.doseSigma[q][j] / a;
        // The ratio's uncertainty adds the relative ones in quadrature, as for independent runs:
        // 0.03 and 0.04 give 0.05, so a ratio of 1.2 gets 0.06.
        std::printf("%g\t%g\t%s\t%.5e\t%.4f\t%.5e\t%.4f\t%.4f\t%.4f\n", e, problem.distancesM[j],
                    q == 0 ? "air-dose" : "ambient-dose", g, gs, a, as, g / a,
                    g / a * std::hypot(gs, as));
      }
    }
    // Shows the finished energy at once even when the output goes to a file or pipe, where it
    // would otherwise sit in the buffer during the next long run.
    std::fflush(stdout);
  }
}

// The output folders are made (or found unwritable) before an hour of Monte
// Carlo, not after it.
void EnsureOutputDirectory(const std::string& dir) {
  std::error_code error;
  // The result is ignored because it is also false when the folder already exists; only the error
  // code tells failure from that case.
  std::filesystem::create_directories(dir, error);
  // If creation failed, the directory test is skipped, so the message keeps the original error.
  // Otherwise the test catches a path that is not a folder, and the error text is added only if
  // there is one.
  if (error || !std::filesystem::is_directory(dir, error))
    throw std::runtime_error("cannot create the output folder " + dir +
                             (error ? ": " + error.message() : std::string()));
}

}  // namespace

// Parses the options, loads the tables and fills one ResponseSetDefinition, then runs a single
// mode: the direct silo table, one energy printed as a table, or the full set written to files.
// Ground mode only swaps the compute functions and descriptions, so the last two modes work the
// same way over ground and in infinite air. Any exception derived from std::exception ends in one
// message and exit code 1.
int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const AirTable table = LoadAirTable(options.airTable);
    ResponseSetDefinition definition;
    const bool ambient = options.settings.kind == ResponseKind::AmbientDoseEquivalent;
    definition.description = ambient ? "line-beam response of air, ambient dose equivalent H*(10)"
                                     : "line-beam response of air";
    definition.unit = ambient ? "rem" : "rad";
    definition.settings = options.settings;
    // The default for infinite air; ground mode replaces it below.
    definition.compute = InfiniteAir(table);
    definition.outDir = options.outDir;
    // Declared outside the block that fills it because the ground functions keep a reference to it
    // and are called much later. It stays empty when no mode needs soil.
    AirTable soil;
    if (options.ground || options.directSilo) {
      soil = LoadAirTable(options.soilTable);
      // Checked before any Monte Carlo starts, for the direct silo as well as the ground response.
      if (options.groundSettings.soilDensity <= 0.0 ||
          options.groundSettings.sourceHeightM <= 0.0 ||
          options.groundSettings.detectorHeightM <= 0.0) {
        throw std::runtime_error("the soil density and the heights above the ground must be > 0");
      }
    }
    // With the ambient dose as main quantity the extra output would merely repeat it, and without
    // the ground there is no run to add it to.
    if (!options.ambientOut.empty() && (!options.ground || ambient))
      throw std::runtime_error(
          "--ambient-out goes with --ground and the air dose (it adds H*(10))");
    // Comes first, so --direct-silo wins over --ground and uses --only as its own energy choice.
    if (options.directSilo) {
      DirectSilo(table, soil, definition.settings, options);
      return 0;
    }
    if (options.ground) {
      // The main quantity must stay in front: compute below asks for kinds.front() alone, and the
      // extra quantity is appended in the same step as its alsoWrite entry.
      std::vector<ResponseKind> kinds = {options.settings.kind};
      char where[200];
      // snprintf cuts the text to the buffer if need be, but the fixed words and three %g numbers
      // stay far below 200 characters.
      std::snprintf(where, sizeof where,
                    " over ground (soil %g g/cm3; beam %g m, detector %g m above it)",
                    options.groundSettings.soilDensity, options.groundSettings.sourceHeightM,
                    options.groundSettings.detectorHeightM);
      definition.description = "line-beam response of air" + std::string(where) +
                               (ambient ? ", ambient dose equivalent H*(10)" : "");
      if (!options.ambientOut.empty()) {
        kinds.push_back(ResponseKind::AmbientDoseEquivalent);
        definition.alsoWrite.push_back(
            {"line-beam response of air" + std::string(where) + ", ambient dose equivalent H*(10)",
             "rem", options.ambientOut});
      }
      const GroundSettings ground = options.groundSettings;
      // Relative to the source, so the documented heights of 1 m for the detector and 2 m for the
      // beam give -1 m.
      definition.siloDetectorHeightM = ground.detectorHeightM - ground.sourceHeightM;
      // The tables are captured by reference because they outlive the runs below. The settings and
      // kinds are copied, since kinds and ground go out of scope at the end of this block, before
      // the function is called.
      definition.computeMany = [&table, &soil, ground, kinds](
                                   const std::vector<BeamProblem>& problems,
                                   const BeamSettings& settings, std::atomic<std::int64_t>* done) {
        return ComputeGroundBeamResponses(table, soil, problems, settings, ground, kinds, done);
      };
      // The form for a single quantity: it requests only the main one and unwraps the one result
      // set, so callers see the same shape as from the infinite-air function.
      definition.compute = [&table, &soil, ground, kinds](const std::vector<BeamProblem>& problems,
                                                          const BeamSettings& settings,
                                                          std::atomic<std::int64_t>* done) {
        return ComputeGroundBeamResponses(table, soil, problems, settings, ground, {kinds.front()},
                                          done)
            .front();
      };
    }
    if (options.onlyEnergy > 0.0) {
      // One energy alone, on the standard output.
      BeamProblem problem;
      problem.energy = options.onlyEnergy;
      const std::vector<double> angles = RunAngles(problem.energy);
      problem.anglesDeg = angles;
      // The distances depend on the air density and the energy, and on whether the run is a quick
      // one.
      problem.distancesM =
          DistancesFor(table, definition.settings.density, problem.energy, options.pipeline.quick);
      problem.histories = HistoriesFor(problem.energy, options.pipeline);
      // No progress counter is passed, and front() takes the response of the only problem.
      const BeamResponse r = definition.compute({problem}, definition.settings, nullptr).front();
      // The collisions are a total over all threads, hence the division by the histories; the time
      // is that of the first thread only.
      std::printf("# E = %g MeV, %lld histories, %.0f collisions each, %.1f s\n", problem.energy,
                  static_cast<long long>(problem.histories),
                  static_cast<double>(r.collisions) / problem.histories, r.seconds);
      std::printf("angle_deg\tdistance_m\tresponse_%s\trel_sigma\tfirst_collision_fraction\n",
                  definition.unit.c_str());
      const std::size_t nd = problem.distancesM.size();
      for (std::size_t i = 0; i < r.dose.size(); ++i) {
        // Detectors are numbered angle by angle with the distances running fastest, so i / nd and
        // i % nd recover the pair. A dose of zero prints 0 for both ratios instead of dividing by
        // it.
        std::printf("%g\t%g\t%.6e\t%.4f\t%.4f\n", problem.anglesDeg[i / nd],
                    problem.distancesM[i % nd], r.dose[i],
                    r.dose[i] > 0 ? r.doseSigma[i] / r.dose[i] : 0.0,
                    r.dose[i] > 0 ? r.firstCollision[i] / r.dose[i] : 0.0);
      }
      return 0;
    }
    // Only the full run writes files, so the modes that print a table have returned before any
    // folder is made.
    EnsureOutputDirectory(definition.outDir);
    for (const auto& also : definition.alsoWrite)
      EnsureOutputDirectory(also.outDir);
    RunResponseSet(table, definition, options.pipeline);
    return 0;
  } catch (const std::exception& e) {
    // Errors go to the error stream, which keeps them out of a table redirected from the standard
    // output.
    std::fprintf(stderr, "doril_lbrf: %s\n", e.what());
    return 1;
  }
}
