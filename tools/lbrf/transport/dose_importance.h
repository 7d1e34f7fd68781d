// A coarse table of ln R(E, beta, D), the line-beam response of an earlier
// run, used as the importance of a photon for the ring estimator: in an
// infinite homogeneous medium a photon of energy E at distance D from a
// detector point, moving at angle beta to the line towards it, is expected
// to add R(E, beta, D) to that point's dose (the response is the same for
// every beam position and direction).
#pragma once

#include <string>
#include <vector>

namespace doril::lbrf {

// ln R on a grid: the run's energies (ascending), angles every
// kImportanceAngleStepDeg from 0 to 180, the run's distances (ascending);
// and ln of its average over the angles within a band about each angle
// (over every direction when the band is 180 degrees), which the importance
// of a photon uses (four points of a ring sample a response
// peaked within a few degrees too coarsely; see line_beam.cpp).
struct DoseImportanceTable {
  std::vector<double> lnEnergy;
  std::vector<double> distancesCm;
  std::vector<double> lnResponse;     // [energy][angle][distance]
  std::vector<double> lnConeAverage;  // the same grid
};

inline constexpr double kImportanceAngleStepDeg = 2.0;
inline constexpr int kImportanceAngles = 91;

// Reads a values table of the tool (lbrf-values.tsv: energy_MeV, angle_deg,
// distance_m and the program's value, program_<unit>, used because it is
// smooth and defined at every node). Between the file's angles ln R is
// linear in angle; beyond an energy's farthest distance linear in distance
// from its last two. coneDeg is the half-width of the band of angles
// averaged over (180: every direction). Throws std::runtime_error naming the file and line
// at fault.
DoseImportanceTable LoadDoseImportanceTable(const std::string& path, double coneDeg);

// The bracket of an energy in the table: ln R = (1 - t) ln R[index] +
// t ln R[index + 1] (clamped at the table's ends).
struct ImportanceEnergy {
  int index;
  double t;
};

ImportanceEnergy ImportanceEnergyOf(const DoseImportanceTable& table, double energy);

// ln R (or its cone average, `values` being table.lnResponse or
// table.lnConeAverage) at an energy bracket, the cosine of beta and the
// distance (cm; clamped to the table's nearest distance, extrapolated beyond
// its farthest).
double ImportanceLnResponse(const DoseImportanceTable& table, const std::vector<double>& values,
                            const ImportanceEnergy& energy, double cosBeta, double distanceCm);

}  // namespace doril::lbrf
