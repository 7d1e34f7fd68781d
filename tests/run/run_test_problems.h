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

// Silo problems at the scale users run, 20 detector distances up to 1 km and
// 50 energy bins, by their shield: none at 1.25 MeV; 60 cm of concrete at
// 1.25 MeV; 10 cm of iron under 3 cm of lead at 20 MeV (pair production, and
// both response sets); 2 mean free paths of aluminum under 20 cm of iron at
// 30 MeV with the detectors below the top of the shield.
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
inline ProblemDescription AluminumIron30MeV(int historyCount) {
  ProblemDescription problem =
      WideSilo(historyCount, 30.0, Material::Aluminum, -2.0, Material::Iron, 20.0);
  problem.detectorHeightM = 1.5;  // below the top of the shield
  problem.collimationHalfAngle = 60.0;
  DeriveProblemQuantities(problem);
  return problem;
}

}  // namespace doril::testing
