// Emission of one source photon inside the collimation: a silo cone or a
// convex polygon in the plane of the lower face of the shield.
#pragma once

#include <cstdint>

#include "model/problem_description.h"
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

// Draws candidate directions uniformly over the cone cosHalfAngle < mu < 1
// (two draws each, mu first) until one is accepted: every candidate for a silo,
// for a polygon only one whose ray passes the polygon of
// `problem`. Every candidate is added to sampledDirectionCount. On return the
// photon stands on the lower face of the shield: zCm = 100 shieldElevationM,
// energy = problem.sourceEnergy. Throws FatalError naming the polygon file
// when kMaxRejectedDirections candidates in a row are rejected.
template <typename Random>
void SampleSourceDirection(Random& random, const ProblemDescription& problem, double& zCm,
                           double& mu, double& phi, double& energy, double shieldElevationM,
                           std::int64_t& sampledDirectionCount, CollimationKind collimationType,
                           double cosHalfAngle);
// The same, with the polygon's inner disc: a candidate whose ray meets it is
// accepted without the polygon test (the same candidates are accepted).
template <typename Random>
void SampleSourceDirection(Random& random, const ProblemDescription& problem, double& zCm,
                           double& mu, double& phi, double& energy, double shieldElevationM,
                           std::int64_t& sampledDirectionCount, CollimationKind collimationType,
                           double cosHalfAngle, const PolygonInnerDisc& disc);

// True when the point (xM, yM) in the polygon's plane lies strictly
// on the same side of every edge of the polygon of `problem` (either
// orientation). A point on the line of an edge is outside.
bool PolygonContainsPoint(const ProblemDescription& problem, double xM, double yM);

// True when the ray from the source in direction (mu, phi), mu > 0, meets the
// plane of the polygon, shieldElevationM above the source, inside it.
bool RayPassesPolygon(const ProblemDescription& problem, double shieldElevationM, double mu,
                      double phi);

}  // namespace doril
