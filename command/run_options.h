// The command line of `doril run`: what it asks for, as read from the words
// after "run".
#pragma once

#include <string>
#include <vector>

namespace doril {

// Each value as given; an empty text for an option not given (a given value
// is never empty).
struct RunOptions {
  std::vector<std::string> problemFiles;
  std::string nuclide;              // --source
  std::string spectrumFile;         // --spectrum
  std::string activity;             // --activity
  std::string quantity;             // --quantity (air-dose when not given)
  std::string units;                // --units (the quantity's default when not given)
  bool ground = false;              // --ground
  std::string dataFolder;           // --data
  std::string response;             // --response: table (default) or fit
  std::string histories;            // --histories
  std::string threads;              // --threads
  std::string seed;                 // --seed
  bool varianceReduction = false;   // --variance-reduction
  std::string targetError;          // --target-error
  std::string maxTime;              // --max-time
  std::string csvFile;              // --csv
  std::string plotFile;             // --plot
  std::string htmlFile;             // --html
  std::string title;                // --title
  std::vector<std::string> labels;  // --label, one per problem in order
  std::string distances;            // --distances
  std::string vary;                 // --vary
  std::string limit;                // --limit
  std::string at;                   // --at
  bool quiet = false;
  bool listSources = false;
  bool help = false;
};

// The options read from `words`, or a usage error: an unknown option, an
// option without its value or given twice, options that exclude each other,
// no problem file, or --label given other than once per problem. Values are checked later, where
// they are used; a value that cannot be used is an error of its own (status 1), not a usage error.
struct ParsedRunOptions {
  RunOptions options;
  std::string usageError;  // empty when the words are a valid command line
};
ParsedRunOptions ParseRunOptions(const std::vector<std::string>& words);

// The usage of `doril run`, with every option.
std::string RunUsage();

}  // namespace doril
