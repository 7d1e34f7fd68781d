// A silo of 30 degrees under up to two slabs (thicknesses in cm), which the
// transport tests share; where the lower face and the detectors lie is each
// test's own.
#pragma once

#include "model/problem_description.h"

namespace doril::testing {

struct SlabLayout {
  double shieldElevationM;
  double detectorHeightM;
  double detectorDistanceM;
  int intermediateDistanceCount;
};

inline ProblemDescription SlabProblem(const SlabLayout& layout, Material m1, double t1, Material m2,
                                      double t2, double energy) {
  ProblemDescription problem;
  problem.sourceEnergy = energy;
  problem.energyBinCount = 10;
  problem.shieldMaterial = {m1, m2};
  problem.shieldThicknessEntered = {t1, t2};
  problem.shieldElevationM = layout.shieldElevationM;
  problem.detectorHeightM = layout.detectorHeightM;
  problem.detectorDistanceM = layout.detectorDistanceM;
  problem.intermediateDistanceCount = layout.intermediateDistanceCount;
  problem.collimationType = CollimationKind::Silo;
  problem.collimationHalfAngle = 30.0;
  DeriveProblemQuantities(problem);
  return problem;
}

}  // namespace doril::testing
