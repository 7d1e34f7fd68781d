// The exact response table of a set (lbrf-table.tsv): its computed values at
// every energy of its fit and check runs, at the program's angles and at
// every ring, smoothed only within their statistics, in the form the
// program's ReadResponseTable reads.
#pragma once

#include <string>

namespace doril::lbrf {

struct SetTable {
  std::string text;    // the table file
  std::string report;  // how well it interpolates, as a markdown section
};

// Builds the table from a set's lbrf-values.tsv and lbrf-check.tsv. `title`
// becomes its first line. Throws std::runtime_error naming the file and row
// that cannot be read, or the curve with too few values to hold a table.
SetTable BuildSetTable(const std::string& valuesPath, const std::string& checkPath,
                       const std::string& title);

// The table's title line for a set of that description and unit ("rad").
std::string SetTableTitle(const std::string& description, const std::string& unit);

// The same title from the first line of a set's LOWGAM.DAT, which names its
// description and unit. Throws std::runtime_error when it does not.
std::string SetTableTitleFromFile(const std::string& lowEnergyPath);

// The values a set's table is built from: lbrf-table-values.tsv and
// lbrf-table-check.tsv when the folder `dir` (ending in '/') holds both (the
// values of a later run than its fit's, kept apart so that the fit files and
// the values they were fitted to stay as they are), else the fit's own
// lbrf-values.tsv and lbrf-check.tsv.
struct TableSources {
  std::string values, check;
};

inline constexpr const char* kTableValuesFileName = "lbrf-table-values.tsv";
inline constexpr const char* kTableCheckFileName = "lbrf-table-check.tsv";

TableSources TableSourcesIn(const std::string& dir);

// --table DIR: the table of the set in DIR from its values files, written
// as lbrf-table.tsv into outDir with its report lbrf-table.md (also on the
// error output). No Monte Carlo and no fit.
void WriteSetTable(const std::string& setDir, const std::string& outDir);

// The same for a full run, in the set's folder `dir` (ending in '/'), with
// the title from the set's description and unit. A run too short for a
// table (--quick) writes only the report, saying why.
void WriteSetTable(const std::string& dir, const std::string& description, const std::string& unit);

}  // namespace doril::lbrf
