// Emission of one source photon inside the collimation: a silo cone or a
// convex polygon in the plane of the lower face of the shield.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/materials.h"
#include "model/problem_description.h"
#include "transport/escape_tallies.h"
#include "transport/random.h"

namespace doril {

// Consecutive rejected candidates after which a polygon is taken to admit no
// source direction at all.
inline constexpr std::int64_t kMaxRejectedDirections = 10'000'000;

// A disc about the source axis in the polygon's plane within which every
// point lies strictly on the same side of every edge of the polygon: a ray
// that meets the plane inside it passes the polygon (PolygonContainsPoint
// agrees, rounding included), which a test of mu alone tells, without the
// sine and cosine of the azimuth. The disc keeps a margin of a millionth of
// its radius from the nearest edge line, far more than the rounding of the
// polygon test; radiusSquaredM2 is 0 (no disc) when the axis does not lie
// strictly on one side of every edge, for fewer than three vertices, and for
// a disc under a millionth of the polygon's size.
struct PolygonInnerDisc {
  double radiusSquaredM2 = 0.0;
};
PolygonInnerDisc MakePolygonInnerDisc(const ProblemDescription& problem);

// True when the ray from the source in direction mu (> 0) meets the plane
// shieldElevationM above the source inside the disc.
inline bool RayInsideDisc(const PolygonInnerDisc& disc, double shieldElevationM, double mu) {
  // (H / mu)^2 (1 - mu^2) < r^2, with 1 - mu^2 as the polygon test computes it.
  return shieldElevationM * shieldElevationM * (1.0 - mu * mu) < disc.radiusSquaredM2 * (mu * mu);
}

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

// Everything the emission of a source photon reads, prepared once per run.
struct SourceCollimation {
  CollimationKind kind = CollimationKind::Silo;
  double cosHalfAngle = 1.0;      // of the cone the candidates are drawn in
  double shieldElevationM = 0.0;  // of the lower face of the shield (the polygon's plane)
  double energy = 0.0;            // MeV
  Material entryMaterial = Material::Concrete;  // of the first slab a photon meets
  PolygonInnerDisc disc;                        // of a polygon; none for a silo
  // A polygon's closed vertex list: entry vertexCount repeats entry 0.
  int polygonVertexCount = 0;
  std::array<double, kMaxPolygonVertices + 1> polygonXM{};
  std::array<double, kMaxPolygonVertices + 1> polygonYM{};
  std::string polygonFileName;  // named when the polygon admits no direction
};

// The cosine of the problem's collimation half-angle, as the run plans it.
double CollimationCosine(const ProblemDescription& problem);

// The collimation of the problem (its derived fields set).
SourceCollimation PrepareCollimation(const ProblemDescription& problem);

// Draws candidate directions uniformly over the cone cosHalfAngle < mu < 1
// (two draws each, mu first) until one is accepted: every candidate for a
// silo, for a polygon only one whose ray passes the polygon (a ray through the
// inner disc without the polygon test: the same candidates are accepted).
// Every candidate is added to sampledDirectionCount. Returns the uncollided
// photon on the lower face of the shield, in the entry material, at the source
// energy. Throws FatalError naming the polygon file when
// kMaxRejectedDirections candidates in a row are rejected.
template <typename Random>
PhotonState SampleSourcePhoton(Random& random, const SourceCollimation& collimation,
                               std::int64_t& sampledDirectionCount);

// True when the point (xM, yM) in the polygon's plane lies strictly
// on the same side of every edge of the polygon (either orientation). A
// point on the line of an edge is outside.
bool PolygonContainsPoint(const SourceCollimation& collimation, double xM, double yM);

// True when the ray from the source in direction (mu, phi), mu > 0, meets the
// plane of the polygon, shieldElevationM above the source, inside it.
bool RayPassesPolygon(const SourceCollimation& collimation, double mu, double phi);

}  // namespace doril
