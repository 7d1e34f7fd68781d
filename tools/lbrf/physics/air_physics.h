// Photon interaction data for dry air: the tabulated mass coefficients, and a
// fast lookup built from them for one density.
#pragma once

#include <string>
#include <vector>

namespace doril::lbrf {

inline constexpr double kMevPerGramToRad = 1.602176634e-8;  // (MeV/g) -> rad, 1 rad = 100 erg/g

// The table rows as read: energies in MeV, every coefficient in cm2/g.
struct AirTable {
  std::vector<double> energy;
  std::vector<double> coherent;
  std::vector<double> incoherent;
  std::vector<double> photoelectric;
  std::vector<double> pairNuclear;
  std::vector<double> pairElectron;
  std::vector<double> muEn;
};

// Reads the tab-separated table (header line, then rows of nine columns in
// increasing energy). Throws std::runtime_error naming the file and line.
AirTable LoadAirTable(const std::string& path);

// Log-log interpolation of one column, linear where an end value is 0 (the
// pair columns just above threshold). Energies outside the table are clamped.
double InterpolateColumn(const std::vector<double>& energy, const std::vector<double>& values,
                         double e);

// What the detector scores per unit fluence.
enum class ResponseKind {
  AbsorbedDose,           // E * mu_en/rho, in rad per (photon/cm2)
  ModelTransfer,          // E * mu_tr/rho of the transport model itself (Klein-Nishina
                          // transfer, photoelectric E, pair E - 2mc^2), same unit
  AmbientDoseEquivalent,  // h*(10)(E), in rem per (photon/cm2)
};

// Coefficients at one energy for a given density. Coherent scattering is left
// out of the attenuation (it changes neither energy nor, much, direction).
struct AirPoint {
  double muTotal;             // 1/cm: incoherent + photoelectric + pair
  double incoherentFraction;  // of muTotal
  double pairFraction;        // of muTotal
  double response;            // rad cm2 (rem cm2 for H*(10)) per photon
};

// Values on a fine grid uniform in ln E over the table range, interpolated
// linearly in ln E: one logarithm per lookup.
struct AirPhysics {
  double density = 0.0;  // g/cm3
  double lnEnergyMin = 0.0;
  double lnEnergyMax = 0.0;
  double inverseStep = 0.0;
  std::vector<AirPoint> points;
};

AirPhysics MakeAirPhysics(const AirTable& table, double density, ResponseKind kind);

// The exact table value (log-log interpolated) for one energy.
AirPoint EvaluateAirPoint(const AirTable& table, double density, ResponseKind kind, double e);

inline AirPoint LookUp(const AirPhysics& physics, double e) {
  double position = (__builtin_log(e) - physics.lnEnergyMin) * physics.inverseStep;
  const int last = static_cast<int>(physics.points.size()) - 1;
  if (position <= 0.0) {
    return physics.points.front();
  }
  if (position >= last) {
    return physics.points.back();
  }
  const int i = static_cast<int>(position);
  const double t = position - i;
  const AirPoint& p = physics.points[i];
  const AirPoint& q = physics.points[i + 1];
  return {p.muTotal + t * (q.muTotal - p.muTotal),
          p.incoherentFraction + t * (q.incoherentFraction - p.incoherentFraction),
          p.pairFraction + t * (q.pairFraction - p.pairFraction),
          p.response + t * (q.response - p.response)};
}

}  // namespace doril::lbrf
