// Analog Monte Carlo history of one source photon and its secondaries through
// at most two horizontal shield slabs, scoring every escape through the top.
// The operations that draw numbers take the generator as their template
// parameter: any of DORIL_FOR_EACH_GENERATOR (transport/random.h).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/materials.h"
#include "model/problem_description.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"
#include "transport/source.h"

namespace doril {

// Photons below this energy (MeV) end without a score; the energy tally
// starts there.
inline constexpr double kCutoffEnergy = kMinBinEnergy;

// sqrt(1 - c^2) for a cosine c; 0 where rounding leaves |c| a hair above 1.
inline double SineOf(double c) {
  return std::sqrt(std::max(0.0, 1.0 - c * c));
}

// One value per material, indexed by the material (the entry of None unused).
struct MaterialValues {
  std::array<double, static_cast<std::size_t>(Material::Count)> values{};

  double& operator[](Material material) { return values[static_cast<std::size_t>(material)]; }
  double operator[](Material material) const { return values[static_cast<std::size_t>(material)]; }
};

enum class FlightOutcome { LostBelow = 0, Collision = 1, EscapedAbove = 99 };

// The photon being followed. energy in MeV, zCm the height above the source plane,
// mu the cosine from the upward vertical, phi the azimuth in radians from the
// x axis (towards the detectors), material the slab it is in.
struct PhotonState {
  double energy = 0.0;
  double zCm = 0.0;
  double mu = 0.0;
  double phi = 0.0;
  Material material = Material::None;
  PhotonKind kind = PhotonKind::Uncollided;
};

// Coefficients at one photon energy, by material; filled only for the
// materials of the problem.
struct EnergyCoefficients {
  double energy = 0.0;
  double x = 0.0;                           // log10(energy)
  MaterialValues total{};                   // total mass attenuation, cm2/g
  MaterialValues comptonProbability{};      // Compton / total
  MaterialValues comptonPairProbability{};  // (Compton + pair) / total
};

// Everything TrackHistory needs that stays constant within a run.
struct TransportSetup {
  double z0Cm = 0.0;             // lower face of the stack, cm
  double z1Cm = 0.0;             // interface between the slabs, cm
  double z2Cm = 0.0;             // upper face, cm
  Material m1 = Material::None;  // lower slab material, None when absent
  Material m2 = Material::None;  // upper slab material, None when absent
  Material entryMaterial = Material::Concrete;
  bool noShield = true;
  bool twoSlabMaterials = false;  // two slabs of different materials
  int distanceCount = 1;          // detector distances scored, 1..kMaxDistances
  int energyBinCount = 1;
  int angleBinCount = kAngleBinCount;
  double escapePlaneHeightM = 0.0;  // detector plane above the upper face, m
  AngleBinCosines angleCosines;     // for the angle bins of the escapes
  PolygonInnerDisc sourceDisc;      // of a polygon collimation
  // cos and sin of the elevation atan(h / X_K) of each detector.
  std::array<double, kMaxDistances> cosBeta{};
  std::array<double, kMaxDistances> sinBeta{};
  // The distinct materials of the slabs and the entry material (not None).
  std::array<Material, 3> materialsInUse{};
  int materialsInUseCount = 0;
  // Coefficients at the source energy and at 0.511 MeV.
  EnergyCoefficients source;
  EnergyCoefficients annihilation;
};

// Derives the per-run constants from the problem (its derived fields set).
TransportSetup PrepareTransport(const ProblemDescription& problem);

// Follows the source photon (energy, zCm, mu, phi) handed over by
// SampleSourceDirection, and the annihilation photons of a pair production, to
// their end, scoring every escape through the upper face at every detector
// distance. Returns the number of collisions of the photons in the slabs.
template <typename Random>
int TrackHistory(const TransportSetup& setup, const ProblemDescription& problem, Random& random,
                 EscapeTallies& tallies, double energy, double zCm, double mu, double phi);

// One history of a run: SampleSourceDirection draws the source photon (its
// candidates added to sampledDirectionCount), TrackHistory follows it.
// Returns the collisions of the history.
template <typename Random>
int TrackSourcePhoton(const TransportSetup& setup, const ProblemDescription& problem,
                      double cosHalfAngle, Random& random, EscapeTallies& tallies,
                      std::int64_t& sampledDirectionCount) {
  double zCm = 0.0;
  double mu = 0.0;
  double phi = 0.0;
  double energy = 0.0;
  SampleSourceDirection(random, problem, zCm, mu, phi, energy, problem.shieldElevationM,
                        sampledDirectionCount, problem.collimationType, cosHalfAngle,
                        setup.sourceDisc);
  return TrackHistory(setup, problem, random, tallies, energy, zCm, mu, phi);
}

// Distance to the next collision, cm: -ln(r) / (density * totalCoefficient).
// One draw.
template <typename Random>
double SampleFreePathCm(Random& random, double totalCoefficient, Material material);

// Moves a photon at height zCm along mu by freePathCm through the slab
// stack; a flight across the interface keeps its number of mean free paths.
// Sets zNewCm and, where the flight ends in a slab, material. totalAtEnergy holds
// the total coefficients at the photon's energy.
FlightOutcome AdvancePhoton(const TransportSetup& setup, const MaterialValues& totalAtEnergy,
                            Material& material, double zCm, double mu, double freePathCm,
                            double& zNewCm);

// True when the flight from zCm to zNewCm crosses the interface between the
// slabs, where AdvancePhoton reads the totals of both slab materials; a
// photon on the interface counts as in the slab it moves into.
inline bool CrossesInterface(const TransportSetup& setup, double zCm, double zNewCm) {
  const double z1Cm = setup.z1Cm;
  return !(zCm >= z1Cm && zNewCm >= z1Cm) && !(zCm <= z1Cm && zNewCm <= z1Cm);
}

// Kahn's rejection sampling of the Klein-Nishina distribution (H. Kahn,
// "Applications of Monte Carlo", AECU-3259 / RAND RM-1237-AEC, 1954): returns
// the scattered wavelength for the wavelength lambda (units of the electron's
// Compton wavelength). Three draws per trial.
template <typename Random>
double SampleComptonWavelength(Random& random, double lambda);

// Turns the direction (mu, phi) through the scattering angle of cosine
// cosTheta about a uniformly drawn azimuth. One draw.
template <typename Random>
void RotateDirection(Random& random, double& mu, double& phi, double cosTheta);

// RotateDirection in two steps, so that the tracking takes the arc cosine of
// the change of azimuth only for photons whose azimuth is read.

// The change of azimuth of one scatter: arccos(numerator / denominator),
// clamped into [0, pi], or 0 when the denominator is 0 (a vertical direction
// before or after the scatter, where the azimuth has no meaning).
// No default values: the pending list of every history would clear them.
struct AzimuthChange {
  double numerator;
  double denominator;
};

// Draws the azimuth of the scatter, sets the new mu and returns the change
// of azimuth that goes with it, not yet evaluated. sinMu holds SineOf(mu) and
// is set to the sine of the new mu. One draw.
template <typename Random>
AzimuthChange TurnPolarAngle(Random& random, double& mu, double& sinMu, double cosTheta);

// phi + delta, reduced by 2 pi (6.2831854820251465) with the sign of the
// dividend.
void AddAzimuthChange(double& phi, const AzimuthChange& change);

// The changes of azimuth of a photon's scatters not yet added to its azimuth.
// Only an escape reads the azimuth (a pair production draws a new one, and
// the end of a photon forgets it), so the arc cosines are taken for the
// photons that escape only; added in the order of the scatters, they give
// the azimuth of adding each at once.
struct PendingAzimuthChanges {
  static constexpr int kCapacity = 32;
  std::array<AzimuthChange, kCapacity> changes;
  int count = 0;

  // Adds every pending change to phi, in order, and forgets them.
  void ApplyTo(double& phi);
  // Keeps the change; when kCapacity are kept, adds those to phi first.
  void Add(const AzimuthChange& change, double& phi);
};

// Scores an escaping photon once at every detector distance of the setup, in
// the tally of its kind; sinMu, when given, is SineOf(photon.mu).
void ScoreEscape(const TransportSetup& setup, const ProblemDescription& problem,
                 EscapeTallies& tallies, const PhotonState& photon);
void ScoreEscape(const TransportSetup& setup, const ProblemDescription& problem,
                 EscapeTallies& tallies, const PhotonState& photon, double sinMu);

}  // namespace doril
