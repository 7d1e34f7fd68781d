#include "command/run_options.h"

#include <string_view>

#include "console/console.h"

namespace doril {
namespace {

enum class Kind { Flag, Value };

struct OptionRow {
  std::string_view name;
  Kind kind;
};

constexpr OptionRow kOptions[] = {
    {"--source", Kind::Value},   {"--spectrum", Kind::Value},    {"--activity", Kind::Value},
    {"--quantity", Kind::Value}, {"--units", Kind::Value},       {"--ground", Kind::Flag},
    {"--data", Kind::Value},     {"--histories", Kind::Value},   {"--threads", Kind::Value},
    {"--seed", Kind::Value},     {"--csv", Kind::Value},         {"--plot", Kind::Value},
    {"--quiet", Kind::Flag},     {"--list-sources", Kind::Flag}, {"--help", Kind::Flag},
};

// Stores the value of option `name`; false when it was given before.
bool Store(RunOptions& options, std::string_view name, const std::string& value) {
  const auto text = [&](std::string& field) {
    if (!field.empty()) {
      return false;
    }
    field = value;
    return true;
  };
  const auto optional = [&](std::optional<std::string>& field) {
    if (field) {
      return false;
    }
    field = value;
    return true;
  };
  if (name == "--source")
    return text(options.nuclide);
  if (name == "--spectrum")
    return text(options.spectrumFile);
  if (name == "--activity")
    return optional(options.activity);
  if (name == "--units")
    return text(options.units);
  if (name == "--data")
    return text(options.dataFolder);
  if (name == "--histories")
    return optional(options.histories);
  if (name == "--threads")
    return optional(options.threads);
  if (name == "--seed")
    return optional(options.seed);
  if (name == "--csv")
    return text(options.csvFile);
  if (name == "--plot")
    return text(options.plotFile);
  if (name == "--quantity")
    return optional(options.quantity);
  return false;
}

bool SetFlag(RunOptions& options, std::string_view name) {
  bool* flag = nullptr;
  if (name == "--ground")
    flag = &options.ground;
  if (name == "--quiet")
    flag = &options.quiet;
  if (name == "--list-sources")
    flag = &options.listSources;
  if (name == "--help")
    flag = &options.help;
  if (flag == nullptr || *flag) {
    return false;
  }
  *flag = true;
  return true;
}

}  // namespace

ParsedRunOptions ParseRunOptions(const std::vector<std::string>& words) {
  ParsedRunOptions parsed;
  RunOptions& options = parsed.options;
  bool optionsEnded = false;
  const auto usage = [&](const std::string& message) {
    parsed.usageError = message;
    return parsed;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || !word.starts_with("-") || word == "-") {
      options.problemFiles.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : kOptions) {
      if (candidate.name == name) {
        row = &candidate;
      }
    }
    if (row == nullptr) {
      return usage("unknown option " + Quoted(word));
    }
    if (row->kind == Kind::Flag) {
      if (equals != std::string::npos) {
        return usage("option " + std::string(name) + " takes no value");
      }
      if (!SetFlag(options, name)) {
        return usage("option " + std::string(name) + " is given twice");
      }
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      value = words[++i];
    } else {
      return usage("option " + std::string(name) + " needs a value");
    }
    if (value.empty()) {
      return usage("option " + std::string(name) + " needs a value");
    }
    if (!Store(options, name, value)) {
      return usage("option " + std::string(name) + " is given twice");
    }
  }
  if (options.help || options.listSources) {
    return parsed;
  }
  if (!options.nuclide.empty() && !options.spectrumFile.empty()) {
    return usage("--source and --spectrum both give the source; choose one");
  }
  if (!options.dataFolder.empty() && options.ground) {
    return usage("--data and --ground both choose the response set; choose one");
  }
  if (options.seed && !options.threads) {
    return usage("--seed needs --threads: the single-sequence engine always starts at 1");
  }
  if (options.problemFiles.empty()) {
    return usage("no problem file given");
  }
  return parsed;
}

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
         "                      MBq, GBq, TBq, Ci, mCi, uCi): the results become rates\n"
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
         "  --data DIR          LOWGAM.DAT and HIGHGAM.DAT from DIR\n"
         "\n"
         "Run:\n"
         "  --histories N       histories per line, instead of each problem's own\n"
         "  --threads N         run the parallel engine on N threads\n"
         "  --seed S            seed of the parallel engine (default 1)\n"
         "\n"
         "Output:\n"
         "  --csv FILE          the table as comma-separated values\n"
         "  --plot FILE         the results against distance as an SVG plot\n"
         "  --quiet             no progress line on the error output\n"
         "  --help              show this text and exit\n"
         "\n"
         "Exit status: 0 success, 1 an error (the message names the file or value),\n"
         "2 a usage error. See doril(1) and docs/file-formats.md.\n";
}

}  // namespace doril
