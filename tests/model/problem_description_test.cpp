// Derived quantities of a problem: bin edges, detector distances, entry
// material, thicknesses in centimetres and the polygon half-angle.
#include "model/problem_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/materials.h"

namespace doril {
namespace {

// Fills in only the entered fields; the derived ones stay unset until DeriveProblemQuantities
// runs, so each test first changes what it needs and then derives. Unchanged, it gives five
// detector distances 100 m apart: four intermediate ones and the final 500 m.
ProblemDescription SiloProblem() {
  ProblemDescription problem;
  problem.historyCount = 1000;
  problem.sourceEnergy = 1.25;
  problem.energyBinCount = 10;
  problem.shieldMaterial = {Material::Concrete, Material::None};
  problem.shieldThicknessEntered = {30.0, 0.0};
  problem.airDensity = 0.00122;
  problem.shieldElevationM = 2.0;
  problem.detectorDistanceM = 500.0;
  problem.intermediateDistanceCount = 4;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  return problem;
}

// Edges are compared bit for bit, so the order of operations counts: each inner edge has to be
// 0.02 + j * width in one step, not a running sum.
TEST(DeriveProblemQuantities, EnergyBinEdges) {
  struct Case {
    double sourceEnergy;
    int binCount;
  };
  // 2.0 MeV in 21 bins: 0.02 + 21 w is not 2.0, and adding w twice is not 2 w.
  for (const Case c : {Case{1.25, 1}, Case{1.02, 50}, Case{2.0, 21}, Case{100.0, 7}}) {
    SCOPED_TRACE(testing::Message() << c.sourceEnergy << " MeV, " << c.binCount << " bins");
    ProblemDescription problem = SiloProblem();
    problem.sourceEnergy = c.sourceEnergy;
    problem.energyBinCount = c.binCount;
    DeriveProblemQuantities(problem);
    const double width = (c.sourceEnergy - 0.02) / c.binCount;
    EXPECT_EQ(problem.energyBinEdges[0], 0.02);
    // Inner edges only; with a single bin the loop does not run and just the two ends are checked.
    for (int j = 1; j < c.binCount; ++j) {
      EXPECT_EQ(problem.energyBinEdges[j], 0.02 + j * width) << "edge " << j;
    }
    // The top edge has to equal the source energy itself, which an edge computed as 0.02 + n *
    // width would miss in the 21-bin case.
    EXPECT_EQ(problem.energyBinEdges[c.binCount], c.sourceEnergy);
  }
  ProblemDescription problem = SiloProblem();
  problem.sourceEnergy = 1.02;
  problem.energyBinCount = 50;
  DeriveProblemQuantities(problem);
  // Here the width is (1.02 - 0.02) / 50 = 0.02, so edge 1 is 0.04 and edge 49 is 0.02 + 0.98 =
  // 1.0. The decimal literals may differ in the last bits, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(problem.energyBinEdges[1], 0.04);
  EXPECT_DOUBLE_EQ(problem.energyBinEdges[49], 1.0);
}

// The step is the detector distance divided by the intermediate count plus one: 1000 / 20 = 50 m,
// whose multiples are exact in a double.
TEST(DeriveProblemQuantities, DetectorDistancesByRepeatedAddition) {
  ProblemDescription problem = SiloProblem();
  problem.intermediateDistanceCount = 19;
  problem.detectorDistanceM = 1000.0;
  DeriveProblemQuantities(problem);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(problem.detectorDistancesM[k], 50.0 * (k + 1));
  }

  // Without intermediate distances the step is the whole distance, and the detector's own is the
  // only one.
  problem.intermediateDistanceCount = 0;
  problem.detectorDistanceM = 321.5;
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.detectorDistancesM[0], 321.5);

  // Ten steps of 0.1 added up fall one unit short of 1.
  problem.intermediateDistanceCount = 9;
  problem.detectorDistanceM = 1.0;
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.detectorDistancesM[0], 0.1);
  // Unlike the top energy edge, the last distance is not reset to the entered value; it keeps the
  // rounding of the sum.
  EXPECT_EQ(problem.detectorDistancesM[9], 0.9999999999999999);
}

// The entry material is that of the lowest slab with a nonzero thickness, whatever its sign; with
// no slab at all it is Concrete.
TEST(DeriveProblemQuantities, EntryMaterialAndElevation) {
  using enum Material;
  struct Case {
    Material lower;
    double lowerThickness;  // as entered: negative in mean free paths
    Material upper, entry;
  };
  // A lower slab of 0 cm under another slab is no slab.
  for (const Case c :
       {Case{None, 0.0, Lead, Lead}, Case{Iron, 5.0, Lead, Iron}, Case{None, 0.0, None, Concrete},
        Case{Aluminum, 5.0, None, Aluminum}, Case{Concrete, 0.0, Lead, Lead},
        Case{Concrete, -0.0, Lead, Lead}, Case{Concrete, 0.001, Lead, Concrete},
        Case{Concrete, -0.001, Lead, Concrete}, Case{Concrete, 0.0, None, Concrete}}) {
    ProblemDescription problem = SiloProblem();
    problem.shieldMaterial = {c.lower, c.upper};
    // An upper slab, where there is one, is 5 cm thick, so only the lower thickness decides
    // between the two.
    problem.shieldThicknessEntered = {c.lowerThickness, c.upper == None ? 0.0 : 5.0};
    DeriveProblemQuantities(problem);
    EXPECT_EQ(problem.entryMaterial, c.entry)
        << MaterialCode(c.lower) << " " << c.lowerThickness << " " << MaterialCode(c.upper);
  }
  ProblemDescription problem = SiloProblem();
  problem.shieldElevationM = 2.37;
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.shieldElevationCm, 2.37 * 100.0);
}

TEST(DeriveProblemQuantities, ThicknessInCentimetres) {
  ProblemDescription problem = SiloProblem();
  // At 1 MeV log10 of the energy is 0, the argument given to TotalCoefficient below.
  problem.sourceEnergy = 1.0;
  problem.shieldMaterial = {Material::Lead, Material::Concrete};
  // A negative entry counts mean free paths at the source energy: -2 means two of them, about 2.5
  // cm of lead.
  problem.shieldThicknessEntered = {-2.0, 0.0};
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.shieldThicknessCm[0], MeanFreePathsToCm(2.0, Material::Lead, 1.0));
  EXPECT_DOUBLE_EQ(problem.shieldThicknessCm[0],
                   2.0 / (11.36 * TotalCoefficient(0.0, Material::Lead)));
  EXPECT_EQ(problem.shieldThicknessCm[1], 0.0);
  EXPECT_EQ(problem.shieldMaterial[1], Material::Concrete);  // a slab of 0 cm keeps its material

  // Positive entries are centimetres already and pass through unchanged. Deriving again on the
  // same problem replaces the earlier results.
  problem.shieldThicknessEntered = {12.5, 7.0};
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.shieldThicknessCm[0], 12.5);
  EXPECT_EQ(problem.shieldThicknessCm[1], 7.0);
}

// The half-angle is acos(h / sqrt(h^2 + r^2)) in degrees, with h the shield elevation and r the
// largest distance of a vertex from the axis. For the square, h^2 = 100 and r^2 = 200, which gives
// about 54.7 degrees.
TEST(DeriveProblemQuantities, PolygonHalfAngleUsesTheFarthestVertex) {
  ProblemDescription problem = SiloProblem();
  problem.collimationType = CollimationKind::Polygon;
  problem.shieldElevationM = 10.0;
  const double square[4][2] = {{10, 10}, {-10, 10}, {-10, -10}, {10, -10}};
  problem.polygonVertexCount = 4;
  for (int i = 0; i < 4; ++i) {
    problem.polygonXM[i] = square[i][0];
    problem.polygonYM[i] = square[i][1];
  }
  problem.polygonXM[4] = problem.polygonXM[0];
  problem.polygonYM[4] = problem.polygonYM[0];
  DeriveProblemQuantities(problem);
  // The divisor is pi rounded to single precision, so the result differs from a double-precision
  // conversion in the later digits.
  const double expected = std::acos(10.0 / std::sqrt(300.0)) * 180.0 / 3.1415927410125732;
  EXPECT_EQ(problem.collimationHalfAngle, expected);
  // Shows that the two values of pi give different doubles here, so the exact check above does
  // tell them apart.
  EXPECT_NE(problem.collimationHalfAngle,
            std::acos(10.0 / std::sqrt(300.0)) * 180.0 / std::numbers::pi);

  // The farthest vertex comes last; the closing copy of the first is not a vertex.
  problem.polygonVertexCount = 3;
  // The squared distances are 1, 4 and 25, so stopping one vertex early would give the wrong
  // angle; the right one is about 26.6 degrees.
  problem.polygonXM[0] = 1.0, problem.polygonYM[0] = 0.0;
  problem.polygonXM[1] = 0.0, problem.polygonYM[1] = 2.0;
  problem.polygonXM[2] = -3.0, problem.polygonYM[2] = -4.0;
  problem.polygonXM[3] = 1.0, problem.polygonYM[3] = 0.0;
  // A leftover point past the closing copy; reading beyond the vertex count would make it the
  // farthest.
  problem.polygonXM[4] = 100.0, problem.polygonYM[4] = 100.0;
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.collimationHalfAngle,
            std::acos(10.0 / std::sqrt(100.0 + 25.0)) * 180.0 / 3.1415927410125732);

  // A silo keeps its entered half-angle.
  problem.collimationType = CollimationKind::Silo;
  // The same field is an input for a silo and a result for a polygon. The polygon coordinates are
  // still set here and must not overwrite it, even for an angle above 90 degrees.
  problem.collimationHalfAngle = 120.0;
  DeriveProblemQuantities(problem);
  EXPECT_EQ(problem.collimationHalfAngle, 120.0);
}

}  // namespace
}  // namespace doril
