// A small problem that the run tests and the run screen tests share.
#pragma once

#include "model/problem_description.h"

namespace doril::testing {

// A silo without shield: every history scores one uncollided photon per distance.
inline ProblemDescription OpenSilo(int historyCount) {
  ProblemDescription problem;
  problem.historyCount = historyCount;
  problem.sourceEnergy = 1.25;
  problem.energyBinCount = 10;
  problem.shieldMaterial = {Material::None, Material::None};
  problem.airDensity = 0.0012;
  problem.shieldElevationM = 1.0;
  problem.detectorHeightM = 51.0;
  problem.detectorDistanceM = 300.0;
  problem.intermediateDistanceCount = 1;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  DeriveProblemQuantities(problem);
  return problem;
}

// Problems at the scale users run, a silo of 30 degrees 2 m up, 20 detector
// distances 1 m up out to 1 km and 50 energy bins, by their shield: none at
// 1.25 MeV; 60 cm of concrete at 1.25 MeV; 10 cm of iron under 3 cm of lead
// at 20 MeV (pair production, and both response sets); the same under 5 cm
// of lead at 6 MeV under a pentagon; 2 mean free paths of aluminum under 20 cm
// of iron at 30 MeV with the detectors below the top of the shield. The
// first four are the benchmark's.
inline ProblemDescription WideSilo(int historyCount, double energy, Material m1, double t1,
                                   Material m2, double t2) {
  ProblemDescription problem;
  problem.historyCount = historyCount;
  problem.sourceEnergy = energy;
  problem.energyBinCount = 50;
  problem.shieldMaterial = {m1, m2};
  problem.shieldThicknessEntered = {t1, t2};
  problem.airDensity = 0.0012;
  problem.shieldElevationM = 2.0;
  problem.detectorHeightM = 1.0;
  problem.detectorDistanceM = 1000.0;
  problem.intermediateDistanceCount = 19;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  DeriveProblemQuantities(problem);
  return problem;
}
inline ProblemDescription NoShieldWide(int historyCount) {
  return WideSilo(historyCount, 1.25, Material::None, 0.0, Material::None, 0.0);
}
inline ProblemDescription Concrete60Cm(int historyCount) {
  return WideSilo(historyCount, 1.25, Material::Concrete, 60.0, Material::None, 0.0);
}
inline ProblemDescription IronLead20MeV(int historyCount) {
  return WideSilo(historyCount, 20.0, Material::Iron, 10.0, Material::Lead, 3.0);
}
// Iron 10 cm under lead 5 cm at 6 MeV under a pentagon.
inline ProblemDescription IronLeadPentagon(int historyCount) {
  ProblemDescription problem =
      WideSilo(historyCount, 6.0, Material::Iron, 10.0, Material::Lead, 5.0);
  problem.collimationType = CollimationKind::Polygon;
  problem.polygonFileName = "pentagon.vtx";
  const double vertices[][2] = {{-3.0, -3.0}, {4.0, -3.5}, {5.0, 1.0}, {0.5, 4.0}, {-4.0, 2.0}};
  problem.polygonVertexCount = 5;
  for (int i = 0; i <= 5; ++i) {
    problem.polygonXM[i] = vertices[i % 5][0];
    problem.polygonYM[i] = vertices[i % 5][1];
  }
  DeriveProblemQuantities(problem);
  return problem;
}
// An open silo under a "polygon" of two vertices, which no direction passes.
inline ProblemDescription PolygonWithoutArea(int historyCount) {
  ProblemDescription problem = OpenSilo(historyCount);
  problem.collimationType = CollimationKind::Polygon;
  problem.polygonFileName = "line.vtx";
  problem.polygonVertexCount = 2;
  problem.polygonXM = {-1.0, 1.0, -1.0};
  problem.polygonYM = {0.0, 0.0, 0.0};
  DeriveProblemQuantities(problem);
  return problem;
}
inline ProblemDescription AluminumIron30MeV(int historyCount) {
  ProblemDescription problem =
      WideSilo(historyCount, 30.0, Material::Aluminum, -2.0, Material::Iron, 20.0);
  problem.detectorHeightM = 1.5;  // below the top of the shield
  problem.collimationHalfAngle = 60.0;
  DeriveProblemQuantities(problem);
  return problem;
}

}  // namespace doril::testing
