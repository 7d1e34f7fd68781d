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

}  // namespace doril::testing
