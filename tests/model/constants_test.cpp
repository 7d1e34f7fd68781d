#include "model/constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace doril {
namespace {

// The other values of pi are checked where they are defined; this one is
// defined as the value the library's arc cosine gives.
TEST(ConstantsTest, FullPiIsTheArcCosineOfMinusOne) {
  EXPECT_EQ(kPi, std::acos(-1.0));
  EXPECT_LT(kPi14Decimals, kPi);
}

}  // namespace
}  // namespace doril
