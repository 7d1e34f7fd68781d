/*
 * Turns gamma sources, either a named nuclide from a tab-separated table or a spectrum given as a
 * file or as text, into lists of energy and yield, and sorts those lines into ones to run and ones
 * to skip. The built-in table goes through the same parser as any other table text, and both
 * spectrum readers share one checking loop. Bad input ends in a FatalError, and no partial list is
 * returned. Lines that are valid but cannot contribute pass the readers and are set aside only by
 * PlanLines.
 */
#include "command/sources.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "model/problem_description.h"

namespace doril {

// The text of data/nuclide-lines.tsv, generated into the build tree.
extern const std::string_view kNuclideLinesTsv;

namespace {

// The name with case, '-', '_' and blanks dropped.
std::string NameKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c != '-' && c != '_' && c != ' ') {
      // The cast to unsigned char is needed because tolower is undefined for negative char values
      // other than EOF.
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

// The fields are views into the caller's text, which must outlive them. Empty fields are kept, so
// column positions hold: "a\t\tb" gives "a", "" and "b".
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) {
      return fields;
    }
    line.remove_prefix(tab + 1);
  }
}

bool ParseNumber(std::string_view field, double& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be consumed, so "1.17x" fails although from_chars reads 1.17 from it;
  // "inf" and "nan" parse but fail the finite test.
  return error == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

std::string NumberText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::vector<Nuclide> ParseNuclideTable(std::string_view text, std::string_view origin) {
  std::vector<Nuclide> nuclides;
  bool headerSeen = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before comments and blank lines are skipped, so the number in an error matches the
    // line in the text.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // The first line that is neither empty nor a comment is dropped as the header, without a look
    // at its contents.
    if (!headerSeen) {
      headerSeen = true;  // nuclide, half_life, half_life_unit, energy_MeV, photons_per_decay, ...
      continue;
    }
    const std::vector<std::string_view> fields = SplitTabs(line);
    SourceLine gammaLine;
    if (fields.size() < 6 || !ParseNumber(fields[3], gammaLine.energy) ||
        !ParseNumber(fields[4], gammaLine.yield)) {
      throw FatalError("nuclide table " + std::string(origin) + ", line " +
                       std::to_string(lineNumber) + ": not a row of the table");
    }
    // Only neighbouring rows are grouped: a name that returns after another nuclide starts a
    // second entry. Fields 1, 2 and 5 are taken from the first row of a group; later rows add just
    // their energy and yield.
    if (nuclides.empty() || nuclides.back().name != fields[0]) {
      nuclides.push_back(Nuclide{std::string(fields[0]),
                                 std::string(fields[1]),
                                 std::string(fields[2]),
                                 std::string(fields[5]),
                                 {}});
    }
    nuclides.back().lines.push_back(gammaLine);
  }
  return nuclides;
}

std::vector<Nuclide> BuiltInNuclides() {
  return ParseNuclideTable(kNuclideLinesTsv, "built into the program");
}

// The reference points into the caller's vector and is valid only as long as that element is. An
// exact name wins at once, even when several loose matches exist; otherwise exactly one loose
// match is required. So "co 60" finds "Co-60", both having the key "co60".
const Nuclide& FindNuclide(const std::vector<Nuclide>& nuclides, std::string_view name) {
  const Nuclide* found = nullptr;
  int matches = 0;
  for (const Nuclide& nuclide : nuclides) {
    if (nuclide.name == name) {
      return nuclide;
    }
    // The empty test keeps a name made only of separators, such as "-", from matching.
    if (!NameKey(name).empty() && NameKey(nuclide.name) == NameKey(name)) {
      found = &nuclide;
      ++matches;
    }
  }
  if (matches == 1) {
    return *found;
  }
  std::string list;
  for (const Nuclide& nuclide : nuclides) {
    list += (list.empty() ? "" : ", ") + nuclide.name;
  }
  throw FatalError((matches == 0 ? "unknown nuclide " : "ambiguous nuclide ") + Quoted(name) +
                   "; the built-in table holds " + list +
                   " (doril run --list-sources shows them with their lines)");
}

namespace {

std::vector<SourceLine> ReadSpectrum(InputTextFile& file) {
  const std::string& fileName = file.name;
  std::vector<SourceLine> lines;
  // Always throws, so the checks below need no return after it. It reads the line number at the
  // time of the call, which is the line just read.
  const auto fail = [&](const std::string& what) {
    throw FatalError("spectrum file " + Quoted(fileName) + ", line " +
                     std::to_string(file.lineNumber) + ": " + what);
  };
  std::string text;
  while (ReadLine(file, text)) {
    std::string_view content = text;
    content = content.substr(0, content.find('#'));
    std::string_view rest = content;
    if (NextField(rest).empty()) {
      continue;
    }
    double values[2] = {0.0, 0.0};
    const ParseResult parsed = ParseNumbers(content, nullptr, values, "rr");
    if (parsed.status == ParseStatus::kMissing) {
      fail("the photons per decay are missing (each line holds energy_MeV photons_per_decay)");
    }
    if (parsed.status != ParseStatus::kOk) {
      fail(Quoted(parsed.field, kMaxQuotedField) + " is not a number (each line holds " +
           "energy_MeV photons_per_decay)");
    }
    const std::string comma = DecimalCommaField(content, 2);
    if (!comma.empty()) {
      fail(DecimalCommaMessage(comma));
    }
    const SourceLine line{values[0], values[1]};
    // Negated rather than written as <= 0, so that a NaN would be refused too.
    if (!(line.energy > 0.0)) {
      fail("the energy " + NumberText(line.energy) + " MeV is not positive");
    }
    if (line.energy > kMaxSourceEnergy) {
      fail("the energy " + NumberText(line.energy) + " MeV is above 100 MeV");
    }
    if (line.yield < 0.0) {
      fail("the yield " + NumberText(line.yield) + " photons per decay is negative");
    }
    lines.push_back(line);
  }
  if (lines.empty()) {
    throw FatalError("spectrum file " + Quoted(fileName) + " holds no gamma line");
  }
  return lines;
}

}  // namespace

std::vector<SourceLine> ReadSpectrumFile(const std::string& fileName) {
  InputTextFile file;
  OpenInputFile(file, fileName);
  return ReadSpectrum(file);
}

std::vector<SourceLine> ReadSpectrumText(const std::string& fileName, std::string_view text) {
  InputTextFile file;
  OpenInputText(file, fileName, text);
  return ReadSpectrum(file);
}

LinePlan PlanLines(const std::vector<SourceLine>& lines) {
  LinePlan plan;
  for (const SourceLine& line : lines) {
    // The energy is tested first, so a line both too low and without photons is listed under its
    // energy. An energy equal to kMinBinEnergy is used. Both lists keep the input order, and the
    // used one may end up empty.
    if (line.energy < kMinBinEnergy) {
      plan.skipped.push_back({line, "below 0.02 MeV"});
    } else if (line.yield == 0.0) {
      plan.skipped.push_back({line, "no photons"});
    } else {
      plan.used.push_back(line);
    }
  }
  return plan;
}

}  // namespace doril
