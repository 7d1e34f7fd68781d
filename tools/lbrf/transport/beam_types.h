// The records of a beam computation shared by the infinite-air and the
// over-ground transport: the problem (energy, detectors, histories), the
// settings of the Monte Carlo, and the responses it gives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/lbrf/physics/air_physics.h"

namespace doril::lbrf {

struct DoseImportanceTable;

// One beam energy and the detectors to score for it. Detector (angle i,
// distance j) is a ring about the beam axis: every point at distance
// distancesM[j] from the source, seen at anglesDeg[i] from the beam direction.
struct BeamProblem {
  double energy = 1.0;             // MeV
  std::vector<double> anglesDeg;   // 0 < angle < 180
  std::vector<double> distancesM;  // > 0
  std::int64_t histories = 1000;
  // The weight window's rates for this energy alone (infinite air), in place
  // of the settings' importanceFactor and importanceAngleFactor when >= 0.
  double importanceFactor = -1.0;
  double importanceAngleFactor = -1.0;
};

struct BeamSettings {
  double density = 0.0012;  // g/cm3
  ResponseKind kind = ResponseKind::AbsorbedDose;
  double cutoffEnergy = 0.01;  // MeV; photons below it are absorbed on the spot
  // true: the dose from first collisions on the beam line is integrated by
  // quadrature and the Monte Carlo scores from the second collision on;
  // false: the Monte Carlo scores every collision (the quadrature is still
  // reported, as an independent value of the first-collision part).
  bool firstCollisionByQuadrature = true;
  // Weight window: the target weight at distance r from the source is
  // exp(-importanceFactor * mu(E0) * r).
  double importanceFactor = 0.5;
  // The window's further decay away from the beam: the target is multiplied
  // by exp(-importanceAngleFactor * mu(E0) * (r - z) / 2), z along the beam,
  // so that photons are kept at large angles, where the dose falls faster
  // with distance than near the beam (they are scattered at large angles and
  // so carry lower energies).
  double importanceAngleFactor = 0.0;
  // Beyond 1.1 times the farthest ring the target weight grows as
  // exp(beyondFactor * mu(E0) * (r - 1.1 xmax)) instead: roulette ends the
  // photons that have gone past every ring (0: the window goes on falling).
  double beyondFactor = 0.0;
  // Share of the beam photons whose first collision is drawn uniformly on
  // the beam from the source to 1.1 times the farthest ring, instead of from
  // the natural exponential (the weight carries the ratio of the densities):
  // it puts first collisions near the far rings, which the natural density
  // reaches only with probability exp(-mu x).
  double uniformShare = 0.0;
  // Exponential transform towards larger distances from the source: a
  // flight of a photon whose direction makes cosine c with the outward
  // radius is drawn with the total cross section mu (1 - stretch c) instead
  // of mu (the weight carries the ratio of the densities), so that photons
  // reach the far rings in fewer collisions. 0 leaves the flights natural.
  double stretch = 0.0;
  // When given (infinite air only), the weight window follows the dose
  // itself instead of the distance: after each scattering the target weight
  // is inversely proportional to the photon's importance, the sum over the
  // rings of R(E, beta, D) / R(ring), R from this table (see line_beam.cpp;
  // dose_importance.h); importanceFactor, importanceAngleFactor and
  // beyondFactor are then unused.
  std::shared_ptr<const DoseImportanceTable> doseImportance;
  // Collisions closer to a ring than this fraction of its distance are scored
  // with the mean of the ring kernel over that neighbourhood.
  double ringNeighbourhood = 0.005;
  int threads = 1;
  std::uint64_t seed = 1;
};

// Results per detector, index angle * distanceCount + distance; doses in rad
// per beam photon, uncertainties as one standard deviation of the mean.
struct BeamResponse {
  std::vector<double> dose;  // all collision orders
  std::vector<double> doseSigma;
  std::vector<double> firstCollision;    // quadrature value of the first-collision part
  std::vector<double> firstCollisionMc;  // Monte Carlo value of it (0 when by quadrature)
  std::vector<double> firstCollisionMcSigma;
  double cutoffEnergyLoss = 0.0;  // MeV per beam photon absorbed at the cut-off
  std::int64_t collisions = 0;    // collisions followed, all threads
  double seconds = 0.0;           // wall time of the first thread's share of the histories
};

}  // namespace doril::lbrf
