#include "transport/escape_tallies.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "model/constants.h"

namespace doril {
namespace {

TEST(LocateBin, CountsTheEdgesStrictlyBelowTheValue) {
  const double edges[] = {0.0, 1.0, 2.0, 4.0, 8.0};  // four bins
  struct Case {
    double value;
    int bin;
  };
  const Case cases[] = {
      {-1.0, 0}, {0.0, 0}, {0.5, 1}, {1.0, 1}, {1.0000001, 2}, {2.0, 2},
      {3.0, 3},  {4.0, 3}, {7.9, 4}, {8.0, 4}, {8.0000001, 5}, {1e300, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocateBin(edges, 4, c.value), c.bin) << "value " << c.value;
  }
  EXPECT_EQ(LocateBin(edges, 1, 1.0), 1);  // a table of one bin
  EXPECT_EQ(LocateBin(edges, 1, 1.5), 2);
  for (int j = 1; j <= kAngleBinCount; ++j) {  // every inner and the last edge: lower bin
    EXPECT_EQ(LocateBin(angleBinEdges.data(), kAngleBinCount, angleBinEdges[j]), j);
  }
  EXPECT_EQ(LocateBin(edges, 4, std::nan("")), 0);
}

// The doubles in their order, as integers: neighbouring doubles differ by 1
// (0 and -0 are one).
std::int64_t OrderOf(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits >= 0 ? bits : -(bits & std::numeric_limits<std::int64_t>::max());
}
double FromOrder(std::int64_t order) {
  return order >= 0 ? std::bit_cast<double>(order) : -std::bit_cast<double>(-order);
}

// The proof of the bands of AngleSlotBySearch, for both values of pi and every
// inner angle-bin edge k:
//  - the bands descend and do not overlap;
//  - the arc cosine's answer to "is the angle above edge k?" changes once
//    within the band, at a cosine within 1/64 of the band's half-width of the
//    edge's cosine, and every double within kWindow of that change answers on
//    its side;
//  - every double within kWindow outside either end of the band, and the two
//    ends themselves, get the same bin from the comparisons as from the arc
//    cosine.
// Beyond those windows the answer cannot change: a cosine there lies farther
// from the edge's (in angle too) than 63/64 of the band's half-width, more
// than 60 times what the arc cosine, the degrees and the two values of pi can
// move an angle.
TEST(AngleSlotBySearch, BandsAroundEveryEdgeAreProvenExhaustively) {
  constexpr std::int64_t kWindow = 10000;
  const AngleBinCosines cosines = MakeAngleBinCosines(kAngleBinCount);
  for (int k = 2; k < kAngleBinCount; ++k) {
    EXPECT_LT(cosines.upperCosine[k - 1], cosines.lowerCosine[k - 2]) << "edge " << k;
  }
  for (const double pi : {kPi, kPi14Decimals}) {
    for (int k = 1; k < kAngleBinCount; ++k) {
      SCOPED_TRACE(::testing::Message() << "pi " << pi << ", edge " << angleBinEdges[k]);
      const double lower = cosines.lowerCosine[k - 1];
      const double upper = cosines.upperCosine[k - 1];
      const auto above = [&](std::int64_t order) {
        return AngleSlotByArcCosine(kAngleBinCount, FromOrder(order), pi) >= k;
      };
      // Where the arc cosine's answer changes, by bisection over the band.
      std::int64_t low = OrderOf(lower);
      std::int64_t high = OrderOf(upper);
      ASSERT_TRUE(above(low - 1));
      ASSERT_FALSE(above(high + 1));
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (above(middle) ? low : high) = middle;
      }
      const double edgeCosine = (lower + upper) / 2.0;
      EXPECT_LT(std::abs(FromOrder(high) - edgeCosine), kAngleEdgeBand / 64.0);
      int wrong = 0;
      for (std::int64_t i = -kWindow; i < kWindow; ++i) {
        wrong += above(high + i) != (i < 0);
      }
      EXPECT_EQ(wrong, 0) << "the answer changes more than once near " << FromOrder(high);
      // Next to the band the comparisons decide, as the arc cosine does.
      for (std::int64_t i = 0; i <= kWindow; ++i) {
        for (const double c : {FromOrder(OrderOf(lower) - i), FromOrder(OrderOf(upper) + i)}) {
          wrong += AngleSlotBySearch(cosines, c, pi) != AngleSlotByArcCosine(kAngleBinCount, c, pi);
        }
      }
      EXPECT_EQ(wrong, 0) << "bins differ next to the band";
    }
  }
}

// The cells give the bin of the search for every cosine: around every cell
// boundary, where c + 1 may round into the neighbouring cell, and inside every
// cell. Most cells lie between two bands.
TEST(AngleSlotByCosine, CellsGiveTheBinOfTheSearch) {
  const AngleBinCosines cosines = MakeAngleBinCosines(kAngleBinCount);
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> inside(0.0, 1.0);
  int wrong = 0;
  int sure = 0;
  for (int i = 0; i <= kAngleCells; ++i) {
    sure += cosines.cellSlot[i] >= 0;
    const double boundary = i * (2.0 / kAngleCells) - 1.0;
    std::vector<double> values;
    for (std::int64_t j = -64; j <= 64; ++j) {
      values.push_back(FromOrder(OrderOf(boundary) + j));
    }
    for (int j = 0; j < 64; ++j) {
      values.push_back(boundary + inside(random) * (2.0 / kAngleCells));
    }
    for (const double c : values) {
      for (const double pi : {kPi, kPi14Decimals}) {
        wrong += AngleSlotByCosine(cosines, c, pi) != AngleSlotBySearch(cosines, c, pi);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(sure, kAngleCells - 2 * kAngleBinCount);
}

// Everywhere else too, and for fewer bins: random cosines, cosines near the
// edges and the ends of the range.
TEST(AngleSlotByCosine, GivesTheBinOfTheArcCosine) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> anywhere(-1.0000001, 1.0000001);
  std::uniform_real_distribution<double> near(-1e-11, 1e-11);
  for (const int binCount : {kAngleBinCount, 7, 1}) {
    const AngleBinCosines cosines = MakeAngleBinCosines(binCount);
    std::vector<double> values = {-1.0, 1.0, 0.0,         -0.0, 0.5, std::nextafter(1.0, 2.0),
                                  -1.5, 2.0, std::nan("")};
    for (int i = 0; i < 200000; ++i) {
      values.push_back(anywhere(random));
    }
    for (int k = 0; k <= kAngleBinCount; ++k) {
      const double edgeCosine = std::cos(angleBinEdges[k] * kPi / 180.0);
      for (int i = 0; i < 2000; ++i) {
        values.push_back(edgeCosine + near(random));
      }
    }
    for (const double pi : {kPi, kPi14Decimals}) {
      int wrong = 0;
      for (const double c : values) {
        wrong += AngleSlotByCosine(cosines, c, pi) != AngleSlotByArcCosine(binCount, c, pi);
      }
      EXPECT_EQ(wrong, 0) << binCount << " bins, pi " << pi;
    }
  }
}

class EscapeTalliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    problem.sourceEnergy = 1.02;
    problem.energyBinCount = 50;  // edges 0.02, 0.04, ..., 1.02 MeV
    DeriveProblemQuantities(problem);
  }

  // Angle bin (1-based) of the one count of the given array at distance K.
  static int OnlyAngleBin(const std::int32_t (&counts)[kAngleBinCount]) {
    int bin = 0;
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      if (counts[ia] != 0) {
        EXPECT_EQ(bin, 0) << "more than one bin holds counts";
        EXPECT_EQ(counts[ia], 1);
        bin = ia + 1;
      }
    }
    return bin;
  }

  ProblemDescription problem;
  std::unique_ptr<EscapeTallies> tallies = std::make_unique<EscapeTallies>();
};

TEST_F(EscapeTalliesTest, AngleBinsOfTheThreeKinds) {
  struct Case {
    double cosAngle;
    int scatteredBin;
    int otherBin;  // annihilation and uncollided, converted with 3.14159265358979
  };
  const Case cases[] = {
      {1.0, 1, 1},        // 0 degrees: index 0 counted in bin 1
      {0.0, 15, 16},      // exactly 90 degrees for the full pi, a hair above for the other
      {0.5, 13, 13},      // 60 degrees and a hair above the edge either way: 60..70
      {-1.0, 20, 20},     // 180 degrees (index 21 for the decimal pi) counted in bin 20
      {1.0000001, 1, 1},  // rounding just outside the cosine range
      {-1.0000001, 20, 20},
  };
  for (const Case& c : cases) {
    ClearEscapeTallies(*tallies, 50, kAngleBinCount);
    ScoreScatteredPhoton(*tallies, problem, 50, kAngleBinCount, 3, c.cosAngle, 0.5);
    ScoreAnnihilationPhoton(*tallies, kAngleBinCount, 3, c.cosAngle);
    ScoreUncollidedPhoton(*tallies, kAngleBinCount, 3, c.cosAngle);
    EXPECT_EQ(OnlyAngleBin(tallies->scatteredCounts[2][23]), c.scatteredBin) << c.cosAngle;
    EXPECT_EQ(OnlyAngleBin(tallies->annihilationCounts[2]), c.otherBin) << c.cosAngle;
    EXPECT_EQ(OnlyAngleBin(tallies->uncollidedCounts[2]), c.otherBin) << c.cosAngle;
  }
}

TEST_F(EscapeTalliesTest, AnAngleOnTheFifteenDegreeEdgeFallsInTheLowerBin) {
  // For each conversion, the smallest cosine whose angle is still at most 15
  // degrees, and the next cosine below it, whose angle is above 15 degrees.
  for (const double pi : {std::acos(-1.0), 3.14159265358979}) {
    const auto degrees = [pi](double c) { return std::acos(c) * 180.0 / pi; };
    double atEdge = std::cos(15.0 * pi / 180.0);
    while (degrees(atEdge) > 15.0) {
      atEdge = std::nextafter(atEdge, 1.0);
    }
    while (degrees(std::nextafter(atEdge, 0.0)) <= 15.0) {
      atEdge = std::nextafter(atEdge, 0.0);
    }
    const double aboveEdge = std::nextafter(atEdge, 0.0);
    for (const auto& [cosAngle, bin] : {std::pair{atEdge, 7}, std::pair{aboveEdge, 8}}) {
      ClearEscapeTallies(*tallies, 50, kAngleBinCount);
      if (pi == 3.14159265358979) {
        ScoreAnnihilationPhoton(*tallies, kAngleBinCount, 1, cosAngle);
        ScoreUncollidedPhoton(*tallies, kAngleBinCount, 1, cosAngle);
        EXPECT_EQ(OnlyAngleBin(tallies->annihilationCounts[0]), bin);
        EXPECT_EQ(OnlyAngleBin(tallies->uncollidedCounts[0]), bin);
      } else {
        ScoreScatteredPhoton(*tallies, problem, 50, kAngleBinCount, 1, cosAngle, 0.5);
        EXPECT_EQ(OnlyAngleBin(tallies->scatteredCounts[0][23]), bin);
      }
    }
  }
}

TEST_F(EscapeTalliesTest, EnergyBinsOfScatteredPhotons) {
  struct Case {
    int binCount;
    double energy;
    int bin;
  };
  const Case cases[] = {
      {50, 1.02, 50},  // the source energy: last bin, not beyond it
      {50, 0.02, 1},   // the cut-off energy (index 0) counted in bin 1
      {50, 0.04, 1},   // an inner edge: lower bin
      {50, 0.0400001, 2}, {50, 0.5, 24}, {50, 1.03, 50},  // beyond the last edge: nearest bin
  };
  for (const Case& c : cases) {
    ClearEscapeTallies(*tallies, 50, kAngleBinCount);
    ScoreScatteredPhoton(*tallies, problem, c.binCount, kAngleBinCount, 1, 0.0, c.energy);
    int found = 0;
    for (int ie = 0; ie < kMaxEnergyBins; ++ie) {
      if (tallies->scatteredCounts[0][ie][14] != 0) {
        found = ie + 1;
      }
    }
    EXPECT_EQ(found, c.bin) << "energy " << c.energy;
  }

  // One bin from 0.02 to the source energy: everything lands in it.
  problem.energyBinCount = 1;
  DeriveProblemQuantities(problem);
  ClearEscapeTallies(*tallies, 50, kAngleBinCount);
  for (const double energy : {0.02, 0.021, 0.5, 1.02}) {
    ScoreScatteredPhoton(*tallies, problem, 1, kAngleBinCount, 1, 0.0, energy);
  }
  EXPECT_EQ(tallies->scatteredCounts[0][0][14], 4);
}

TEST_F(EscapeTalliesTest, EachDistanceHasItsOwnSlice) {
  ClearEscapeTallies(*tallies, 50, kAngleBinCount);
  ScoreUncollidedPhoton(*tallies, kAngleBinCount, 1, 0.0);
  ScoreUncollidedPhoton(*tallies, kAngleBinCount, 20, -0.45);
  ScoreAnnihilationPhoton(*tallies, kAngleBinCount, 20, 0.999);
  EXPECT_EQ(OnlyAngleBin(tallies->uncollidedCounts[0]), 16);
  EXPECT_EQ(OnlyAngleBin(tallies->uncollidedCounts[19]), 17);
  EXPECT_EQ(OnlyAngleBin(tallies->annihilationCounts[19]), 3);
  for (int k = 1; k < 19; ++k) {
    EXPECT_EQ(OnlyAngleBin(tallies->uncollidedCounts[k]), 0);
  }
}

TEST_F(EscapeTalliesTest, ClearTouchesOnlyTheBinsInUse) {
  for (auto& slice : tallies->scatteredCounts) {
    for (auto& row : slice) {
      for (auto& count : row) {
        count = 7;
      }
    }
  }
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      tallies->annihilationCounts[k][ia] = 7;
      tallies->uncollidedCounts[k][ia] = 7;
    }
  }
  ClearEscapeTallies(*tallies, 10, kAngleBinCount);
  for (int k = 0; k < kMaxDistances; ++k) {
    for (int ia = 0; ia < kAngleBinCount; ++ia) {
      EXPECT_EQ(tallies->annihilationCounts[k][ia], 0);
      EXPECT_EQ(tallies->uncollidedCounts[k][ia], 0);
      for (int ie = 0; ie < kMaxEnergyBins; ++ie) {
        ASSERT_EQ(tallies->scatteredCounts[k][ie][ia], ie < 10 ? 0 : 7) << k << " " << ie;
      }
    }
  }
}

}  // namespace
}  // namespace doril
