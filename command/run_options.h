// The command line of `doril run`: what it asks for, as read from the words
// after "run".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace doril {

struct RunOptions {
  std::vector<std::string> problemFiles;
  std::string nuclide;                   // --source, or ""
  std::string spectrumFile;              // --spectrum, or ""
  std::optional<std::string> activity;   // --activity as given
  std::optional<std::string> quantity;   // --quantity as given (air-dose when absent)
  std::string units;                     // --units as given, or "" for the default
  bool ground = false;                   // --ground
  std::string dataFolder;                // --data, or ""
  std::optional<std::string> histories;  // --histories as given
  std::optional<std::string> threads;    // --threads as given
  std::optional<std::string> seed;       // --seed as given
  std::string csvFile;                   // --csv, or ""
  std::string plotFile;                  // --plot, or ""
  bool quiet = false;
  bool listSources = false;
  bool help = false;
};

// The options read from `words`, or a usage error: an unknown option, an
// option without its value or given twice, options that exclude each other,
// or no problem file. Values are checked later, where they are used; a value
// that cannot be used is an error of its own (status 1), not a usage error.
struct ParsedRunOptions {
  RunOptions options;
  std::string usageError;  // empty when the words are a valid command line
};
ParsedRunOptions ParseRunOptions(const std::vector<std::string>& words);

// The usage of `doril run`, with every option.
std::string RunUsage();

}  // namespace doril
