// Photon transport over a flat ground: air above the plane z = 0, a
// homogeneous soil half-space below it, the source above the ground and the
// detectors on horizontal rings about the vertical through the source, at a
// fixed height above the ground.
//
// Two sources:
// - a monodirectional beam of upward directions, scored as a line-beam
//   response in the angle phi alone: for each phi the dose averaged over the
//   azimuth of the beam about the source-detector line, over the beam
//   directions that point upward (ComputeGroundBeamResponses);
// - an unshielded point source collimated to a vertical cone, the direct
//   computation the response set is measured against (ComputeGroundSilo).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tools/lbrf/physics/air_physics.h"
#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

struct GroundSettings {
  double sourceHeightM = 2.0;    // above the ground
  double detectorHeightM = 1.0;  // above the ground
  double soilDensity = 1.52;     // g/cm3
  bool ground = true;            // false: air everywhere (for comparisons)
};

// Where a flight from height z (cm) in the medium `inSoil`, with vertical
// direction cosine w, ends after `opticalDepth` mean free paths, with
// attenuation coefficients muAir above the plane z = 0 and muSoil below it
// (1/cm): the path length, and whether the end point lies in the soil.
struct FlightEnd {
  double length;  // cm
  bool inSoil;
};
FlightEnd TraceFlight(bool inSoil, double z, double w, double opticalDepth, double muAir,
                      double muSoil);

// Mean free paths on the straight line from a point at height z (cm, below
// 0 in the soil) to a point at height zDetector > 0 in the air, `length` cm
// apart.
inline double OpticalDepthToDetector(double z, double zDetector, double length, double muAir,
                                     double muSoil) {
  if (z >= 0.0) {
    return muAir * length;
  }
  const double soilShare = -z / (zDetector - z);
  return length * (soilShare * muSoil + (1.0 - soilShare) * muAir);
}

// Angles at which the beam responses are given: the grid angles of both
// coefficient sets. The Monte Carlo part of the response at an angle is the
// average over a cell centred on it.
std::vector<double> GroundAngleCells();

// Share of the upward directions (uniform over the upper hemisphere) whose
// angle to a direction `depressionRad` below the horizontal lies in
// (fromDeg, toDeg).
double UpwardShareInAngle(double depressionRad, double fromDeg, double toDeg);

// Beam responses over the ground, one list per scoring quantity in `kinds`
// (kinds.front() sets nothing special; every quantity is scored from the same
// histories). distancesM are the slant distances from the beam's origin to
// the detector ring. The first-collision part is the quadrature of the
// infinite medium (the beam and the first collisions stay in the air), the
// rest is Monte Carlo with the beam direction drawn over the upper hemisphere
// and binned in phi.
std::vector<std::vector<BeamResponse>> ComputeGroundBeamResponses(
    const AirTable& air, const AirTable& soil, const std::vector<BeamProblem>& problems,
    const BeamSettings& settings, const GroundSettings& ground,
    const std::vector<ResponseKind>& kinds, std::atomic<std::int64_t>* historiesDone);

// Open silo over the ground: a point source, isotropic within a cone of
// `halfAngleDeg` about the upward vertical, without shield. Doses per source
// photon emitted into all directions at horizontal distances distancesM,
// every collision scored by next-event estimation.
struct SiloProblem {
  double energy = 1.25;  // MeV
  double halfAngleDeg = 75.0;
  std::vector<double> distancesM;  // horizontal
  std::int64_t histories = 1000;
};
struct SiloResult {
  std::vector<std::vector<double>> dose, doseSigma;  // [quantity][distance]
};
SiloResult ComputeGroundSilo(const AirTable& air, const AirTable& soil, const SiloProblem& problem,
                             const BeamSettings& settings, const GroundSettings& ground,
                             const std::vector<ResponseKind>& kinds);

// Energy given to each medium per beam photon, scored at every collision
// (Klein-Nishina transfer, photoelectric absorption, pair production less
// 2 mc^2) for a beam of `energy` leaving the source in direction (u, 0, w):
// the collision estimate of the balance, which with the cut-off losses must
// give back the beam energy.
struct EnergyBalance {
  double air = 0.0, soil = 0.0, cutoff = 0.0;  // MeV per beam photon
  double airSigma = 0.0, soilSigma = 0.0;
};
EnergyBalance GroundEnergyBalance(const AirTable& air, const AirTable& soil, double energy,
                                  double u, double w, std::int64_t histories,
                                  const BeamSettings& settings, const GroundSettings& ground);

}  // namespace doril::lbrf
