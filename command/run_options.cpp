/*
 * Turns the words of the command line into a RunOptions record or a single usage error. A table
 * ties each option name to the member it fills, so one loop handles every option by asking which
 * kind of member its row points to. Values are stored as text, and an empty text stands for an
 * option not given, which both the repeat check and the later checks rely on. Once all words are
 * read, a chain of checks refuses combinations that do not fit together, and the first failure
 * ends the parse. The help text is written out separately from the table.
 */
#include "command/run_options.h"

#include <string_view>

#include "command/units.h"
#include "console/console.h"

namespace doril {
namespace {

// Every option: a value (the next word, or after '=') or a flag.
struct OptionRow {
  // Spelled with its leading dashes and without '=', since it is compared with the whole part of
  // the word before any '='.
  std::string_view name;
  // Exactly one of the three member pointers is set in each row. The parser tests flag, then list,
  // and takes whatever remains as a value, so a row with none set would dereference a null member
  // pointer.
  std::string RunOptions::*value;
  bool RunOptions::*flag;
  std::vector<std::string> RunOptions::*list = nullptr;  // an option given once per problem
};

// A new option needs its member in RunOptions and a row here, and also its lines in RunUsage,
// which does not read this table. Rows without a fourth entry get a null list.
constexpr OptionRow kOptions[] = {
    {"--source", &RunOptions::nuclide, nullptr},
    {"--spectrum", &RunOptions::spectrumFile, nullptr},
    {"--activity", &RunOptions::activity, nullptr},
    {"--quantity", &RunOptions::quantity, nullptr},
    {"--units", &RunOptions::units, nullptr},
    {"--ground", nullptr, &RunOptions::ground},
    {"--data", &RunOptions::dataFolder, nullptr},
    {"--response", &RunOptions::response, nullptr},
    {"--histories", &RunOptions::histories, nullptr},
    {"--threads", &RunOptions::threads, nullptr},
    {"--seed", &RunOptions::seed, nullptr},
    {"--variance-reduction", nullptr, &RunOptions::varianceReduction},
    {"--target-error", &RunOptions::targetError, nullptr},
    {"--max-time", &RunOptions::maxTime, nullptr},
    {"--csv", &RunOptions::csvFile, nullptr},
    {"--plot", &RunOptions::plotFile, nullptr},
    {"--html", &RunOptions::htmlFile, nullptr},
    {"--title", &RunOptions::title, nullptr},
    {"--label", nullptr, nullptr, &RunOptions::labels},
    {"--distances", &RunOptions::distances, nullptr},
    {"--vary", &RunOptions::vary, nullptr},
    {"--limit", &RunOptions::limit, nullptr},
    {"--at", &RunOptions::at, nullptr},
    {"--quiet", nullptr, &RunOptions::quiet},
    {"--list-sources", nullptr, &RunOptions::listSources},
    {"--help", nullptr, &RunOptions::help},
};

// Matches the full name exactly, so abbreviations such as "--hist" are not found. The result
// points into the static table and stays valid after the name passed in is gone; null means no
// such option.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// Stops at the first error, leaving in the options whatever was read before it, so usageError has
// to be looked at before the options are used.
ParsedRunOptions ParseRunOptions(const std::vector<std::string>& words) {
  ParsedRunOptions parsed;
  RunOptions& options = parsed.options;
  bool optionsEnded = false;
  // Records the message and returns a copy of the result, so that each refusal is a single return
  // statement.
  const auto usage = [&](const std::string& message) {
    parsed.usageError = message;
    return parsed;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" counts as a problem file, as does every word after "--", even a second "--",
    // because optionsEnded is tested before anything else.
    if (optionsEnded || !word.starts_with("-") || word == "-") {
      options.problemFiles.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' separates name and value: "--vary=energy=1,2" gives the name "--vary" and
    // the value "energy=1,2". Without '=' the position is npos, and substr then keeps the whole
    // word as the name.
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      return usage("unknown option " + Quoted(word));
    }
    if (row->flag != nullptr) {
      if (equals != std::string::npos) {
        return usage("option " + std::string(name) + " takes no value");
      }
      if (options.*row->flag) {
        return usage("option " + std::string(name) + " is given twice");
      }
      options.*row->flag = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // "--csv --histories 2000" forgot the file name: taking the next option
      // as the value would write a file named "--histories".
      const std::string& next = words[i + 1];
      // Only names in the table are refused here, so a title such as "--draft" is still accepted
      // as a separate word. The part before '=' is looked up, so "--csv --seed=3" is caught too.
      if (next.starts_with("--") && FindOption(next.substr(0, next.find('='))) != nullptr) {
        return usage("option " + std::string(name) + " needs a value before " + next + " (" +
                     std::string(name) + "=VALUE takes a value that begins with --)");
      }
      // Advancing the index consumes the value, which would otherwise be read again as a problem
      // file or an option.
      value = words[++i];
    }
    // Catches "--csv=", an empty word, and an option that is the last word. Letting an empty value
    // through would make the option look as if it had not been given.
    if (value.empty()) {
      return usage("option " + std::string(name) + " needs a value");
    }
    // Handled ahead of the repeat check below, because a list option is meant to be repeated; the
    // values keep the order of the command line.
    if (row->list != nullptr) {
      (options.*row->list).push_back(value);
      continue;
    }
    // "--activity 1000 Ci", the unit as a word of its own, is the activity 1000Ci.
    double number = 0.0;
    // The index already stands on the last word used, so the next word is the candidate unit for
    // both "--activity 1000 Ci" and "--activity=1000 Ci". The parsed number is not kept; the parse
    // only tests the value.
    if (row->value == &RunOptions::activity && i + 1 < words.size() &&
        ParseRealField(value, number) && IsActivityUnit(words[i + 1])) {
      // Joins the two without a space and consumes the unit, so "Ci" does not end up among the
      // problem files.
      value += words[++i];
    }
    // A second value is refused even when it equals the first. The test works because no empty
    // value gets this far.
    if (!(options.*row->value).empty()) {
      return usage("option " + std::string(name) + " is given twice");
    }
    options.*row->value = value;
  }
  // These requests need no problem file, so the combination checks are skipped. Errors in single
  // words have already been returned: "--help --bogus" is still a usage error.
  if (options.help || options.listSources) {
    return parsed;
  }
  if (!options.nuclide.empty() && !options.spectrumFile.empty()) {
    return usage("--source and --spectrum both give the source; choose one");
  }
  if (!options.dataFolder.empty() && options.ground) {
    return usage("--data and --ground both choose the response set; choose one");
  }
  // The one option whose text is compared with fixed choices here, in exact lower case. Not given,
  // it stays empty and passes.
  if (!options.response.empty() && options.response != "table" && options.response != "fit") {
    return usage("--response " + options.response + ": the response is table or fit");
  }
  // The value of the seed plays no part: "--seed 1" alone is refused, while "--seed 5 --threads 1"
  // passes.
  if (!options.seed.empty() && options.threads.empty() && !options.varianceReduction) {
    return usage(
        "--seed needs --threads or --variance-reduction: the single-sequence engine always starts "
        "at 1");
  }
  // Comparing the two emptiness tests for inequality is true when exactly one of the options is
  // given.
  if (options.limit.empty() != options.at.empty()) {
    return usage("--limit and --at go together: the dose limit and the distance it holds at");
  }
  // Covers --at as well, since the check above leaves the two either both given or both absent.
  if (!options.limit.empty() && options.vary.empty()) {
    return usage("--limit needs --vary: the parameter and the range to search");
  }
  if (options.problemFiles.empty()) {
    return usage("no problem file given");
  }
  // No labels at all is accepted; otherwise the counts must agree, so three problems with two
  // labels are refused. Without this, labels could not be matched to problems by position.
  if (!options.labels.empty() && options.labels.size() != options.problemFiles.size()) {
    return usage(std::to_string(options.problemFiles.size()) + " problem files but " +
                 std::to_string(options.labels.size()) +
                 " --label: give --label once for each problem, in their order");
  }
  // With the empty case refused above, a study that passes here has exactly one problem file.
  if (!options.vary.empty() && options.problemFiles.size() > 1) {
    return usage("--vary studies one problem file; run each problem file on its own");
  }
  if (!options.vary.empty() && !options.htmlFile.empty()) {
    return usage("--html does not hold a study yet; write the study with --csv and --plot");
  }
  return parsed;
}

// One literal joined from adjacent pieces, so each line has to carry its own "\n". The defaults
// and limits quoted in it are plain text and must be kept in step with the code that applies them.
std::string RunUsage() {
  return "Usage: doril run PROBLEM... [options]\n"
         "\n"
         "Runs each problem data file (the eleven-line file of the menu dialogue;\n"
         "a polygon problem names its vertex file, looked for beside the problem\n"
         "file, then in the current directory), prints a report and writes the\n"
         "files asked for. Several problems run one after the other into one\n"
         "table and one plot.\n"
         "\n"
         "Source (default: the problem's own energy, one photon per source particle):\n"
         "  --source NUCLIDE    the gamma lines of a nuclide of the built-in table,\n"
         "                      e.g. Co-60, Cs-137, N-16 (case and '-' do not matter)\n"
         "  --spectrum FILE     the lines of FILE: energy_MeV photons_per_decay per line\n"
         "  --activity VALUE    activity with its unit, e.g. 500Ci, 3.7e10Bq (Bq, kBq,\n"
         "                      MBq, GBq, TBq, PBq, kCi, Ci, mCi, uCi): the results\n"
         "                      become rates\n"
         "  --list-sources      list the nuclides of the table (with --source: the\n"
         "                      lines of that nuclide) and exit\n"
         "Each line is a full run of the problem at the line's energy with the\n"
         "problem's number of histories; lines below 0.02 MeV are skipped.\n"
         "\n"
         "Quantity and unit:\n"
         "  --quantity Q        air-dose (default), exposure, or ambient-dose (H*(10))\n"
         "  --units U           Gy mGy uGy nGy rad mrad | R mR uR | Sv mSv uSv nSv\n"
         "                      rem mrem; with an activity each per hour (uSv/h)\n"
         "                      (default: Gy, R or Sv per decay; uGy/h, mR/h or uSv/h)\n"
         "  --ground            the response set for air over ground\n"
         "  --response R        table (default): the set's exact response table; fit: its\n"
         "                      three-parameter files, the dialogue's doses\n"
         "  --data DIR          LOWGAM.DAT, HIGHGAM.DAT and lbrf-table.tsv from DIR\n"
         "\n"
         "Run:\n"
         "  --histories N       histories per line, instead of each problem's own\n"
         "                      (a whole number, 1e6 allowed, at most 2147483647)\n"
         "  --threads N         run the parallel engine on N threads\n"
         "  --seed S            seed of the parallel engine (default 1)\n"
         "  --variance-reduction  the weighted game for thick shields (implicit\n"
         "                      capture, splitting and roulette on depth and\n"
         "                      direction) on the parallel engine, 1 thread unless\n"
         "                      --threads is given\n"
         "  --target-error E    add histories until every distance's relative error\n"
         "                      is at most E (3% or 0.03): rounds of growing history\n"
         "                      counts, each a whole run, the first of --histories\n"
         "                      or the problem's own count\n"
         "  --max-time T        time allowed per problem (90, 90s, 5min, 1h): no round\n"
         "                      goes past it (the first always runs whole); alone: as\n"
         "                      many histories as fit in T\n"
         "\n"
         "Detectors:\n"
         "  --distances D,...   detectors at these distances (m, up to 200, any order;\n"
         "                      reported ascending) instead of the problem's equal steps\n"
         "\n"
         "Studies (one problem file):\n"
         "  --vary NAME=FROM:TO:STEP  or  NAME=V1,V2,...\n"
         "                      a full run at each value of NAME: lower-thickness,\n"
         "                      upper-thickness (cm), energy (MeV, the problem's own\n"
         "                      source), half-angle (degrees), shield-elevation,\n"
         "                      detector-height (m), air-density (g/cm3)\n"
         "  --limit DOSE --at D the value of NAME at which the dose at D m equals DOSE\n"
         "                      (e.g. 1uSv/h), refined by further runs\n"
         "\n"
         "Output:\n"
         "  --csv FILE          the table as comma-separated values\n"
         "  --plot FILE         the results against distance (with --vary: against the\n"
         "                      value, one curve per distance) as an SVG plot\n"
         "  --html FILE         a self-contained HTML report: inputs, geometry,\n"
         "                      results and plot; it prints to PDF from a browser\n"
         "  --title TEXT        the title of the report, the plot and the HTML report\n"
         "  --label TEXT        the legend entry of a problem, once per problem in\n"
         "                      their order (default: the title for one problem,\n"
         "                      else the file name without folder and extension)\n"
         "  --quiet             no progress line on the error output\n"
         "  --help              show this text and exit\n"
         "\n"
         "Exit status: 0 success, 1 an error (the message names the file or value),\n"
         "2 a usage error. See doril(1) and docs/file-formats.md.\n";
}

}  // namespace doril
