#include "transport/source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "console/console.h"
#include "model/constants.h"

namespace doril {

bool PolygonContainsPoint(const ProblemDescription& problem, double xM, double yM) {
  // Entry n repeats entry 0, so edge i runs from vertex i to vertex i + 1.
  const int n = std::min(problem.polygonVertexCount, kMaxPolygonVertices);
  const auto& px = problem.polygonXM;
  const auto& py = problem.polygonYM;
  const auto side = [&](int i) {
    return (px[i + 1] - px[i]) * (yM - py[i]) - (py[i + 1] - py[i]) * (xM - px[i]);
  };
  double previous = side(0);
  for (int i = 1; i < n; ++i) {
    const double s = side(i);
    if (s * previous <= 0.0) {
      return false;
    }
    previous = s;
  }
  return true;
}

bool RayPassesPolygon(const ProblemDescription& problem, double shieldElevationM, double mu,
                      double phi) {
  const double t = shieldElevationM / mu;  // slant distance to the polygon's plane, m
  double u = 0.0;
  double v = 0.0;
  DirectionComponents(phi, u, v, mu);
  return PolygonContainsPoint(problem, t * u, t * v);
}

PolygonInnerDisc MakePolygonInnerDisc(const ProblemDescription& problem) {
  const int n = std::min(problem.polygonVertexCount, kMaxPolygonVertices);
  if (n < 3) {
    return {};
  }
  const auto& px = problem.polygonXM;
  const auto& py = problem.polygonYM;
  double size = 0.0;  // the largest distance of a vertex from the axis, m
  double inner = std::numeric_limits<double>::infinity();
  double firstSide = 0.0;
  for (int i = 0; i < n; ++i) {
    size = std::max(size, std::hypot(px[i], py[i]));
    // The side of the axis (the origin) of edge i, as PolygonContainsPoint
    // computes it, and the distance of the axis from the edge's line.
    const double side = (px[i + 1] - px[i]) * (0.0 - py[i]) - (py[i + 1] - py[i]) * (0.0 - px[i]);
    if (i == 0) {
      firstSide = side;
    }
    if (!(side * firstSide > 0.0)) {
      return {};  // the axis lies on an edge's line or on its other side
    }
    inner = std::min(inner, std::abs(side) / std::hypot(px[i + 1] - px[i], py[i + 1] - py[i]));
  }
  constexpr double kMargin = 1e-6;
  if (!(inner > kMargin * size)) {
    return {};
  }
  const double radius = inner * (1.0 - kMargin);
  return {radius * radius};
}

namespace {

// Whether the collimation lets the candidate direction (mu, phi) through.
bool DirectionAccepted(const ProblemDescription& problem, CollimationKind collimationType,
                       double shieldElevationM, double mu, double phi,
                       const PolygonInnerDisc& disc) {
  switch (collimationType) {
    case CollimationKind::Silo:
      return true;  // every direction of the cone
    case CollimationKind::Polygon:
      return RayInsideDisc(disc, shieldElevationM, mu) ||
             RayPassesPolygon(problem, shieldElevationM, mu, phi);
  }
  return true;
}

}  // namespace

template <typename Random>
void SampleSourceDirection(Random& random, const ProblemDescription& problem, double& zCm,
                           double& mu, double& phi, double& energy, double shieldElevationM,
                           std::int64_t& sampledDirectionCount, CollimationKind collimationType,
                           double cosHalfAngle) {
  SampleSourceDirection(random, problem, zCm, mu, phi, energy, shieldElevationM,
                        sampledDirectionCount, collimationType, cosHalfAngle, PolygonInnerDisc{});
}

template <typename Random>
void SampleSourceDirection(Random& random, const ProblemDescription& problem, double& zCm,
                           double& mu, double& phi, double& energy, double shieldElevationM,
                           std::int64_t& sampledDirectionCount, CollimationKind collimationType,
                           double cosHalfAngle, const PolygonInnerDisc& disc) {
  const double coneWidth = 1.0 - cosHalfAngle;
  std::int64_t rejected = 0;
  for (;;) {
    // Uniform over the solid angle of the cone: mu uniform in (cos psi, 1).
    mu = 1.0 - NextRandom(random) * coneWidth;
    phi = kTwoPi7Decimals * NextRandom(random);
    ++sampledDirectionCount;
    if (DirectionAccepted(problem, collimationType, shieldElevationM, mu, phi, disc)) {
      break;
    }
    if (++rejected >= kMaxRejectedDirections) {
      throw FatalError("polygon in file " + Quoted(problem.polygonFileName) +
                       " admits no source direction: " + std::to_string(rejected) +
                       " directions in a row missed it (fewer than 3 vertices, collinear "
                       "vertices or not convex?)");
    }
  }
  zCm = kCentimetresPerMetre * shieldElevationM;
  energy = problem.sourceEnergy;
}

#define DORIL_INSTANTIATE_SOURCE(Random)                                                        \
  template void SampleSourceDirection(Random&, const ProblemDescription&, double&, double&,     \
                                      double&, double&, double, std::int64_t&, CollimationKind, \
                                      double);                                                  \
  template void SampleSourceDirection(Random&, const ProblemDescription&, double&, double&,     \
                                      double&, double&, double, std::int64_t&, CollimationKind, \
                                      double, const PolygonInnerDisc&);
DORIL_FOR_EACH_GENERATOR(DORIL_INSTANTIATE_SOURCE)
#undef DORIL_INSTANTIATE_SOURCE

}  // namespace doril
