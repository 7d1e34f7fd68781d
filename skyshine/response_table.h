// The exact response table of a response set: the computed line-beam
// response at its energies, angles and distances (the file lbrf-table.tsv
// beside LOWGAM.DAT and HIGHGAM.DAT), with the relative uncertainty of each
// node, and its evaluation between the nodes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "skyshine/lbrf_tables.h"

namespace doril {

inline constexpr const char* kResponseTableFileName = "lbrf-table.tsv";

struct ResponseTable {
  std::string path;                // the file as read
  std::string title;               // its first line, without the leading "# "
  std::vector<double> energies;    // MeV, ascending
  std::vector<double> angles;      // degrees, ascending
  std::vector<double> distancesM;  // metres at the reference air density, ascending
  // ln R and the relative uncertainty of R, indexed
  // (energy * angles.size() + angle) * distancesM.size() + distance.
  std::vector<double> lnResponse;
  std::vector<double> relUncertainty;
  // Relative error of the interpolation between energy nodes and between
  // distance nodes, as measured when the table was built; added in
  // quadrature to the nodes' uncertainty off the nodes.
  double energyInterpolationError = 0.0;
  double distanceInterpolationError = 0.0;
};

// A response and its relative uncertainty (a fraction).
struct ResponseValue {
  double value = 0.0;
  double relUncertainty = 0.0;
};

// Reads the table at `path`. A missing file, a short or malformed line, a
// value that is not a finite number (or a response that is not positive), or
// rows that do not form one complete grid of ascending energies, angles and
// distances throws FatalError naming the file, the line and the value.
void ReadResponseTable(ResponseTable& table, const std::string& path);
// The same from the text of the file, read as the file `path`.
void ParseResponseTable(ResponseTable& table, const std::string& path, std::string_view text);

// The table's response (in the unit of its set, per photon) for energy
// (MeV), angle (degrees) and distance (m) in air of `airDensity` (g/cm3),
// scaled like the fit: R = r^2 R0(x r), r = airDensity / 0.0012. Between
// nodes ln R is linear in ln E and in the angle, and ln(x R) linear in x.
// Angles beyond the first and last node take the end node's value. Energies
// and scaled distances beyond the table take the fit's value from `fit`
// scaled to join the table at its end node; their uncertainty is that of the
// end node together with the fit's deviation from the table there.
ResponseValue EvaluateResponseTable(const ResponseTable& table, const LbrfTables& fit,
                                    double energy, double angle, double distanceM,
                                    double airDensity);

// The relative error of the fit's response (EvaluateLbrf on `fit`) at that
// point: its deviation from the table combined in quadrature with the
// table's own uncertainty there.
double FitRelativeError(const ResponseTable& table, const LbrfTables& fit, double energy,
                        double angle, double distanceM, double airDensity);

}  // namespace doril
