#include "transport/source.h"

#include <algorithm>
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

namespace {

// Whether the collimation lets the candidate direction (mu, phi) through.
bool DirectionAccepted(const ProblemDescription& problem, CollimationKind collimationType,
                       double shieldElevationM, double mu, double phi) {
  switch (collimationType) {
    case CollimationKind::Silo:
      return true;  // every direction of the cone
    case CollimationKind::Polygon:
      return RayPassesPolygon(problem, shieldElevationM, mu, phi);
  }
  return true;
}

}  // namespace

template <typename Random>
void SampleSourceDirection(Random& random, const ProblemDescription& problem, double& zCm,
                           double& mu, double& phi, double& energy, double shieldElevationM,
                           std::int64_t& sampledDirectionCount, CollimationKind collimationType,
                           double cosHalfAngle) {
  const double coneWidth = 1.0 - cosHalfAngle;
  std::int64_t rejected = 0;
  for (;;) {
    // Uniform over the solid angle of the cone: mu uniform in (cos psi, 1).
    mu = 1.0 - NextRandom(random) * coneWidth;
    phi = kTwoPi7Decimals * NextRandom(random);
    ++sampledDirectionCount;
    if (DirectionAccepted(problem, collimationType, shieldElevationM, mu, phi)) {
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
                                      double);
DORIL_FOR_EACH_GENERATOR(DORIL_INSTANTIATE_SOURCE)
#undef DORIL_INSTANTIATE_SOURCE

}  // namespace doril
