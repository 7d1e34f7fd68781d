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

// True when the point (xM, yM) in the polygon's plane lies strictly
// on the same side of every edge of the polygon of `problem` (either
// orientation). A point on the line of an edge is outside.
bool PolygonContainsPoint(const ProblemDescription& problem, double xM, double yM);

// True when the ray from the source in direction (mu, phi), mu > 0, meets the
// plane of the polygon, shieldElevationM above the source, inside it.
bool RayPassesPolygon(const ProblemDescription& problem, double shieldElevationM, double mu,
                      double phi);

}  // namespace doril
