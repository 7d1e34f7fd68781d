/*
 * Turns the command line of the tool into one Options value. A table pairs option names with
 * setters, and ParseOptions looks up each name it meets and lets the setter take its values from
 * the same reader that the loop walks with. The shared cursor keeps the two in step, so a setter
 * must read exactly the values its option takes. Bad input is reported by throwing
 * std::runtime_error, which the caller has to catch. The usage text and the tool's own beam
 * settings are kept here as well, and their defaults have to agree.
 */
#include "tools/lbrf/cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>

namespace doril::lbrf {

namespace {

// The arguments with a cursor on the one last read.
struct ArgumentReader {
  // Held by reference, so the vector must outlive the reader.
  const std::vector<std::string>& arguments;
  std::size_t at = 0;

  // Moves the cursor forward before reading, so that afterwards it rests on the value returned. A
  // value is taken whatever it looks like, which lets negative numbers such as -5 through. The
  // reference points into the caller's vector.
  const std::string& Next() {
    // Checked before the cursor moves. The message names the argument last read, which for an
    // option of several values may be a value: --fit-range 20 at the end of the line gives
    // "missing value after 20".
    if (at + 1 >= arguments.size()) {
      throw std::runtime_error("missing value after " + arguments[at]);
    }
    return arguments[++at];
  }

  double Number() {
    const std::string& text = Next();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Three refusals: nothing converted (an empty text or abc), characters left over (12x), and a
    // result that is not finite. strtod itself accepts inf and nan and turns 1e999 into infinity,
    // so the last test is needed as well.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
      throw std::runtime_error("not a number: " + text);
    }
    return value;
  }

  // A count (threads, passes, iterations): a number, its fraction dropped,
  // refused when no int holds it.
  int Count() {
    const double value = Number();
    // The bounds are open and one beyond the limits of int because the cast cuts toward zero:
    // 2147483647.9 still becomes 2147483647, while 2147483648 is refused. The test has to come
    // before the cast, which is undefined for a value that int cannot hold.
    if (!(value > std::numeric_limits<int>::min() - 1.0 &&
          value < std::numeric_limits<int>::max() + 1.0)) {
      // The cursor still rests on the value that Number read, so the message shows it as typed.
      throw std::runtime_error("out of range: " + arguments[at]);
    }
    return static_cast<int>(value);
  }

  // A seed exactly as written: every unsigned 64-bit integer, nothing else.
  std::uint64_t Seed() {
    // Parsed as an integer and not through Number, since a double holds whole numbers exactly only
    // up to 2^53 and would round larger seeds.
    const std::string& text = Next();
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 7", "+7" and "-7"
    // fail. "1e6" stops at the e, short of the end, and 18446744073709551616 comes back as out of
    // range.
    if (text.empty() || error != std::errc() || stop != end) {
      throw std::runtime_error("not a seed (an integer from 0 to 18446744073709551615): " + text);
    }
    return value;
  }
};

using Setter = std::function<void(Options&, ArgumentReader&)>;

// One option: its name with the dashes, and the setter that stores its values. A flag's setter
// leaves the reader alone.
struct OptionRule {
  const char* name;
  Setter set;
};

// Every option but --help, in the order of the usage text.
const std::vector<OptionRule>& OptionRules() {
  // Built on the first call and kept until the program ends, so the reference returned stays
  // valid. A new option needs its entry here and its lines in UsageText.
  static const std::vector<OptionRule> rules = {
      {"--quick", [](Options& o, ArgumentReader&) { o.pipeline.quick = true; }},
      {"--threads",
       [](Options& o, ArgumentReader& r) { o.settings.threads = std::max(1, r.Count()); }},
      {"--seed", [](Options& o, ArgumentReader& r) { o.settings.seed = r.Seed(); }},
      {"--scale", [](Options& o, ArgumentReader& r) { o.pipeline.historyScale = r.Number(); }},
      {"--out", [](Options& o, ArgumentReader& r) { o.outDir = r.Next(); }},
      {"--quantity",
       [](Options& o, ArgumentReader& r) {
         const std::string q = r.Next();
         // The kind changes only for the two exact spellings; another word ends the parse instead
         // of falling back to a default.
         if (q == "air-dose") {
           o.settings.kind = ResponseKind::AbsorbedDose;
         } else if (q == "ambient-dose") {
           o.settings.kind = ResponseKind::AmbientDoseEquivalent;
         } else {
           throw std::runtime_error("unknown quantity " + q + " (air-dose or ambient-dose)");
         }
       }},
      {"--ground", [](Options& o, ArgumentReader&) { o.ground = true; }},
      {"--ambient-out", [](Options& o, ArgumentReader& r) { o.ambientOut = r.Next(); }},
      {"--source-height",
       [](Options& o, ArgumentReader& r) { o.groundSettings.sourceHeightM = r.Number(); }},
      {"--detector-height",
       [](Options& o, ArgumentReader& r) { o.groundSettings.detectorHeightM = r.Number(); }},
      {"--soil-density",
       [](Options& o, ArgumentReader& r) { o.groundSettings.soilDensity = r.Number(); }},
      {"--soil-table", [](Options& o, ArgumentReader& r) { o.soilTable = r.Next(); }},
      {"--direct-silo", [](Options& o, ArgumentReader&) { o.directSilo = true; }},
      {"--only", [](Options& o, ArgumentReader& r) { o.onlyEnergy = r.Number(); }},
      {"--air-table", [](Options& o, ArgumentReader& r) { o.airTable = r.Next(); }},
      {"--refit", [](Options& o, ArgumentReader& r) { o.pipeline.refitFrom = r.Next(); }},
      {"--table", [](Options& o, ArgumentReader& r) { o.tableFrom = r.Next(); }},
      // The fit.
      {"--fit-range",
       [](Options& o, ArgumentReader& r) {
         // The reads stand in separate statements because their order matters: --fit-range 20 3000
         // must put 20 into lo and 3000 into hi. As arguments of a single call they could be
         // evaluated in either order. The other options of several values follow the same pattern.
         o.pipeline.fit.lo = r.Number();
         o.pipeline.fit.hi = r.Number();
       }},
      {"--max-sigma", [](Options& o, ArgumentReader& r) { o.pipeline.fit.maxSigma = r.Number(); }},
      {"--floor", [](Options& o, ArgumentReader& r) { o.pipeline.fit.floor = r.Number(); }},
      {"--outside-weight",
       [](Options& o, ArgumentReader& r) { o.pipeline.fit.outsideWeight = r.Number(); }},
      {"--distance-power",
       [](Options& o, ArgumentReader& r) { o.pipeline.fit.distancePower = r.Number(); }},
      {"--band",
       [](Options& o, ArgumentReader& r) {
         o.pipeline.fit.bandFrom = r.Number();
         o.pipeline.fit.bandTo = r.Number();
         o.pipeline.fit.bandWeight = r.Number();
       }},
      {"--silo-sigma",
       [](Options& o, ArgumentReader& r) { o.pipeline.fit.siloSigma = r.Number(); }},
      {"--silo-node-weight",
       [](Options& o, ArgumentReader& r) { o.pipeline.fit.siloNodeWeight = r.Number(); }},
      {"--continuity",
       [](Options& o, ArgumentReader& r) {
         o.pipeline.fit.continuityOtherSigma = r.Number();
         o.pipeline.fit.continuityStep = r.Number();
       }},
      {"--robust",
       [](Options& o, ArgumentReader& r) {
         // The scale may have a fraction, but the passes go through Count, so --robust 3 2.7 means
         // two passes.
         o.pipeline.fit.robustScale = r.Number();
         o.pipeline.fit.robustPasses = r.Count();
       }},
      {"--iterations",
       [](Options& o, ArgumentReader& r) { o.pipeline.fit.maxIterations = r.Count(); }},
      // The variance reduction.
      {"--importance",
       [](Options& o, ArgumentReader& r) { o.settings.importanceFactor = r.Number(); }},
      {"--importance-angle",
       [](Options& o, ArgumentReader& r) { o.settings.importanceAngleFactor = r.Number(); }},
      {"--stretch", [](Options& o, ArgumentReader& r) { o.settings.stretch = r.Number(); }},
      {"--beyond", [](Options& o, ArgumentReader& r) { o.settings.beyondFactor = r.Number(); }},
      {"--dose-importance", [](Options& o, ArgumentReader& r) { o.doseImportance = r.Next(); }},
      {"--importance-cone",
       [](Options& o, ArgumentReader& r) { o.importanceConeDeg = r.Number(); }},
      {"--far-from",
       [](Options& o, ArgumentReader& r) {
         o.pipeline.far.fromM = r.Number();
         // Records that the user chose a far setting, which the value alone cannot show when it
         // equals the default. --far-share sets the same flag.
         o.farGiven = true;
       }},
      {"--far-share",
       [](Options& o, ArgumentReader& r) {
         o.pipeline.far.historyShare = r.Number();
         o.farGiven = true;
       }},
      {"--uniform", [](Options& o, ArgumentReader& r) { o.settings.uniformShare = r.Number(); }},
      {"--neighbourhood",
       [](Options& o, ArgumentReader& r) { o.settings.ringNeighbourhood = r.Number(); }},
  };
  return rules;
}

}  // namespace

// Starts from the defaults of BeamSettings and replaces three of them. The uniform share is also
// printed as the default of --uniform in UsageText, so change both together.
BeamSettings ToolBeamSettings() {
  BeamSettings settings;
  settings.threads = 8;
  settings.seed = 20240611;
  settings.uniformShare = 0.5;
  return settings;
}

// The adjacent literals join into one string, and each line needs its own \n. The defaults are
// written out by hand and do not follow the settings when those change.
std::string UsageText() {
  return "usage: doril_lbrf [--quick] [--threads N] [--seed S] [--scale F] [--out DIR]\n"
         "                  [--quantity air-dose|ambient-dose]\n"
         "                  [--ground [--ambient-out DIR]] [--source-height M]\n"
         "                  [--detector-height M] [--soil-density D] [--soil-table FILE]\n"
         "       doril_lbrf --direct-silo [--only E] [ground options] [--threads N] [--scale F]\n"
         "                  [--fit-range LO HI] [--max-sigma S] [--floor F] [--air-table FILE]\n"
         "       doril_lbrf --refit DIR [--out DIR] [fit options]\n"
         "       doril_lbrf --table DIR [--out DIR]\n"
         "       doril_lbrf --only E [--threads N] [--seed S] [--scale F]\n"
         "Computes the line-beam response of air to a photon beam by Monte Carlo at the\n"
         "grid energies and between them, fits R = kappa E X^b exp(a - c X) for both\n"
         "sets together so that the program's evaluation matches the computed values,\n"
         "and writes LOWGAM.DAT, HIGHGAM.DAT and the tables lbrf-values.tsv,\n"
         "lbrf-check.tsv, lbrf-fit.tsv, lbrf-curves.tsv, lbrf-silo.tsv, lbrf-table.tsv and\n"
         "lbrf-accuracy.md into DIR (default: the current directory).\n"
         "--scale multiplies the histories (1: the committed precision); --quick runs a\n"
         "few seconds. --refit fits again the values of an earlier run in DIR, without\n"
         "Monte Carlo. --table writes the exact response table lbrf-table.tsv of the set\n"
         "in DIR from its values (a full run writes it too). --only E computes energy E (MeV) "
         "alone and prints it as a table.\n"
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
         "the beam), --neighbourhood 0.005 (ring neighbourhood, share of its distance).\n"
         "--dose-importance FILE (infinite air): a weight window that follows the dose,\n"
         "the importance from FILE, the lbrf-values.tsv of an earlier run (replaces\n"
         "--importance, --importance-angle and --beyond); --importance-cone 180 (its\n"
         "response averaged over the angles within this many degrees, 0-180).\n"
         "--far-from 700 (infinite air: the rings from this distance in m on are\n"
         "computed by a pass of their own with a window, transform and roulette for\n"
         "far rings; 0: one pass), --far-share 0.35 (its histories, a share of the\n"
         "energy's).\n";
}

// Expects the arguments without the program name, since the first element is already looked up as
// an option. When an option is repeated, the later value overwrites the earlier one.
Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  ArgumentReader reader{arguments};
  // The loop runs on the reader's own cursor. With --threads 4 --quick it starts at 0, the
  // setter's read moves it to 1, and the increment lands on --quick at 2.
  for (reader.at = 0; reader.at < arguments.size(); ++reader.at) {
    const std::string& name = arguments[reader.at];
    if (name == "--help" || name == "-h") {
      // Ends the parse at once: what follows is not read or checked, but an error before this
      // point has already thrown.
      options.help = true;
      return options;
    }
    const auto& rules = OptionRules();
    // Names must match in full, so --thread and --threads=4 both count as unknown.
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const OptionRule& r) { return name == r.name; });
    if (rule == rules.end()) {
      throw std::runtime_error("unknown option " + name + " (try --help)");
    }
    rule->set(options, reader);
  }
  // Done after the loop so that the order of the options does not matter: --far-from 500 is
  // overruled whether it stands before or after --ground. farGiven keeps its value, so the caller
  // can still tell that a far option was given.
  if (options.ground || options.directSilo) {
    options.pipeline.far.fromM = 0.0;  // the over-ground transport keeps its own window
  }
  return options;
}

}  // namespace doril::lbrf
