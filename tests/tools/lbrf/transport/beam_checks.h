// Checks shared by the tests of the beam transport's variance reduction.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "tools/lbrf/transport/beam_types.h"

namespace doril::lbrf {

// The dose of the later collisions (all but the first, which is computed
// exactly) of a biased game agrees with the natural one's at every ring
// within 4 combined standard errors.
inline void ExpectSameLaterCollisionDose(const BeamResponse& plain, const BeamResponse& biased) {
  for (std::size_t i = 0; i < plain.dose.size(); ++i) {
    const double a = plain.dose[i] - plain.firstCollision[i];
    const double b = biased.dose[i] - biased.firstCollision[i];
    EXPECT_LE(std::abs(a - b), 4.0 * std::hypot(plain.doseSigma[i], biased.doseSigma[i]))
        << i << ": " << a << " +- " << plain.doseSigma[i] << " against " << b << " +- "
        << biased.doseSigma[i];
  }
}

}  // namespace doril::lbrf
