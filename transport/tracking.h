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

#include "model/constants.h"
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

// Coefficients at one photon energy, by material; filled only for the
// materials of the problem.
struct EnergyCoefficients {
  double energy = 0.0;
  double x = 0.0;                           // log10(energy)
  MaterialValues total{};                   // total mass attenuation, cm2/g
  MaterialValues comptonProbability{};      // Compton / total
  MaterialValues comptonPairProbability{};  // (Compton + pair) / total
};

// The share of a slab's mean free paths that the importance of the weighted
// game counts: less than all of them where scattered photons carry much of
// the flux deep in the slab (the buildup of aluminum, concrete and iron),
// all of them in lead, which absorbs its scattered photons. Unbiased
// whatever its value; these gave the best figures of merit behind 60 to 200
// cm of concrete, 40 cm of iron and 25 cm of lead (docs/performance.md).
inline double ImportanceRate(Material material) {
  return material == Material::Lead ? 1.0 : 0.9;
}

// The attenuation of the slabs over the energies a photon of the run can
// have, for the importance of the weighted game: linear coefficients, 1/cm
// (0 for an absent slab), times the slab's ImportanceRate, at
// kImportanceEnergies energies equally spaced in log10(E) from log10 of the
// cut-off energy (the first) by logStep.
inline constexpr int kImportanceEnergies = 96;
struct SlabAttenuation {
  double logFirst = 0.0;
  double logStep = 1.0;
  std::array<double, kImportanceEnergies> lowerPerCm{};
  std::array<double, kImportanceEnergies> upperPerCm{};
};

// Everything a history reads that stays constant within a run.
struct TransportSetup {
  double z0Cm = 0.0;             // lower face of the stack, cm
  double z1Cm = 0.0;             // interface between the slabs, cm
  double z2Cm = 0.0;             // upper face, cm
  Material m1 = Material::None;  // lower slab material, None when absent
  Material m2 = Material::None;  // upper slab material, None when absent
  bool noShield = true;
  bool twoSlabMaterials = false;  // two slabs of different materials
  int distanceCount = 1;          // detector distances scored, 1..kMaxDistances
  int energyBinCount = 1;
  int angleBinCount = kAngleBinCount;
  std::array<double, kMaxEnergyBins + 1> energyBinEdges{};  // MeV, of the scattered tally
  double escapePlaneHeightM = 0.0;  // detector plane above the upper face, m
  AngleBinCosines angleCosines;     // for the angle bins of the escapes
  SourceCollimation collimation;    // what the emission of a source photon reads
  // cos and sin of the elevation atan(h / X_K) of each detector.
  std::array<double, kMaxDistances> cosBeta{};
  std::array<double, kMaxDistances> sinBeta{};
  // The distinct materials of the slabs and the entry material (not None).
  std::array<Material, 3> materialsInUse{};
  int materialsInUseCount = 0;
  // Coefficients at the source energy and at 0.511 MeV.
  EnergyCoefficients atSourceEnergy;
  EnergyCoefficients atAnnihilationEnergy;
  // Linear attenuation coefficients of the slabs at the source energy, 1/cm
  // (0 for an absent slab or one of 0 cm), times their ImportanceRate: the
  // depth of the weighted game's importance.
  double sigma1PerCm = 0.0;
  double sigma2PerCm = 0.0;
  double shieldMeanFreePaths = 0.0;  // of the whole stack at the source energy
  SlabAttenuation attenuation;
};

// Derives the per-run constants from the problem (its derived fields set).
TransportSetup PrepareTransport(const ProblemDescription& problem);

// The coefficients at the energy of the photon being followed: those the
// setup holds for the source and annihilation energies, or those computed at
// a scattered photon's energy, only as far as the tracking reads them: the
// total and the interaction probabilities of the photon's material first, the
// other slab's total when a flight crosses the interface, and the other
// slab's probabilities (not kept) when the photon collides there. Not
// copyable: current may point into the record itself.
struct CoefficientCache {
  const EnergyCoefficients* current = nullptr;
  EnergyCoefficients computed;                    // at a scattered photon's energy
  bool computedHasBothSlabs = false;              // or only the totals of probabilityMaterial
  Material probabilityMaterial = Material::None;  // whose probabilities computed holds

  CoefficientCache() = default;
  CoefficientCache(const CoefficientCache&) = delete;
  CoefficientCache& operator=(const CoefficientCache&) = delete;
};

// Computes the coefficients of `material` at `energy` into cache.computed.
void ComputeCoefficients(CoefficientCache& cache, const TransportSetup& setup, double energy,
                         Material material);
// Adds the other slab's total at the energy of cache.computed.
void ComputeOtherSlabTotal(CoefficientCache& cache, const TransportSetup& setup);
// The interaction probabilities of `material` at the energy of cache.computed.
void ComputeProbabilities(const CoefficientCache& cache, Material material,
                          double& comptonProbability, double& comptonPairProbability);

// Makes the cache hold the coefficients at the energy of a photon in `material`,
// at the top of every step of a new photon or a new energy.
inline void SelectEnergy(CoefficientCache& cache, const TransportSetup& setup, double energy,
                         Material material) {
  if (energy == setup.atSourceEnergy.energy) {
    cache.current = &setup.atSourceEnergy;
  } else if (energy == setup.atAnnihilationEnergy.energy) {
    cache.current = &setup.atAnnihilationEnergy;
  } else {
    ComputeCoefficients(cache, setup, energy, material);
  }
}

// True when the flight from zCm to zNewCm crosses the interface between the
// slabs, where AdvancePhoton reads the totals of both slab materials; a
// photon on the interface counts as in the slab it moves into.
inline bool CrossesInterface(const TransportSetup& setup, double zCm, double zNewCm) {
  const double z1Cm = setup.z1Cm;
  return !(zCm >= z1Cm && zNewCm >= z1Cm) && !(zCm <= z1Cm && zNewCm <= z1Cm);
}

// The interaction probabilities of a photon colliding in `material`.
inline void CollisionProbabilities(const CoefficientCache& cache, Material material,
                                   double& comptonProbability, double& comptonPairProbability) {
  if (cache.current == &cache.computed && material != cache.probabilityMaterial) {
    // The flight crossed into the other slab.
    ComputeProbabilities(cache, material, comptonProbability, comptonPairProbability);
  } else {
    comptonProbability = cache.current->comptonProbability[material];
    comptonPairProbability = cache.current->comptonPairProbability[material];
  }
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

// The direction bookkeeping of the photon being followed: SineOf(mu) once a
// scatter has computed it (until mu is drawn anew) and the changes of azimuth
// not yet added to phi.
struct PhotonTurns {
  PendingAzimuthChanges azimuth;
  double sinMu = 0.0;
  bool sinMuKnown = false;

  // At the end of a photon or a new direction: nothing pending.
  void Forget() {
    azimuth.count = 0;
    sinMuKnown = false;
  }
  // Before the azimuth is read: phi brought up to date; returns SineOf(mu).
  double Settle(PhotonState& photon) {
    azimuth.ApplyTo(photon.phi);
    return sinMuKnown ? sinMu : SineOf(photon.mu);
  }
};

// The steps of a history, shared by the analog and the weighted game.

// Flies the photon to its next collision, escape or loss: draws the free path
// with the coefficients of the cache (one draw), which it completes with the
// other slab's total for a flight across the interface, and moves the photon.
template <typename Random>
FlightOutcome FlyPhoton(const TransportSetup& setup, CoefficientCache& cache, Random& random,
                        PhotonState& photon) {
  const double freePathCm =
      SampleFreePathCm(random, cache.current->total[photon.material], photon.material);
  if (cache.current == &cache.computed && !cache.computedHasBothSlabs &&
      CrossesInterface(setup, photon.zCm, photon.zCm + photon.mu * freePathCm)) {
    ComputeOtherSlabTotal(cache, setup);
  }
  double zNewCm = 0.0;
  const FlightOutcome outcome = AdvancePhoton(setup, cache.current->total, photon.material,
                                              photon.zCm, photon.mu, freePathCm, zNewCm);
  photon.zCm = zNewCm;
  return outcome;
}

// Pair production: the photon becomes an annihilation photon in a new
// isotropic direction (two draws), and `second` the other one, back to back
// with it at the same place.
template <typename Random>
void ProducePair(Random& random, PhotonState& photon, PhotonTurns& turns, PhotonState& second) {
  turns.Forget();
  SampleIsotropicDirection(random, photon.mu, photon.phi);
  photon.energy = kAnnihilationPhotonEnergy;
  photon.kind = PhotonKind::Annihilation;
  second = photon;
  second.mu = std::cos(kPi14Decimals - std::acos(photon.mu));
  second.phi = photon.phi + kPi14Decimals > kTwoPi14Decimals ? photon.phi - kPi14Decimals
                                                             : photon.phi + kPi14Decimals;
}

// Compton scattering: draws the scattered wavelength and, when the scattered
// photon stays at or above the cut-off energy, turns it (one more draw) and
// returns true; below the cut-off the photon ends, unturned.
template <typename Random>
bool ScatterPhoton(Random& random, PhotonState& photon, PhotonTurns& turns) {
  const double lambda = kElectronRestEnergy / photon.energy;
  const double lambdaPrime = SampleComptonWavelength(random, lambda);
  const double cosTheta = lambda - lambdaPrime + 1.0;
  const double energyPrime = photon.energy / (1.0 + (1.0 - cosTheta) / lambda);
  if (energyPrime < kCutoffEnergy) {
    return false;
  }
  if (!turns.sinMuKnown) {
    turns.sinMu = SineOf(photon.mu);
    turns.sinMuKnown = true;
  }
  turns.azimuth.Add(TurnPolarAngle(random, photon.mu, turns.sinMu, cosTheta), photon.phi);
  photon.energy = energyPrime;
  photon.kind = PhotonKind::Scattered;
  return true;
}

// Scores an escaping photon once at every detector distance of the setup, in
// the tally of its kind: a count, or its weight; sinMu, when given, is
// SineOf(photon.mu).
void ScoreEscape(const TransportSetup& setup, EscapeTallies& tallies, const PhotonState& photon);
void ScoreEscape(const TransportSetup& setup, EscapeTallies& tallies, const PhotonState& photon,
                 double sinMu);
void ScoreEscape(const TransportSetup& setup, EscapeWeights& weights, const PhotonState& photon,
                 double sinMu, double weight);
// Scores a quarter of the weight at the photon's azimuth and at each of its
// quarter turns about the vertical.
void ScoreEscapeQuarterTurns(const TransportSetup& setup, EscapeWeights& weights,
                             const PhotonState& photon, double sinMu, double weight);

// Follows the source photon handed over by SampleSourcePhoton, and the
// annihilation photons of a pair production, to their end by the analog game,
// scoring every escape through the upper face at every detector distance.
// Returns the number of collisions of the photons in the slabs.
template <typename Random>
int TrackHistory(const TransportSetup& setup, Random& random, EscapeTallies& tallies,
                 const PhotonState& source);

// One history of a run: SampleSourcePhoton draws the source photon (its
// candidates added to sampledDirectionCount), TrackHistory follows it.
// Returns the collisions of the history.
template <typename Random>
int TrackSourcePhoton(const TransportSetup& setup, Random& random, EscapeTallies& tallies,
                      std::int64_t& sampledDirectionCount) {
  return TrackHistory(setup, random, tallies,
                      SampleSourcePhoton(random, setup.collimation, sampledDirectionCount));
}

}  // namespace doril
