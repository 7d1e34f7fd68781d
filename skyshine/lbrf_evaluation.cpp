#include "skyshine/lbrf_evaluation.h"

#include <array>
#include <cmath>

namespace doril {
namespace {

// 0-based interval index over an ascending grid of n values: 0 at or below the
// first value, n - 1 at or above the last, otherwise the k - 1 of the first k
// with grid[k - 1] <= value < grid[k].
int LocateInterval(const double* grid, int n, double value) {
  if (value <= grid[0]) {
    return 0;
  }
  if (value >= grid[n - 1]) {
    return n - 1;
  }
  for (int k = 1; k < n; ++k) {
    if (grid[k - 1] <= value && value < grid[k]) {
      return k - 1;
    }
  }
  return n - 1;  // not reached for an ascending grid and a finite value
}

// The interpolation partner: the next node, or the one before the last node.
int Partner(int index, int n) {
  return index == n - 1 ? n - 2 : index + 1;
}

double Fit(const LbrfCoefficientSet& set, int i, int j, double scaledDistanceM) {
  return std::pow(scaledDistanceM, set.b[i][j]) *
         std::exp(set.a[i][j] - set.c[i][j] * scaledDistanceM);
}

// Where an energy lies on its set's grid: the set, the node below and its
// partner, and the interpolation fraction between them.
struct EnergyPlace {
  bool high;
  int i;
  int i2;
  double t;
};

EnergyPlace PlaceEnergy(double energy) {
  const bool high = energy >= kHighEnergyThreshold;
  const double* g = high ? lbrfHighEnergies.data() : lbrfLowEnergies.data();
  const int n = high ? kLbrfHighEnergyCount : kLbrfLowEnergyCount;
  const int i = LocateInterval(g, n, energy);
  const int i2 = Partner(i, n);
  return {high, i, i2, (energy - g[i]) / (g[i2] - g[i])};
}

// The angle's node below and its partner on one set's angle grid.
struct AnglePlace {
  int j;
  int j2;
};

AnglePlace PlaceAngle(bool high, double angle) {
  const double* h = high ? lbrfHighAngles.data() : lbrfLowAngles.data();
  const int m = high ? kLbrfHighAngleCount : kLbrfLowAngleCount;
  const int j = LocateInterval(h, m, angle);
  return {j, Partner(j, m)};
}

// The response from the fit at the four nodes around (energy, angle);
// fit(i, j) is Fit of the energy's set at the scaled distance.
template <typename FitAt>
double Interpolate(double energy, double angle, double r, const EnergyPlace& e, const AnglePlace& a,
                   FitAt fit) {
  const double* h = e.high ? lbrfHighAngles.data() : lbrfLowAngles.data();
  const int i = e.i;
  const int i2 = e.i2;
  const int j = a.j;
  const int j2 = a.j2;

  const double f11 = fit(i, j);
  const double f21 = fit(i2, j);
  const double f12 = fit(i, j2);
  const double f22 = fit(i2, j2);

  const double t = e.t;
  const double v1 = f11 + t * (f21 - f11);
  const double v2 = f12 + t * (f22 - f12);

  const double lnV1 = std::log(v1);
  if (!(v1 > 0.0) || !(v2 > 0.0)) {
    // Far beyond the fitted distances exp(a - cX) underflows to 0 (ln 0 would
    // make the angle interpolation 0 times infinity). The dose there is nil,
    // except at an angle node whose own value is still positive.
    if (angle == h[j] && v1 > 0.0) {
      return ((r * r) * energy) * std::exp(lnV1) * kLbrfKappa;
    }
    return 0.0;
  }
  const double l = lnV1 + (angle - h[j]) * (std::log(v2) - lnV1) / (h[j2] - h[j]);
  return ((r * r) * energy) * std::exp(l) * kLbrfKappa;
}

}  // namespace

double EvaluateLbrf(const LbrfTables& tables, double energy, double angle, double distanceM,
                    double airDensity) {
  const EnergyPlace e = PlaceEnergy(energy);
  const LbrfCoefficientSet& set = e.high ? tables.highEnergySet : tables.lowEnergySet;
  const double r = airDensity / kReferenceAirDensity;
  const double x = distanceM * r;  // metres at the reference density
  return Interpolate(energy, angle, r, e, PlaceAngle(e.high, angle),
                     [&](int i, int j) { return Fit(set, i, j, x); });
}

void EvaluateLbrfGrid(const LbrfTables& tables, const double* energies, int energyCount,
                      const double* angles, int angleCount, const double* distancesM,
                      int distanceCount, double airDensity, double* responses) {
  const double r = airDensity / kReferenceAirDensity;
  std::array<EnergyPlace, kLbrfGridMaxEnergies> energyPlaces{};
  std::array<std::array<AnglePlace, kLbrfGridMaxAngles>, 2> anglePlaces{};
  for (int ie = 0; ie < energyCount; ++ie) {
    energyPlaces[ie] = PlaceEnergy(energies[ie]);
  }
  for (int ia = 0; ia < angleCount; ++ia) {
    anglePlaces[0][ia] = PlaceAngle(false, angles[ia]);
    anglePlaces[1][ia] = PlaceAngle(true, angles[ia]);
  }
  // The energy rows of each set that some energy interpolates between; every
  // node of those rows is fitted once per distance.
  std::array<std::array<bool, kLbrfLowEnergyCount>, 2> rowUsed{};
  for (int ie = 0; ie < energyCount; ++ie) {
    const EnergyPlace& e = energyPlaces[ie];
    rowUsed[e.high ? 1 : 0][e.i] = true;
    rowUsed[e.high ? 1 : 0][e.i2] = true;
  }
  using FitTable = std::array<std::array<double, kLbrfLowAngleCount>, kLbrfLowEnergyCount>;
  std::array<FitTable, 2> fits{};
  for (int k = 0; k < distanceCount; ++k) {
    const double x = distancesM[k] * r;  // metres at the reference density
    for (int s = 0; s < 2; ++s) {
      const LbrfCoefficientSet& set = s == 1 ? tables.highEnergySet : tables.lowEnergySet;
      const int n = s == 1 ? kLbrfHighEnergyCount : kLbrfLowEnergyCount;
      const int m = s == 1 ? kLbrfHighAngleCount : kLbrfLowAngleCount;
      for (int i = 0; i < n; ++i) {
        if (!rowUsed[s][i]) {
          continue;
        }
        for (int j = 0; j < m; ++j) {
          fits[s][i][j] = Fit(set, i, j, x);
        }
      }
    }
    for (int ie = 0; ie < energyCount; ++ie) {
      const EnergyPlace& e = energyPlaces[ie];
      const FitTable& fit = fits[e.high ? 1 : 0];
      for (int ia = 0; ia < angleCount; ++ia) {
        responses[(k * energyCount + ie) * angleCount + ia] =
            Interpolate(energies[ie], angles[ia], r, e, anglePlaces[e.high ? 1 : 0][ia],
                        [&fit](int i, int j) { return fit[i][j]; });
      }
    }
  }
}

}  // namespace doril
