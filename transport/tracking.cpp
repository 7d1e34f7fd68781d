#include "transport/tracking.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"

namespace doril {

namespace {

// Total coefficients of the problem's materials at `energy`.
void FillTotals(const TransportSetup& setup, double energy, EnergyCoefficients& coefficients) {
  coefficients.energy = energy;
  coefficients.x = std::log10(energy);
  for (int i = 0; i < setup.materialsInUseCount; ++i) {
    const Material m = setup.materialsInUse[i];
    coefficients.total[m] = TotalCoefficient(coefficients.x, m);
  }
}

// The coefficients at `energy` of `material` only, its total and its
// interaction probabilities: the other slab's total is needed only when a
// flight crosses the interface, and most flights end in a collision in the
// same material, so its probabilities are computed alongside the total.
void FillMaterial(double energy, Material material, EnergyCoefficients& coefficients) {
  coefficients.energy = energy;
  coefficients.x = std::log10(energy);
  double compton = 0.0;
  TotalAndComptonCoefficients(coefficients.x, material, coefficients.total[material], compton);
  const double pair = PairCoefficient(coefficients.x, material);
  coefficients.comptonProbability[material] = compton / coefficients.total[material];
  coefficients.comptonPairProbability[material] = (compton + pair) / coefficients.total[material];
}

// Adds the totals of the slab materials other than `known` (which has its own).
void FillOtherSlabTotal(const TransportSetup& setup, Material known,
                        EnergyCoefficients& coefficients) {
  for (const Material m : {setup.m1, setup.m2}) {
    if (m != Material::None && m != known) {
      coefficients.total[m] = TotalCoefficient(coefficients.x, m);
    }
  }
}

// Interaction probabilities of `material` at the energy of the coefficients.
void InteractionProbabilities(const EnergyCoefficients& coefficients, Material material,
                              double& comptonProbability, double& comptonPairProbability) {
  const double compton = ComptonCoefficient(coefficients.x, material);
  const double pair = PairCoefficient(coefficients.x, material);
  comptonProbability = compton / coefficients.total[material];
  comptonPairProbability = (compton + pair) / coefficients.total[material];
}

void FillProbabilities(const TransportSetup& setup, EnergyCoefficients& coefficients) {
  for (int i = 0; i < setup.materialsInUseCount; ++i) {
    const Material m = setup.materialsInUse[i];
    InteractionProbabilities(coefficients, m, coefficients.comptonProbability[m],
                             coefficients.comptonPairProbability[m]);
  }
}
}  // namespace

TransportSetup PrepareTransport(const ProblemDescription& problem) {
  TransportSetup setup;
  setup.m1 = problem.shieldMaterial[0];
  setup.m2 = problem.shieldMaterial[1];
  const double t1 = problem.shieldThicknessCm[0];
  const double t2 = problem.shieldThicknessCm[1];
  setup.z0Cm = problem.shieldElevationCm;
  setup.z1Cm = setup.z0Cm + t1;
  setup.z2Cm = setup.z1Cm + t2;
  setup.noShield = setup.m1 == Material::None && setup.m2 == Material::None;
  setup.twoSlabMaterials =
      setup.m1 != Material::None && setup.m2 != Material::None && setup.m1 != setup.m2;
  setup.distanceCount = std::clamp(problem.intermediateDistanceCount + 1, 1, kMaxDistances);
  setup.energyBinCount = std::clamp(problem.energyBinCount, 1, kMaxEnergyBins);
  setup.angleBinCount = std::clamp(problem.angleBinCount, 1, kAngleBinCount);
  setup.angleCosines = MakeAngleBinCosines(setup.angleBinCount);
  setup.energyBinEdges = problem.energyBinEdges;
  setup.collimation = PrepareCollimation(problem);

  const double h = EscapePlaneHeightM(problem);
  setup.escapePlaneHeightM = h;
  for (int j = 0; j < setup.distanceCount; ++j) {
    // A detector at distance 0 stands straight above or below the escape point
    // (atan gives +-pi/2); level with it as well (0 / 0), it is taken as level.
    double beta = std::atan(h / problem.detectorDistancesM[j]);
    if (std::isnan(beta)) {
      beta = 0.0;
    }
    setup.cosBeta[j] = std::cos(beta);
    setup.sinBeta[j] = std::sin(beta);
  }

  for (const Material m : {setup.m1, setup.m2, setup.collimation.entryMaterial}) {
    const bool known = std::find(setup.materialsInUse.begin(),
                                 setup.materialsInUse.begin() + setup.materialsInUseCount,
                                 m) != setup.materialsInUse.begin() + setup.materialsInUseCount;
    if (m != Material::None && !known && !setup.noShield &&
        setup.materialsInUseCount < static_cast<int>(setup.materialsInUse.size())) {
      setup.materialsInUse[setup.materialsInUseCount++] = m;
    }
  }
  FillTotals(setup, problem.sourceEnergy, setup.atSourceEnergy);
  FillProbabilities(setup, setup.atSourceEnergy);
  FillTotals(setup, kAnnihilationPhotonEnergy, setup.atAnnihilationEnergy);
  FillProbabilities(setup, setup.atAnnihilationEnergy);
  const auto sigma = [&setup](Material m) {
    return m == Material::None
               ? 0.0
               : ImportanceRate(m) * PropertiesOf(m).density * setup.atSourceEnergy.total[m];
  };
  if (!setup.noShield) {
    // A slab of 0 cm is no slab here either.
    setup.sigma1PerCm = setup.z1Cm > setup.z0Cm ? sigma(setup.m1) : 0.0;
    setup.sigma2PerCm = setup.z2Cm > setup.z1Cm ? sigma(setup.m2) : 0.0;
    setup.shieldMeanFreePaths = setup.sigma1PerCm * (setup.z1Cm - setup.z0Cm) +
                                setup.sigma2PerCm * (setup.z2Cm - setup.z1Cm);
    SlabAttenuation& a = setup.attenuation;
    const double top = std::max(problem.sourceEnergy, kAnnihilationPhotonEnergy);
    a.logFirst = std::log10(kCutoffEnergy);
    a.logStep = (std::log10(top) - a.logFirst) / (kImportanceEnergies - 1);
    for (int i = 0; i < kImportanceEnergies; ++i) {
      const double x = a.logFirst + i * a.logStep;
      for (const auto& [m, perCm] :
           {std::pair{setup.m1, &a.lowerPerCm[i]}, std::pair{setup.m2, &a.upperPerCm[i]}}) {
        *perCm = m == Material::None
                     ? 0.0
                     : ImportanceRate(m) * PropertiesOf(m).density * TotalCoefficient(x, m);
      }
    }
  }
  return setup;
}

void ComputeCoefficients(CoefficientCache& cache, const TransportSetup& setup, double energy,
                         Material material) {
  FillMaterial(energy, material, cache.computed);
  cache.computedHasBothSlabs = !setup.twoSlabMaterials;
  cache.probabilityMaterial = material;
  cache.current = &cache.computed;
}

void ComputeOtherSlabTotal(CoefficientCache& cache, const TransportSetup& setup) {
  FillOtherSlabTotal(setup, cache.probabilityMaterial, cache.computed);
  cache.computedHasBothSlabs = true;
}

void ComputeProbabilities(const CoefficientCache& cache, Material material,
                          double& comptonProbability, double& comptonPairProbability) {
  InteractionProbabilities(cache.computed, material, comptonProbability, comptonPairProbability);
}

template <typename Random>
double SampleFreePathCm(Random& random, double totalCoefficient, Material material) {
  const double r = NextRandom(random);
  return -std::log(r) / (PropertiesOf(material).density * totalCoefficient);
}

FlightOutcome AdvancePhoton(const TransportSetup& setup, const MaterialValues& totalAtEnergy,
                            Material& material, double zCm, double mu, double freePathCm,
                            double& zNewCm) {
  const double z1Cm = setup.z1Cm;
  zNewCm = zCm + mu * freePathCm;
  if (zCm >= z1Cm && zNewCm >= z1Cm) {  // stays in the upper slab
    material = setup.m2;
    return zNewCm >= setup.z2Cm ? FlightOutcome::EscapedAbove : FlightOutcome::Collision;
  }
  if (zCm <= z1Cm && zNewCm <= z1Cm) {  // stays in the lower slab
    material = setup.m1;
    return zNewCm <= setup.z0Cm ? FlightOutcome::LostBelow : FlightOutcome::Collision;
  }
  // The flight crosses the interface; beyond it the same number of mean free
  // paths is spent in the other material.
  const double sigma1 = PropertiesOf(setup.m1).density * totalAtEnergy[setup.m1];
  const double sigma2 = PropertiesOf(setup.m2).density * totalAtEnergy[setup.m2];
  if (zCm <= z1Cm) {  // going up
    if (setup.m2 == Material::None) {
      return FlightOutcome::EscapedAbove;
    }
    zNewCm = z1Cm + (zNewCm - z1Cm) * sigma1 / sigma2;
    material = setup.m2;
    return zNewCm >= setup.z2Cm ? FlightOutcome::EscapedAbove : FlightOutcome::Collision;
  }
  if (setup.m1 == Material::None) {  // going down
    return FlightOutcome::LostBelow;
  }
  zNewCm = z1Cm - (z1Cm - zNewCm) * sigma2 / sigma1;
  material = setup.m1;
  return zNewCm <= setup.z0Cm ? FlightOutcome::LostBelow : FlightOutcome::Collision;
}

template <typename Random>
double SampleComptonWavelength(Random& random, double lambda) {
  const double firstBranch = (lambda + 2.0) / (9.0 * lambda + 2.0);
  for (;;) {
    const double r1 = NextRandom(random);
    const double r2 = NextRandom(random);
    const double r3 = NextRandom(random);
    if (r1 < firstBranch) {
      const double rho = 1.0 + 2.0 * r2 / lambda;
      if (4.0 * (1.0 / rho - 1.0 / (rho * rho)) > r3) {
        return lambda * rho;
      }
    } else {
      const double rho = (lambda + 2.0) / (lambda + 2.0 * r2);
      const double c = 1.0 + lambda - lambda * rho;
      if ((c * c + 1.0 / rho) / 2.0 > r3) {
        return lambda * rho;
      }
    }
  }
}

template <typename Random>
AzimuthChange TurnPolarAngle(Random& random, double& mu, double& sinMu, double cosTheta) {
  const double omega = kTwoPiSingle * NextRandom(random);
  const double s = SineOf(cosTheta);
  const double s0 = sinMu;
  const double muNew = mu * cosTheta + s * s0 * std::cos(omega);
  const double s1 = SineOf(muNew);
  const AzimuthChange change{cosTheta - mu * muNew, s0 * s1};
  mu = muNew;
  sinMu = s1;
  return change;
}

void AddAzimuthChange(double& phi, const AzimuthChange& change) {
  double delta = 0.0;
  if (change.denominator != 0.0) {
    delta = std::acos(std::clamp(change.numerator / change.denominator, -1.0, 1.0));
  }
  // phi is below 2 pi and delta at most pi, so the remainder is the sum itself
  // or the sum less one period, a subtraction that is exact (the sum is
  // within a factor 2 of the period), as fmod is.
  const double sum = phi + delta;
  if (sum >= 0.0 && sum < kTwoPiSingle) {
    phi = sum;
  } else if (sum >= kTwoPiSingle && sum < 2.0 * kTwoPiSingle) {
    phi = sum - kTwoPiSingle;
  } else {
    phi = std::fmod(sum, kTwoPiSingle);
  }
}

void PendingAzimuthChanges::ApplyTo(double& phi) {
  for (int i = 0; i < count; ++i) {
    AddAzimuthChange(phi, changes[i]);
  }
  count = 0;
}

void PendingAzimuthChanges::Add(const AzimuthChange& change, double& phi) {
  if (count == kCapacity) {
    ApplyTo(phi);
  }
  changes[count++] = change;
}

template <typename Random>
void RotateDirection(Random& random, double& mu, double& phi, double cosTheta) {
  double sinMu = SineOf(mu);
  AddAzimuthChange(phi, TurnPolarAngle(random, mu, sinMu, cosTheta));
}

namespace {

// Adds the escaping photon to its bin at every detector distance j, through
// sink.Scattered(j, energy slot, angle slot), sink.Annihilation(j, angle slot)
// or sink.Uncollided(j, angle slot). The same bins as ScoreScatteredPhoton,
// ScoreAnnihilationPhoton and ScoreUncollidedPhoton; the energy bin once for
// all distances.
// `horizontals` holds the horizontal component of the direction towards the
// detectors, sin(mu) cos(phi), of each of `count` azimuths the photon is
// scored at (one, its own, but for the weighted game under a silo).
template <typename Sink>
void ScoreAtEveryDistance(const TransportSetup& setup, const PhotonState& photon,
                          const double* horizontals, int count, Sink sink) {
  const double mu = photon.mu;
  const int n = setup.distanceCount;
  const int ie = photon.kind == PhotonKind::Scattered
                     ? EnergySlot(setup.energyBinEdges, setup.energyBinCount, photon.energy)
                     : 0;
  for (int h = 0; h < count; ++h) {
    const double horizontal = horizontals[h];
    const auto cosAngle = [&](int j) {
      return horizontal * setup.cosBeta[j] + mu * setup.sinBeta[j];
    };
    switch (photon.kind) {
      case PhotonKind::Scattered:
        for (int j = 0; j < n; ++j) {
          sink.Scattered(j, ie, AngleSlotByCosine(setup.angleCosines, cosAngle(j), kPi));
        }
        break;
      case PhotonKind::Annihilation:
        for (int j = 0; j < n; ++j) {
          sink.Annihilation(j, AngleSlotByCosine(setup.angleCosines, cosAngle(j), kPi14Decimals));
        }
        break;
      case PhotonKind::Uncollided:
        for (int j = 0; j < n; ++j) {
          sink.Uncollided(j, AngleSlotByCosine(setup.angleCosines, cosAngle(j), kPi14Decimals));
        }
        break;
    }
  }
}

struct CountSink {
  EscapeTallies* tallies;
  void Scattered(int j, int ie, int ia) { ++tallies->scatteredCounts[j][ie][ia]; }
  void Annihilation(int j, int ia) { ++tallies->annihilationCounts[j][ia]; }
  void Uncollided(int j, int ia) { ++tallies->uncollidedCounts[j][ia]; }
};

struct WeightSink {
  EscapeWeights* weights;
  double weight;
  void Scattered(int j, int ie, int ia) { weights->scattered[j][ie][ia] += weight; }
  void Annihilation(int j, int ia) { weights->annihilation[j][ia] += weight; }
  void Uncollided(int j, int ia) { weights->uncollided[j][ia] += weight; }
};

}  // namespace

void ScoreEscape(const TransportSetup& setup, EscapeTallies& tallies, const PhotonState& photon) {
  ScoreEscape(setup, tallies, photon, SineOf(photon.mu));
}

void ScoreEscape(const TransportSetup& setup, EscapeTallies& tallies, const PhotonState& photon,
                 double sinMu) {
  const double horizontal = sinMu * std::cos(photon.phi);
  ScoreAtEveryDistance(setup, photon, &horizontal, 1, CountSink{&tallies});
}

void ScoreEscape(const TransportSetup& setup, EscapeWeights& weights, const PhotonState& photon,
                 double sinMu, double weight) {
  const double horizontal = sinMu * std::cos(photon.phi);
  ScoreAtEveryDistance(setup, photon, &horizontal, 1, WeightSink{&weights, weight});
}

void ScoreEscapeQuarterTurns(const TransportSetup& setup, EscapeWeights& weights,
                             const PhotonState& photon, double sinMu, double weight) {
  const double c = sinMu * std::cos(photon.phi);
  const double s = sinMu * std::sin(photon.phi);
  const std::array<double, 4> horizontals = {c, -s, -c, s};
  ScoreAtEveryDistance(setup, photon, horizontals.data(), 4, WeightSink{&weights, weight / 4.0});
}

template <typename Random>
int TrackHistory(const TransportSetup& setup, Random& random, EscapeTallies& tallies,
                 const PhotonState& source) {
  if (setup.noShield) {
    // The source photon escapes as it leaves the source, without a draw.
    ScoreEscape(setup, tallies, source);
    return 0;
  }
  PhotonState photon = source;
  CoefficientCache cache;
  PhotonTurns turns;
  PhotonState second;  // the other annihilation photon of a pair production
  bool secondPending = false;
  int collisions = 0;
  for (;;) {
    // Top of a step: a new photon or a new energy.
    SelectEnergy(cache, setup, photon.energy, photon.material);
    const FlightOutcome outcome = FlyPhoton(setup, cache, random, photon);
    if (outcome == FlightOutcome::EscapedAbove) {
      const double sinMu = turns.Settle(photon);
      ScoreEscape(setup, tallies, photon, sinMu);
    } else if (outcome == FlightOutcome::Collision) {
      ++collisions;
      double comptonProbability = 0.0;
      double comptonPairProbability = 0.0;
      CollisionProbabilities(cache, photon.material, comptonProbability, comptonPairProbability);
      const double r = NextRandom(random);
      if (r > comptonPairProbability) {
        // Absorption: the photon ends.
      } else if (r > comptonProbability) {
        ProducePair(random, photon, turns, second);
        secondPending = true;
        continue;
      } else if (ScatterPhoton(random, photon, turns)) {
        continue;
      }
    }
    // End of a photon: follow the second annihilation photon if one waits.
    turns.Forget();
    if (!secondPending) {
      break;
    }
    secondPending = false;
    photon = second;
  }
  return collisions;
}

#define DORIL_INSTANTIATE_TRACKING(Random)                                                       \
  template int TrackHistory(const TransportSetup&, Random&, EscapeTallies&, const PhotonState&); \
  template double SampleFreePathCm(Random&, double, Material);                                   \
  template double SampleComptonWavelength(Random&, double);                                      \
  template void RotateDirection(Random&, double&, double&, double);                              \
  template AzimuthChange TurnPolarAngle(Random&, double&, double&, double);
DORIL_FOR_EACH_GENERATOR(DORIL_INSTANTIATE_TRACKING)
#undef DORIL_INSTANTIATE_TRACKING

}  // namespace doril
