#include "transport/weighted_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace doril {

double TargetWeight(const TransportSetup& setup, double zCm, double logEnergy, double mu) {
  const SlabAttenuation& a = setup.attenuation;
  const double position = std::clamp((logEnergy - a.logFirst) / a.logStep, 0.0,
                                     static_cast<double>(kImportanceEnergies - 1));
  const int i = std::min(static_cast<int>(position), kImportanceEnergies - 2);
  const double f = position - i;
  const double lowerPerCm = a.lowerPerCm[i] + f * (a.lowerPerCm[i + 1] - a.lowerPerCm[i]);
  const double upperPerCm = a.upperPerCm[i] + f * (a.upperPerCm[i + 1] - a.upperPerCm[i]);
  const double lowerCm = std::max(0.0, setup.z1Cm - std::max(zCm, setup.z0Cm));
  const double upperCm = std::max(0.0, setup.z2Cm - std::max(zCm, setup.z1Cm));
  return std::exp(lowerPerCm * lowerCm + upperPerCm * upperCm - setup.shieldMeanFreePaths -
                  kDirectionImportance * (mu - kDirectionCentre));
}

double NextSplittingPlaneCm(const TransportSetup& setup, double zCm) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double lowerTau = setup.sigma1PerCm * (setup.z1Cm - setup.z0Cm);
  const bool inLower = zCm < setup.z1Cm;
  if (!inLower && !(setup.sigma2PerCm > 0.0)) {
    return kNone;
  }
  // A photon on a plane, or a hair below it by rounding, takes the next one.
  for (double plane = std::floor(DepthMeanFreePaths(setup, zCm)) + 1.0;; plane += 1.0) {
    if (inLower && !(plane < lowerTau)) {
      // The interface, where the photon's material changes: a flight across
      // it stops there too, so that the upper slab's planes split it.
      return setup.sigma2PerCm > 0.0 ? setup.z1Cm : kNone;
    }
    const double planeCm = inLower ? setup.z0Cm + plane / setup.sigma1PerCm
                                   : setup.z1Cm + (plane - lowerTau) / setup.sigma2PerCm;
    if (!inLower && !(planeCm < setup.z2Cm)) {
      return kNone;
    }
    if (planeCm > zCm) {
      return planeCm;
    }
  }
}

namespace {

// The weight window at the photon's height, energy (logEnergy its log10) and
// direction, after a collision or on a splitting plane: split or roulette.
// Returns false when the photon loses the roulette.
template <typename Random>
bool ApplyWindow(const TransportSetup& setup, Random& random, double logEnergy, PhotonState& photon,
                 double& weight, PhotonTurns& turns, PhotonBank& bank) {
  const double target = TargetWeight(setup, photon.zCm, logEnergy, photon.mu);
  if (weight < kWindowLow * target) {
    if (NextRandom(random) * target >= weight) {
      return false;
    }
    weight = target;
    return true;
  }
  if (weight > kWindowHigh * target) {
    const int room = PhotonBank::kCapacity - bank.count;
    const double ratio = std::min(weight / target, static_cast<double>(kMaxSplit));
    const int copies = std::min(static_cast<int>(ratio), 1 + room);
    if (copies > 1) {
      turns.azimuth.ApplyTo(photon.phi);  // the copies take the azimuth as it is
      weight /= copies;
      for (int i = 1; i < copies; ++i) {
        bank.photons[bank.count++] = {photon, weight};
      }
    }
  }
  return true;
}

// Flies the photon to its next collision, escape or loss, stopping on every
// splitting plane on the way up for the weight window there. Returns false
// when the photon loses a roulette on a plane; otherwise sets the outcome.
template <typename Random>
bool FlyWithSplitting(const TransportSetup& setup, CoefficientCache& cache, Random& random,
                      PhotonState& photon, double& weight, PhotonTurns& turns, PhotonBank& bank,
                      FlightOutcome& outcome) {
  for (;;) {
    const double planeCm = photon.mu > 0.0 ? NextSplittingPlaneCm(setup, photon.zCm)
                                           : std::numeric_limits<double>::infinity();
    PhotonState flown = photon;
    outcome = FlyPhoton(setup, cache, random, flown);
    // A plane lies in the photon's slab (or is the interface above it), so a
    // flight that ends beyond it, in the other slab or out of the top, passed
    // it in this slab.
    if (!(planeCm < flown.zCm)) {
      photon = flown;
      return true;
    }
    photon.zCm = planeCm;
    if (planeCm == setup.z1Cm) {
      // On the interface, moving up: in the upper slab from here.
      photon.material = setup.m2;
      if (cache.current == &cache.computed && !cache.computedHasBothSlabs) {
        ComputeOtherSlabTotal(cache, setup);
      }
    }
    if (!ApplyWindow(setup, random, cache.current->x, photon, weight, turns, bank)) {
      return false;
    }
  }
}

}  // namespace

template <typename Random>
int TrackWeightedHistory(const TransportSetup& setup, Random& random, EscapeWeights& weights,
                         PhotonBank& bank, const PhotonState& source) {
  if (setup.noShield) {
    ScoreEscape(setup, weights, source, SineOf(source.mu), 1.0);
    return 0;
  }
  bank.count = 0;
  PhotonState photon = source;
  double weight = 1.0;
  CoefficientCache cache;
  PhotonTurns turns;
  int collisions = 0;
  bool windowDue = false;  // a collision has just turned the photon
  for (;;) {
    SelectEnergy(cache, setup, photon.energy, photon.material);
    FlightOutcome outcome = FlightOutcome::LostBelow;
    bool alive = false;
    if (windowDue && !ApplyWindow(setup, random, cache.current->x, photon, weight, turns, bank)) {
      // Lost the roulette at the collision.
    } else if (!FlyWithSplitting(setup, cache, random, photon, weight, turns, bank, outcome)) {
      // Lost the roulette on a plane.
    } else if (outcome == FlightOutcome::EscapedAbove) {
      const double sinMu = turns.Settle(photon);
      if (setup.collimation.kind == CollimationKind::Silo) {
        ScoreEscapeQuarterTurns(setup, weights, photon, sinMu, weight);
      } else {
        ScoreEscape(setup, weights, photon, sinMu, weight);
      }
    } else if (outcome == FlightOutcome::Collision) {
      ++collisions;
      double comptonProbability = 0.0;
      double comptonPairProbability = 0.0;
      CollisionProbabilities(cache, photon.material, comptonProbability, comptonPairProbability);
      // Implicit capture: the photon is never absorbed, its weight takes the
      // chance the analog game gives it to survive, r <= (Compton + pair) /
      // total for r in (0, 1). The fitted coefficients put that ratio a few
      // per cent above 1 at some energies, where the analog photon always
      // survives: the weight never grows.
      const double survival = std::min(comptonPairProbability, 1.0);
      weight *= survival;
      if (NextRandom(random) * survival > comptonProbability) {
        PhotonState second;
        ProducePair(random, photon, turns, second);
        if (bank.count < PhotonBank::kCapacity) {
          bank.photons[bank.count++] = {second, weight};
        } else {
          weight *= 2.0;  // the bank is full: one photon for both
        }
        alive = true;
      } else {
        alive = ScatterPhoton(random, photon, turns);
      }
    }
    // The window of a collision comes at the top of the next step, where the
    // cache holds the log10 of the photon's new energy.
    windowDue = alive;
    if (alive) {
      continue;
    }
    // End of a photon: the next one of the bank, if any.
    turns.Forget();
    if (bank.count == 0) {
      break;
    }
    const WeightedPhoton& next = bank.photons[--bank.count];
    photon = next.photon;
    weight = next.weight;
  }
  return collisions;
}

#define DORIL_INSTANTIATE_WEIGHTED(Random)                                                       \
  template int TrackWeightedHistory(const TransportSetup&, Random&, EscapeWeights&, PhotonBank&, \
                                    const PhotonState&);
DORIL_FOR_EACH_GENERATOR(DORIL_INSTANTIATE_WEIGHTED)
#undef DORIL_INSTANTIATE_WEIGHTED

}  // namespace doril
