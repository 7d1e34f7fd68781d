// The geometry of the next-event estimate from a collision to a ring
// detector about the z axis, which the infinite-air and the over-ground
// transport share. The azimuth of the detector point on the ring is drawn
// with density proportional to 1/R^2, which leaves the geometric factor
// 1/(Rnear Rfar) of the ring average, Rnear and Rfar being the distances to
// the nearest and farthest points of the ring in the collision's meridian
// plane. Within a ring's neighbourhood Rnear is replaced by half its radius
// (the mean of 1/Rnear over that disc), which keeps the variance finite.
#pragma once

#include <cmath>

#include "model/constants.h"

namespace doril::lbrf {

// A collision seen from the z axis: its distance from the axis (cm) and the
// horizontal unit vector towards it ((1, 0) on the axis).
struct RingOrigin {
  double rho;
  double cx, cy;
};

inline RingOrigin RingOriginOf(double x, double y) {
  RingOrigin origin{std::sqrt(x * x + y * y), 1.0, 0.0};
  if (origin.rho > 0.0) {
    origin.cx = x / origin.rho;
    origin.cy = y / origin.rho;
  }
  return origin;
}

// Rnear and Rfar of a ring of `radius` at height difference dz (dz2 = dz^2).
struct RingSpan {
  double nearCm, farCm;
};

inline RingSpan RingSpanOf(const RingOrigin& origin, double radius, double dz2) {
  return {std::sqrt(dz2 + (radius - origin.rho) * (radius - origin.rho)),
          std::sqrt(dz2 + (radius + origin.rho) * (radius + origin.rho))};
}

// 1 / (Rnear Rfar), Rnear held at half the neighbourhood within it.
inline double RingGeometryFactor(const RingSpan& span, double neighbourhood) {
  return 1.0 / ((span.nearCm < neighbourhood ? 0.5 * neighbourhood : span.nearCm) * span.farCm);
}

// The point of the ring (x, y in cm; its height is the ring's) for a number
// `uniform` in (0, 1), with density proportional to 1/R^2 over the azimuth.
struct RingPoint {
  double x, y;
};

inline RingPoint RingPointFor(const RingOrigin& origin, const RingSpan& span, double radius,
                              double uniform) {
  const double t = span.nearCm / span.farCm * std::tan(kPi * (uniform - 0.5));
  const double t2 = t * t;
  const double cosPsi = (1.0 - t2) / (1.0 + t2), sinPsi = 2.0 * t / (1.0 + t2);
  return {radius * (cosPsi * origin.cx - sinPsi * origin.cy),
          radius * (cosPsi * origin.cy + sinPsi * origin.cx)};
}

}  // namespace doril::lbrf
