// The steps of a photon's history that the infinite-air and the over-ground
// transport share: turning a direction, an isotropic direction, the weight
// window, the channel of a collision, and the threads and statistics of a run.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "model/constants.h"
#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/physics/klein_nishina.h"
#include "transport/random.h"

namespace doril::lbrf {

inline constexpr int kBankCapacity = 8192;
inline constexpr int kMaxSplit = 16;

// Turns the direction (p.u, p.v, p.w) by the polar cosine mu and the azimuth
// (rad), renormalised against the drift of many turns.
template <class Photon>
void Rotate(Photon& p, double mu, double azimuth) {
  const double sinTheta = std::sqrt(std::max(0.0, 1.0 - mu * mu));
  const double cosPhi = std::cos(azimuth), sinPhi = std::sin(azimuth);
  if (std::abs(p.w) > 0.99999) {
    const double sign = p.w > 0.0 ? 1.0 : -1.0;
    p.u = sinTheta * cosPhi;
    p.v = sinTheta * sinPhi;
    p.w = sign * mu;
    return;
  }
  const double t = std::sqrt(1.0 - p.w * p.w);
  const double u = p.u * mu + sinTheta * (p.u * p.w * cosPhi - p.v * sinPhi) / t;
  const double v = p.v * mu + sinTheta * (p.v * p.w * cosPhi + p.u * sinPhi) / t;
  const double w = p.w * mu - sinTheta * cosPhi * t;
  const double norm = 1.0 / std::sqrt(u * u + v * v + w * w);
  p.u = u * norm;
  p.v = v * norm;
  p.w = w * norm;
}

inline void IsotropicDirection(JumpedStreamRandom& random, double& u, double& v, double& w) {
  w = 2.0 * NextRandom(random) - 1.0;
  const double azimuth = 2.0 * kPi * NextRandom(random);
  const double s = std::sqrt(std::max(0.0, 1.0 - w * w));
  u = s * std::cos(azimuth);
  v = s * std::sin(azimuth);
}

// Weight window about `target`: roulette below half of it, splitting above
// twice it into at most kMaxSplit copies (the others to the bank, marked as
// still at their collision unless copiesAtCollision is false, while the bank
// has room). Returns false when roulette ends the photon.
template <class Photon>
bool ApplyWeightWindow(Photon& p, double target, JumpedStreamRandom& random,
                       std::vector<Photon>& bank, bool copiesAtCollision = true) {
  if (p.weight < 0.5 * target) {
    if (NextRandom(random) * target >= p.weight) {
      return false;
    }
    p.weight = target;
  } else if (p.weight > 2.0 * target &&
             bank.size() + kMaxSplit + 2 < static_cast<std::size_t>(kBankCapacity)) {
    const int copies = std::min(kMaxSplit, static_cast<int>(p.weight / target));
    p.weight /= copies;
    p.atCollision = copiesAtCollision;
    for (int c = 1; c < copies; ++c) {
      bank.push_back(p);
    }
  }
  return true;
}

// The channel of a collision, the photon having survived it: pair production
// with p.pairProbability (the positron annihilates on the spot into two
// photons back to back in an isotropic direction; the partner goes to the
// bank), else incoherent scattering by Klein-Nishina. Returns false when the
// scattered photon falls below the cut-off (its weighted energy is added to
// cutoffLoss).
template <class Photon>
bool DrawCollisionChannel(Photon& p, JumpedStreamRandom& random, std::vector<Photon>& bank,
                          double cutoff, double& cutoffLoss) {
  if (p.pairProbability > 0.0 && NextRandom(random) < p.pairProbability) {
    p.energy = kElectronRestEnergyCodata;
    IsotropicDirection(random, p.u, p.v, p.w);
    Photon partner = p;
    partner.u = -p.u;
    partner.v = -p.v;
    partner.w = -p.w;
    bank.push_back(partner);
    return true;
  }
  const double k = p.energy / kElectronRestEnergyCodata;
  const double mu = SampleKleinNishinaCosine(random, k);
  p.energy /= 1.0 + k * (1.0 - mu);
  Rotate(p, mu, 2.0 * kPi * NextRandom(random));
  if (p.energy < cutoff) {
    cutoffLoss += p.weight * p.energy;
    return false;
  }
  return true;
}

// A first flight (cm) from the mixture of the natural density mu exp(-mu s)
// and, with share uniformShare, a uniform density on (0, length): it puts
// first collisions near the far rings, which the natural density reaches
// only with probability exp(-mu x). The weight carries the ratio of the
// densities.
inline double MixedFirstFlight(double mu, double length, double uniformShare, double& weight,
                               JumpedStreamRandom& random) {
  const double flight = NextRandom(random) < uniformShare ? length * NextRandom(random)
                                                          : -std::log(NextRandom(random)) / mu;
  const double natural = mu * std::exp(-mu * flight);
  weight *=
      natural / ((1.0 - uniformShare) * natural + (flight < length ? uniformShare / length : 0.0));
  return flight;
}

// The share of `total` histories that thread t of `threads` runs.
inline std::int64_t ShareOf(std::int64_t total, int threads, int t) {
  return total / threads + (t < total % threads ? 1 : 0);
}

// Mean of n history scores and its standard deviation, from their sum and
// the sum of their squares.
inline void MeanAndSigma(double sum, double sumSquares, std::int64_t n, double& mean,
                         double& sigma) {
  mean = sum / n;
  const double variance = n > 1 ? std::max(0.0, (sumSquares / n - mean * mean) / (n - 1)) : 0.0;
  sigma = std::sqrt(variance);
}

// Runs `share` histories by runOne(), counting them into historiesDone (when
// given) by sixteens; returns the wall time they took.
template <class RunOne>
double RunHistories(std::int64_t share, std::atomic<std::int64_t>* historiesDone, RunOne runOne) {
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t h = 0; h < share; ++h) {
    runOne();
    if (historiesDone != nullptr && (h % 16 == 15 || h == share - 1)) {
      historiesDone->fetch_add(h % 16 + 1, std::memory_order_relaxed);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs work(t) for t = 0 .. threads - 1, t = 0 on the calling thread.
template <class Work>
void RunOnThreads(int threads, Work& work) {
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    pool.emplace_back(std::ref(work), t);
  }
  work(0);
  for (std::thread& thread : pool) {
    thread.join();
  }
}

}  // namespace doril::lbrf
