// The gamma lines of a run: a nuclide of the built-in table, a spectrum file,
// or the problem's own energy; and which of them are run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/source_lines.h"

namespace doril {

// A radionuclide of the built-in table with its lines per decay.
struct Nuclide {
  std::string name;  // as the table writes it, "Co-60"
  std::string halfLife;
  std::string halfLifeUnit;  // y, d, h, min, s
  std::string sourceId;      // the evaluation the lines come from
  std::vector<SourceLine> lines;
};

// The table built into the program from data/nuclide-lines.tsv.
std::vector<Nuclide> BuiltInNuclides();
// The same from the text of such a table; FatalError naming `origin` and the
// line when a row cannot be read.
std::vector<Nuclide> ParseNuclideTable(std::string_view text, std::string_view origin);

// The nuclide of that name: case, '-', '_' and blanks do not count, so
// "co60", "CO-60" and "Co 60" are Co-60. FatalError naming the name and
// listing the table when no nuclide (or more than one) matches.
const Nuclide& FindNuclide(const std::vector<Nuclide>& nuclides, std::string_view name);

// The lines of a spectrum file: one line per gamma line, its energy in MeV and
// its photons per decay, separated by blanks, tabs or commas (fields after
// these two are ignored); blank lines and text from '#' on are ignored.
// FatalError naming the file and the line for a field that is not a number,
// an energy that is not positive or above 100 MeV, a negative yield, or a
// file without any line.
std::vector<SourceLine> ReadSpectrumFile(const std::string& fileName);
// The same from `text`, read as the file `fileName`.
std::vector<SourceLine> ReadSpectrumText(const std::string& fileName, std::string_view text);

// A line that is not run, and why.
struct SkippedLine {
  SourceLine line;
  std::string reason;
};

// The lines to run: those of 0.02 MeV and more with photons; the others are
// skipped (below 0.02 MeV, where the tallies start, or without photons).
struct LinePlan {
  std::vector<SourceLine> used;
  std::vector<SkippedLine> skipped;
};
LinePlan PlanLines(const std::vector<SourceLine>& lines);

}  // namespace doril
