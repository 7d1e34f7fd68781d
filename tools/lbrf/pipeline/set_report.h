// The report of a response set, from the program's evaluation of the written
// files: the coefficient table (lbrf-fit.tsv), the curves for the figure
// (lbrf-curves.tsv), the accuracy tables against the Monte Carlo
// (lbrf-accuracy.md) and the open-silo comparison (lbrf-silo.tsv and its
// table in the accuracy report).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/constants.h"
#include "tools/lbrf/fit/joint_fit.h"
#include "tools/lbrf/pipeline/set_values.h"

namespace doril::lbrf {

// Monte Carlo values counted in the accuracy shares: sigma at most this.
inline constexpr double kConvergedSigma = 0.05;

// Every coefficient of both sets, on the grid energies as decimals.
std::string FitTable(const CoefficientSets& sets);

// The program's response at 1.25 and 6.13 MeV and five angles, every 10 m.
std::string CurvesTable(const ProgramResponse& program, const std::string& unit);

// Deviations |program / Monte Carlo - 1| and the count of values left out.
struct DeviationShares {
  std::vector<double> deviations;
  int unconverged = 0;
};

// Adds the deviations of one problem over 50 m to xMaxM at the grid angles of
// the set the program uses, for the values with sigma in (sigmaFrom, sigmaTo];
// the others there count as left out.
void AddDeviations(DeviationShares& shares, const BeamProblem& problem, const BeamResponse& r,
                   const ProgramResponse& program, double xMaxM, double sigmaFrom = 0.0,
                   double sigmaTo = kConvergedSigma);

// "count | within 5 % | within 10 % | within 20 % | median | largest | left
// out", the cells of one row of an accuracy table.
std::string ShareRow(const DeviationShares& shares);

// The accuracy report without its open-silo table: the check runs by energy,
// all values by grid and between grid energies, the statistical precision of
// the fit values by distance, and the continuity at 15 MeV.
std::string AccuracyReport(const ComputedRuns& fitted, const ComputedRuns& checked,
                           const std::vector<FitPoint>& points, const ProgramResponse& program);

// ln-linear interpolation of a problem's computed response in angle and
// distance (held at the ends): the direct Monte Carlo response between its
// grid points, for the cone integral.
double InterpolatedResponse(const BeamProblem& problem, const BeamResponse& r, double angleDeg,
                            double distanceM);

// Dose at a detector at horizontal distance x and height h (m) from an
// unshielded point source collimated to a cone of half-angle `halfAngleDeg`
// about the vertical, per source photon: (1/4 pi) times the integral of
// response(angle, slant) over the directions in the cone, on `polarSteps`
// polar and twice as many azimuth midpoints.
template <typename Response>
double ConeIntegral(double halfAngleDeg, double x, double h, int polarSteps, Response response) {
  const int azimuthSteps = 2 * polarSteps;
  const double slant = std::sqrt(x * x + h * h);
  const double thetaMax = halfAngleDeg * kPi / 180.0;
  double sum = 0.0;
  for (int a = 0; a < polarSteps; ++a) {
    const double theta = (a + 0.5) * thetaMax / polarSteps;
    double ring = 0.0;
    for (int b = 0; b < azimuthSteps; ++b) {
      const double psi = (b + 0.5) * kPi / azimuthSteps;  // symmetric about the detector's azimuth
      const double cosPhi = std::clamp(
          (std::sin(theta) * std::cos(psi) * x + std::cos(theta) * h) / slant, -1.0, 1.0);
      ring += response(std::acos(cosPhi) * 180.0 / kPi, slant);
    }
    sum += ring * std::sin(theta);
  }
  return sum * (thetaMax / polarSteps) * (2.0 * kPi / azimuthSteps) / (4.0 * kPi);
}

// The open 75-degree silo without shield, detectors heightM above the source,
// at 0.662, 1.25 and 6 MeV and 100-700 m: the cone integral of the check
// Monte Carlo response against that of the program's response, as the table
// lbrf-silo.tsv and as the section of the accuracy report.
struct SiloTables {
  std::string table;
  std::string markdown;
};
SiloTables OpenSiloTables(const ComputedRuns& checked, const ProgramResponse& program,
                          double heightM, const std::string& unit, bool quick);

}  // namespace doril::lbrf
