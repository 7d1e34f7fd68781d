/*
 * Turns the text of a response table into a gridded set of log responses and evaluates it at a
 * given energy, angle, distance and air density. Parsing reads rows through a line cursor, derives
 * the three axes from the rows themselves, then checks each row against that grid, so evaluation
 * can address values by position alone. Evaluation scales the distance to the reference air
 * density, interpolates inside the table, and beyond its energies or distances continues with the
 * shape of the coefficient fit. A table must therefore be parsed before it is evaluated, and the
 * fit's coefficients must be loaded as well.
 */
#include "skyshine/response_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "model/response_grids.h"
#include "skyshine/lbrf_evaluation.h"

namespace doril {
namespace {

constexpr int kColumns = 5;  // energy, angle, distance, response, relative uncertainty

// For messages only: %g keeps six significant digits, so two values that differ to the grid check
// can print alike.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Field views point into `line`, so they hold only until the next line is read.
struct TableCursor {
  InputTextFile file;
  std::string path;
  std::string line;
  int lineNumber = 0;
};

[[noreturn]] void Fail(const TableCursor& cursor, const std::string& what) {
  throw FatalError("response table " + cursor.path + ", line " + std::to_string(cursor.lineNumber) +
                   ": " + what);
}

bool NextLine(TableCursor& cursor) {
  if (!ReadLine(cursor.file, cursor.line)) {
    return false;
  }
  ++cursor.lineNumber;
  return true;
}

// Exactly `count` finite numbers on the line.
void ReadFields(const TableCursor& cursor, double* values, int count, const char* what) {
  std::string_view rest = cursor.line;
  for (int i = 0; i < count; ++i) {
    const std::string_view field = NextField(rest);
    if (field.empty()) {
      Fail(cursor, std::string("holds ") + std::to_string(i) + " of the " + std::to_string(count) +
                       " numbers of " + what);
    }
    if (!ParseRealField(field, values[i]) || !std::isfinite(values[i])) {
      Fail(cursor, Quoted(field, kMaxQuotedField) + " is not a finite number");
    }
  }
  // Anything after the last number fails, trailing text included.
  if (!NextField(rest).empty()) {
    Fail(cursor,
         std::string("holds more than the ") + std::to_string(count) + " numbers of " + what);
  }
}

// The distinct values of column `column` in the order they first appear,
// over rows [0, count), each repeat checked to run in ascending order.
std::vector<double> Axis(const std::vector<std::array<double, kColumns>>& rows, std::size_t count,
                         int column, std::size_t stride) {
  // The first value that does not rise ends the axis and is no error here; Parse compares the rows
  // with the grid afterwards. Distances 100, 200, 400, 100 give three nodes.
  std::vector<double> axis;
  for (std::size_t r = 0; r < count; r += stride) {
    if (!axis.empty() && rows[r][column] <= axis.back()) {
      break;
    }
    axis.push_back(rows[r][column]);
  }
  return axis;
}

void Parse(ResponseTable& table, TableCursor& cursor) {
  // Filled aside and moved out at the end, so a failed parse leaves the caller's table as it was.
  ResponseTable read;
  read.path = cursor.path;
  if (!NextLine(cursor)) {
    Fail(cursor, "the file is empty; it should start with a title line");
  }
  read.title = cursor.line.rfind("# ", 0) == 0 ? cursor.line.substr(2) : cursor.line;
  if (!NextLine(cursor)) {
    Fail(cursor, "ends before the line of the interpolation errors");
  }
  {
    std::string_view rest = cursor.line;
    if (NextField(rest) != "interpolation_rel_error") {
      Fail(cursor, "should be 'interpolation_rel_error ENERGY DISTANCE'");
    }
    const std::string full = cursor.line;
    cursor.line = std::string(rest);
    double errors[2];
    ReadFields(cursor, errors, 2, "the interpolation errors");
    cursor.line = full;
    if (errors[0] < 0.0 || errors[1] < 0.0) {
      Fail(cursor, "an interpolation error is negative");
    }
    read.energyInterpolationError = errors[0];
    read.distanceInterpolationError = errors[1];
  }
  if (!NextLine(cursor) || cursor.line.rfind("energy_MeV", 0) != 0) {
    Fail(cursor, "should be the column heads, starting with energy_MeV");
  }
  // No line is skipped from here on, so row r stands on line firstRowLine + r.
  const int firstRowLine = cursor.lineNumber + 1;
  std::vector<std::array<double, kColumns>> rows;
  while (NextLine(cursor)) {
    std::array<double, kColumns> row{};
    ReadFields(cursor, row.data(), kColumns,
               "a row (energy, angle, distance, response, uncertainty)");
    // Evaluation takes the logarithm of both, so zero is refused too.
    if (!(row[0] > 0.0) || !(row[2] > 0.0)) {
      Fail(cursor, "the energy and the distance must be positive");
    }
    // Stored as a logarithm below, which needs a value above zero.
    if (!(row[3] > 0.0)) {
      Fail(cursor, "the response " + NumberText(row[3]) + " is not positive");
    }
    if (!(row[4] >= 0.0)) {
      Fail(cursor, "the uncertainty " + NumberText(row[4]) + " is negative");
    }
    rows.push_back(row);
  }
  if (rows.empty()) {
    Fail(cursor, "the table has no rows");
  }
  // The first angle of the first energy gives the distances, the first
  // energy the angles; every energy then repeats them in that order.
  read.distancesM = Axis(rows, rows.size(), 2, 1);
  // The strides build on the axes already found: with 3 distances and 2 angles, the angle changes
  // every 3 rows and the energy every 6.
  read.angles = Axis(rows, rows.size(), 1, read.distancesM.size());
  read.energies = Axis(rows, rows.size(), 0, read.distancesM.size() * read.angles.size());
  const std::size_t nd = read.distancesM.size();
  const std::size_t na = read.angles.size();
  const std::size_t expected = read.energies.size() * na * nd;
  // Running to the larger count catches both a short and an overlong table. With 6 rows per
  // energy, 13 rows show three energies, so 18 are expected and the check fails at r = 13.
  for (std::size_t r = 0; r < std::max(rows.size(), expected); ++r) {
    cursor.lineNumber = firstRowLine + static_cast<int>(r);
    if (r >= rows.size()) {
      cursor.lineNumber = firstRowLine + static_cast<int>(rows.size()) - 1;
      Fail(cursor, "the table ends after " + std::to_string(rows.size()) + " of the " +
                       std::to_string(expected) + " rows of its grid");
    }
    const double want[3] = {r < expected ? read.energies[r / (na * nd)] : 0.0,
                            read.angles[(r / nd) % na], read.distancesM[r % nd]};
    for (int c = 0; c < 3; ++c) {
      // Compared exactly, so a repeated grid value must parse to the very same double. Rows past
      // the expected count fail at the energy, whatever they hold.
      if (r >= expected || rows[r][c] != want[c]) {
        static const char* const kNames[3] = {"energy", "angle", "distance"};
        Fail(cursor, std::string("the ") + kNames[c] + " " + NumberText(rows[r][c]) +
                         " breaks the grid (energies, then angles, then distances ascending, "
                         "the same angles and distances at every energy)");
      }
    }
    read.lnResponse.push_back(std::log(rows[r][3]));
    read.relUncertainty.push_back(rows[r][4]);
  }
  // Locate needs two nodes on an axis; a single angle is allowed because Interpolate treats it
  // separately.
  if (read.energies.size() < 2 || na < 1 || nd < 2) {
    Fail(cursor, "the table needs at least two energies and two distances");
  }
  table = std::move(read);
}

// Interval of `value` on an ascending axis of at least two nodes: the lower
// node and the weight of the upper one, within [0, 1] when the value is
// inside the axis.
struct Bracket {
  std::size_t lower = 0;
  double weight = 0.0;
};

Bracket Locate(const std::vector<double>& axis, double value, double (*transform)(double)) {
  const auto upper = std::upper_bound(axis.begin(), axis.end(), value);
  std::size_t i = static_cast<std::size_t>(upper - axis.begin());
  // Clamping keeps a full interval at both ends: on nodes 1, 2, 4 the value 4 gives lower node 1
  // (0-based) with weight 1, not a node past the end.
  i = std::clamp<std::size_t>(i, 1, axis.size() - 1) - 1;
  const double t0 = transform(axis[i]);
  const double t1 = transform(axis[i + 1]);
  return {i, (transform(value) - t0) / (t1 - t0)};
}

double Same(double value) {
  return value;
}
double Log(double value) {
  return std::log(value);
}

// Same order as the rows of the file: with 2 angles and 3 distances, e = 1, a = 0, d = 2 is entry
// 8.
std::size_t Index(const ResponseTable& table, std::size_t e, std::size_t a, std::size_t d) {
  return (e * table.angles.size() + a) * table.distancesM.size() + d;
}

// ln R0 and its relative uncertainty at a point inside the table.
struct Interpolated {
  double lnResponse = 0.0;
  double relUncertainty = 0.0;
};

// At an energy and scaled distance inside the table: ln R linear in ln E and
// in the angle, ln(x R) linear in x.
Interpolated Interpolate(const ResponseTable& table, double energy, double angle, double x) {
  const Bracket be = Locate(table.energies, energy, Log);
  Bracket ba{0, 0.0};
  if (table.angles.size() > 1) {
    // An angle outside the table takes the value at the nearest end angle, without added
    // uncertainty.
    ba = Locate(table.angles, std::clamp(angle, table.angles.front(), table.angles.back()), Same);
  }
  const Bracket bd = Locate(table.distancesM, x, Same);
  double lnXR = 0.0;
  double u = 0.0;
  for (int ie = 0; ie < 2; ++ie) {
    const double we = ie == 0 ? 1.0 - be.weight : be.weight;
    for (int ia = 0; ia < (table.angles.size() > 1 ? 2 : 1); ++ia) {
      const double wa = table.angles.size() > 1 ? (ia == 0 ? 1.0 - ba.weight : ba.weight) : 1.0;
      for (int id = 0; id < 2; ++id) {
        const double wd = id == 0 ? 1.0 - bd.weight : bd.weight;
        const double w = we * wa * wd;
        if (w == 0.0) {
          continue;
        }
        const std::size_t k = Index(table, be.lower + ie, ba.lower + ia, bd.lower + id);
        // Interpolates ln(x R), and ln x is taken off again at the end: if x R is 8 at 100 m and 2
        // at 200 m, it is 4 at 150 m, so R is 4 / 150.
        lnXR += w * (table.lnResponse[k] + std::log(table.distancesM[bd.lower + id]));
        u += w * table.relUncertainty[k];
      }
    }
  }
  // Exactly on a node nothing is interpolated along that axis, so its error is left out; this
  // includes values clamped to the table's edge.
  const bool offEnergy = be.weight != 0.0 && be.weight != 1.0;
  const bool offDistance = bd.weight != 0.0 && bd.weight != 1.0;
  const double eE = offEnergy ? table.energyInterpolationError : 0.0;
  const double eD = offDistance ? table.distanceInterpolationError : 0.0;
  // The weighted mean of the node uncertainties joins the interpolation errors in quadrature: 0.03
  // and 0.04 give 0.05.
  return {lnXR - std::log(x), std::sqrt(u * u + eE * eE + eD * eD)};
}

// At the reference density the fit's density ratio is 1, so x is used as it stands.
double FitAtReference(const LbrfTables& fit, double energy, double angle, double x) {
  return EvaluateLbrf(fit, energy, angle, x, kReferenceAirDensity);
}

}  // namespace

// Here `path` only labels the text, in messages and in the table.
void ParseResponseTable(ResponseTable& table, const std::string& path, std::string_view text) {
  TableCursor cursor;
  cursor.path = path;
  OpenInputText(cursor.file, path, text);
  Parse(table, cursor);
}

void ReadResponseTable(ResponseTable& table, const std::string& path) {
  TableCursor cursor;
  cursor.path = path;
  OpenInputFile(cursor.file, path);
  Parse(table, cursor);
}

ResponseValue EvaluateResponseTable(const ResponseTable& table, const LbrfTables& fit,
                                    double energy, double angle, double distanceM,
                                    double airDensity) {
  const double r = airDensity / kReferenceAirDensity;
  // Half the reference density makes 200 m count as 100 m, and the response is then multiplied by
  // 0.25 on return.
  const double x = distanceM * r;
  const double e = std::clamp(energy, table.energies.front(), table.energies.back());
  const double xIn = std::clamp(x, table.distancesM.front(), table.distancesM.back());
  const Interpolated inside = Interpolate(table, e, angle, xIn);
  double lnR = inside.lnResponse;
  double u = inside.relUncertainty;
  if (e != energy || xIn != x) {
    // Beyond the table: the fit's shape, joined to the table at its edge.
    const double fitEdge = FitAtReference(fit, e, angle, xIn);
    const double fitHere = FitAtReference(fit, energy, angle, x);
    const double tableEdge = std::exp(lnR);
    if (!(fitHere > 0.0)) {
      return {0.0, u};  // far beyond the fitted distances the fit itself is nil
    }
    if (fitEdge > 0.0) {
      // Scales the edge value by the fit's ratio: a table edge of 2 with fit values 1.6 there and
      // 0.4 here gives 0.5. If the fit is nil at the edge, the edge value is kept.
      lnR += std::log(fitHere) - std::log(fitEdge);
    }
    // The fit's mismatch at the edge widens the uncertainty: 1.6 against 2 adds 0.2 in quadrature,
    // and a fit that is nil there counts as 1.
    const double deviation = fitEdge > 0.0 ? fitEdge / tableEdge - 1.0 : 1.0;
    u = std::sqrt(u * u + deviation * deviation);
  }
  return {(r * r) * std::exp(lnR), u};
}

double FitRelativeError(const ResponseTable& table, const LbrfTables& fit, double energy,
                        double angle, double distanceM, double airDensity) {
  const ResponseValue exact =
      EvaluateResponseTable(table, fit, energy, angle, distanceM, airDensity);
  const double program = EvaluateLbrf(fit, energy, angle, distanceM, airDensity);
  // With an exact response of 0 there is no ratio to form, and the error counts as 100 percent.
  const double deviation = exact.value > 0.0 ? program / exact.value - 1.0 : 1.0;
  return std::sqrt(deviation * deviation + exact.relUncertainty * exact.relUncertainty);
}

}  // namespace doril
