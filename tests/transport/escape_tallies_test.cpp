#include "transport/escape_tallies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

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
