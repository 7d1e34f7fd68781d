// The weighted game for deep shields: the same photons and physics steps as
// the analog history (transport/tracking.h), with every photon carrying a
// weight. Implicit capture: a collision never absorbs the photon, it
// multiplies its weight by the probability of surviving (Compton or pair
// production). Weight windows on depth: the importance of a photon grows as
// exp(tau), tau its depth in mean free paths at the source energy from the
// lower face of the shield through both slabs, so its target weight is
// exp(-tau); after each collision a photon above twice the target is split
// into copies near the target, one below half of it plays Russian roulette
// for the target weight. Both keep the expected weight, so the expected score
// of every bin is the analog game's: the game is unbiased, and it spends its
// histories where they reach the top of a thick shield.
#pragma once

#include <array>
#include <cmath>

#include "transport/escape_tallies.h"
#include "transport/source.h"
#include "transport/tracking.h"

namespace doril {

// The importance in direction: a photon moving up is nearer escaping than
// one moving sideways or down at the same depth, so its target weight is
// lower, by exp(-kDirectionImportance (mu - kDirectionCentre)); the centre
// keeps the mean target of the source photons near that of depth alone.
// Chosen by the figures of merit behind 60 to 150 cm of concrete, 40 cm of
// iron and 25 cm of lead (docs/performance.md).
inline constexpr double kDirectionImportance = 1.5;
inline constexpr double kDirectionCentre = 0.6;

// The window about the target weight: split above kWindowHigh times it,
// roulette below kWindowLow times it; a survivor of the roulette takes the
// target weight, a split photon at most kMaxSplit copies.
inline constexpr double kWindowHigh = 2.0;
inline constexpr double kWindowLow = 0.5;
inline constexpr int kMaxSplit = 8;

// The photons of one history waiting to be followed: copies of a split, and
// the second photon of a pair production. Depth first, so a few dozen at most
// in practice. When the bank is full a photon is split into fewer copies (or
// none), and a pair production follows one of its photons with twice the
// weight (the two are alike but for their opposite direction, which is
// isotropic): either keeps the game unbiased, only its variance grows.
struct WeightedPhoton {
  PhotonState photon;
  double weight;
};
struct PhotonBank {
  static constexpr int kCapacity = 128;
  std::array<WeightedPhoton, kCapacity> photons;
  int count = 0;
};

// The depth of height zCm in mean free paths at the source energy, tau.
inline double DepthMeanFreePaths(const TransportSetup& setup, double zCm) {
  const double lowerCm = std::min(zCm, setup.z1Cm) - setup.z0Cm;
  const double upperCm = std::max(0.0, zCm - setup.z1Cm);
  return setup.sigma1PerCm * lowerCm + setup.sigma2PerCm * upperCm;
}

// The target weight of a photon at height zCm whose energy has the log10
// logEnergy, moving along mu: exp(tau_E(zCm) - T) times the importance in
// direction, tau_E the mean free paths at its energy from zCm to the top of
// the shield, T those of the whole shield at the source energy. So about 1
// for the source photon, exp(-tau) at the source energy, and higher for a
// scattered photon that is farther from escaping.
double TargetWeight(const TransportSetup& setup, double zCm, double logEnergy, double mu);

// The splitting planes: the heights of whole depths tau = 1, 2, ... A photon
// flying upwards across one stops there (the flight's remainder is drawn
// afresh, which leaves the distribution of its collisions as it was: the
// free path has no memory) and is split, so that a photon that crosses many
// mean free paths in one flight still arrives as copies near the target
// weight. The first plane above zCm in the same slab, or infinity when that
// slab has none above zCm.
double NextSplittingPlaneCm(const TransportSetup& setup, double zCm);

// Follows the source photon, of weight 1, and every photon split from it or
// born of it to their end by the weighted game, adding the weight of every
// escape to `weights`. Under a silo an escape scores a quarter of its weight
// at its own azimuth and at each of its quarter turns about the vertical: the
// problem is the same turned about the axis, so each is as likely as its own,
// and the far detectors, which see mostly the photons leaving towards them,
// get four chances per escape. A polygon is not symmetric: its own only.
// `bank` is the caller's, reused from history to history (it is empty
// between histories). Returns the collisions.
template <typename Random>
int TrackWeightedHistory(const TransportSetup& setup, Random& random, EscapeWeights& weights,
                         PhotonBank& bank, const PhotonState& source);

// One weighted history of a run, from SampleSourcePhoton.
template <typename Random>
int TrackWeightedSourcePhoton(const TransportSetup& setup, Random& random, EscapeWeights& weights,
                              PhotonBank& bank, std::int64_t& sampledDirectionCount) {
  return TrackWeightedHistory(setup, random, weights, bank,
                              SampleSourcePhoton(random, setup.collimation, sampledDirectionCount));
}

}  // namespace doril
