#include "transport/source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "console/console.h"
#include "model/constants.h"

namespace doril {

bool PolygonContainsPoint(const SourceCollimation& collimation, double xM, double yM) {
  // Entry n repeats entry 0, so edge i runs from vertex i to vertex i + 1.
  const int n = std::min(collimation.polygonVertexCount, kMaxPolygonVertices);
  const auto& px = collimation.polygonXM;
  const auto& py = collimation.polygonYM;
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

bool RayPassesPolygon(const SourceCollimation& collimation, double mu, double phi) {
  const double t = collimation.shieldElevationM / mu;  // slant distance to the polygon's plane, m
  double u = 0.0;
  double v = 0.0;
  DirectionComponents(phi, u, v, mu);
  return PolygonContainsPoint(collimation, t * u, t * v);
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

double CollimationCosine(const ProblemDescription& problem) {
  return std::cos(problem.collimationHalfAngle * kPi6DecimalsSingle / 180.0);
}

SourceCollimation PrepareCollimation(const ProblemDescription& problem) {
  SourceCollimation collimation;
  collimation.kind = problem.collimationType;
  collimation.cosHalfAngle = CollimationCosine(problem);
  collimation.shieldElevationM = problem.shieldElevationM;
  collimation.energy = problem.sourceEnergy;
  collimation.entryMaterial = problem.entryMaterial;
  collimation.disc = MakePolygonInnerDisc(problem);  // none for a silo's vertex list
  collimation.polygonVertexCount = problem.polygonVertexCount;
  collimation.polygonXM = problem.polygonXM;
  collimation.polygonYM = problem.polygonYM;
  collimation.polygonFileName = problem.polygonFileName;
  return collimation;
}

namespace {

// Whether the collimation lets the candidate direction (mu, phi) through.
bool DirectionAccepted(const SourceCollimation& collimation, double mu, double phi) {
  switch (collimation.kind) {
    case CollimationKind::Silo:
      return true;  // every direction of the cone
    case CollimationKind::Polygon:
      return RayInsideDisc(collimation.disc, collimation.shieldElevationM, mu) ||
             RayPassesPolygon(collimation, mu, phi);
  }
  return true;
}

}  // namespace

template <typename Random>
PhotonState SampleSourcePhoton(Random& random, const SourceCollimation& collimation,
                               std::int64_t& sampledDirectionCount) {
  const double coneWidth = 1.0 - collimation.cosHalfAngle;
  PhotonState photon;
  std::int64_t rejected = 0;
  for (;;) {
    // Uniform over the solid angle of the cone: mu uniform in (cos psi, 1).
    photon.mu = 1.0 - NextRandom(random) * coneWidth;
    photon.phi = kTwoPi7Decimals * NextRandom(random);
    ++sampledDirectionCount;
    if (DirectionAccepted(collimation, photon.mu, photon.phi)) {
      break;
    }
    if (++rejected >= kMaxRejectedDirections) {
      throw FatalError("polygon in file " + Quoted(collimation.polygonFileName) +
                       " admits no source direction: " + std::to_string(rejected) +
                       " directions in a row missed it (fewer than 3 vertices, collinear "
                       "vertices or not convex?)");
    }
  }
  photon.zCm = kCentimetresPerMetre * collimation.shieldElevationM;
  photon.energy = collimation.energy;
  photon.material = collimation.entryMaterial;
  photon.kind = PhotonKind::Uncollided;
  return photon;
}

#define DORIL_INSTANTIATE_SOURCE(Random) \
  template PhotonState SampleSourcePhoton(Random&, const SourceCollimation&, std::int64_t&);
DORIL_FOR_EACH_GENERATOR(DORIL_INSTANTIATE_SOURCE)
#undef DORIL_INSTANTIATE_SOURCE

}  // namespace doril
