// doril run driven by arbitrary command lines: the options, their values (the
// nuclide names, activities, units, numbers) and the CSV and SVG writers.
// The input is the words after "run", separated by NUL bytes. Every call
// ends with status 0, 1 or 2; a call that succeeds writes no infinity or NaN
// into its report table, CSV file or plot; no call leaves a temporary file.
// Each input starts in a directory holding the same files: response files
// with every coefficient 0, problems of 100 histories (a silo, a polygon,
// detectors up to 1.7E308 m) and a spectrum file. The problems have two
// energy bins and two detectors, the fewest that still take every loop more
// than once: the response caches built at each run grow with both.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command/precision.h"
#include "command/run_command.h"
#include "command/run_options.h"
#include "console/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

doril::fuzzing::StartingFiles MakeStartingFiles() {
  doril::fuzzing::StartingFiles files = doril::fuzzing::ZeroResponsesAndSquare();
  const auto problem = [](const std::string& distance, const std::string& collimation) {
    return "100\n2\n1.25\n2 0\n20 0\n0.0012\n2 1\n" + distance + "\n1\n" + collimation;
  };
  files.contents.emplace_back("p.inp", problem("300", "1\n30\n"));
  files.contents.emplace_back("poly.inp", problem("300", "2\npoly.txt\n"));
  files.contents.emplace_back("far.inp", problem("1.7e308", "1\n30\n"));
  files.contents.emplace_back("lines.txt", "0.662 0.85\n1.173 1\n1.332 1 # Co-60\n");
  return files;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// True when a value of the text (a CSV field, an SVG attribute, a number of
// the report's table) is infinite or not a number.
bool HasNonFiniteCsvField(const std::string& csv) {
  std::string field;
  for (const char c : csv + ",") {
    if (c == ',' || c == '\r' || c == '\n') {
      const std::string lower = Lower(field);
      if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos) {
        return !lower.starts_with("\"");  // a quoted field is a name
      }
      field.clear();
    } else {
      field += c;
    }
  }
  return false;
}

bool HasNonFiniteAttribute(const std::string& svg) {
  bool inTag = false;
  bool inValue = false;
  std::string value;
  for (const char c : svg) {
    if (!inTag) {
      inTag = c == '<';
    } else if (inValue) {
      if (c == '"') {
        const std::string lower = Lower(value);
        if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos) {
          return true;
        }
        inValue = false;
        value.clear();
      } else {
        value += c;
      }
    } else if (c == '"') {
      inValue = true;
    } else if (c == '>') {
      inTag = false;
    }
  }
  return false;
}

bool HasNonFiniteNumber(const std::string& report) {
  for (const std::string_view bad : {"INF", "NAN"}) {
    if (report.find(bad) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Runs longer than a few hundred histories or on many threads would make the
// target slow: such inputs are passed over.
bool TooLarge(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const auto& [option, largest] : {std::pair{std::string_view("--histories"), 500.0},
                                          std::pair{std::string_view("--threads"), 4.0}}) {
      if (!words[i].starts_with(option)) {
        continue;
      }
      const std::size_t equals = words[i].find('=');
      const std::string value = equals != std::string::npos ? words[i].substr(equals + 1)
                                : i + 1 < words.size()      ? words[i + 1]
                                                            : std::string();
      if (!(std::strtod(value.c_str(), nullptr) <= largest)) {
        return true;
      }
    }
  }
  return false;
}

// So would more than 10 ms of --max-time or a --target-error below 10 %: the
// rounds go on until the time is up or the target met, for every problem and
// study value. A value that is refused is kept: its refusal is quick.
bool RunsTooLong(const doril::RunOptions& options) {
  try {
    return (!options.maxTime.empty() && doril::ParseDuration(options.maxTime) > 0.01) ||
           (!options.targetError.empty() && doril::ParseTargetError(options.targetError) < 0.1);
  } catch (const doril::FatalError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  doril::fuzzing::PrivateDirectory();
  const std::string input =
      doril::fuzzing::WithoutSlashes(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t at = input.find('\0'); at != std::string::npos; at = input.find('\0', start)) {
    words.push_back(input.substr(start, at - start));
    start = at + 1;
  }
  words.push_back(input.substr(start));
  const doril::RunOptions options = doril::ParseRunOptions(words).options;
  if (words.size() > 40 || TooLarge(words) || RunsTooLong(options)) {
    return 0;
  }
  static doril::fuzzing::StartingFiles files = MakeStartingFiles();
  doril::fuzzing::StartWith(files);

  std::ostringstream out;
  std::ostringstream err;
  const int status = doril::RunCommand(words, out, err, false);
  if (status < 0 || status > 2) {
    std::abort();
  }
  // A temporary file is "<target>.doril-" and six more characters.
  const auto entries = doril::fuzzing::PrivateDirectoryEntries();
  files.entriesListed = entries.size();
  for (const auto& [name, folder] : entries) {
    const std::size_t at = name.rfind(".doril-");
    if (at != std::string::npos && at + 13 == name.size() && name != options.csvFile &&
        name != options.plotFile) {
      std::abort();
    }
  }
  if (status != 0) {
    return 0;
  }
  if (options.help || options.listSources) {
    return 0;
  }
  // The report's head shows the --title as given (newlines and all): the
  // user's own text, which may well hold INF, is left out of the check. Only
  // its first place is, the head's, so that a title of "INF" hides no value
  // of the table.
  std::string report = out.str();
  if (const std::size_t at = report.find(options.title);
      !options.title.empty() && at != std::string::npos) {
    report.erase(at, options.title.size());
  }
  if (HasNonFiniteNumber(report)) {
    std::abort();
  }
  if (!options.csvFile.empty() && HasNonFiniteCsvField(ReadWhole(options.csvFile))) {
    std::abort();
  }
  if (!options.plotFile.empty() && HasNonFiniteAttribute(ReadWhole(options.plotFile))) {
    std::abort();
  }
  return 0;
}
