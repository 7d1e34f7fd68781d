// Quantities derived from the entered fields of a problem.
#include "model/problem_description.h"

#include <algorithm>
#include <cmath>

#include "model/constants.h"
#include "model/materials.h"

namespace doril {

namespace {

// Equal-width bins from kMinBinEnergy up to the source energy; the top edge is
// the source energy itself, the inner edges 0.02 + j * w each by one multiplication.
void DeriveEnergyBinEdges(ProblemDescription& problem) {
  const int binCount = problem.energyBinCount;
  const double width = (problem.sourceEnergy - kMinBinEnergy) / binCount;
  problem.energyBinEdges[0] = kMinBinEnergy;
  const int innerEdges = std::min(binCount, kMaxEnergyBins + 1);
  for (int j = 1; j < innerEdges; ++j) {
    problem.energyBinEdges[j] = kMinBinEnergy + static_cast<double>(j) * width;
  }
  if (binCount >= 1 && binCount <= kMaxEnergyBins) {
    problem.energyBinEdges[binCount] = problem.sourceEnergy;
  }
}

// Equally spaced detectors, the first one step from the source axis, each
// further one by adding the step, so the last equals detectorDistanceM up to
// the rounding of the additions.
void DeriveDetectorDistances(ProblemDescription& problem) {
  const int intermediate = problem.intermediateDistanceCount;
  const double stepM = problem.detectorDistanceM / static_cast<double>(intermediate + 1);
  problem.detectorDistancesM[0] = 1.0 * stepM;
  const int last = std::min(intermediate, kMaxDistances - 1);
  for (int k = 1; k <= last; ++k) {
    problem.detectorDistancesM[k] = problem.detectorDistancesM[k - 1] + stepM;
  }
}

// The material of the first slab a source photon meets. A lower slab of 0 cm
// under an upper slab is no slab: the history starts in the upper material,
// as it does with no lower slab at all. (Starting it in the lower material
// would sample the first flight with that material's coefficient and fly it
// unscaled through the upper slab.)
Material EntryMaterial(const ProblemDescription& problem) {
  if (problem.shieldMaterial[0] != Material::None && problem.shieldMaterial[1] != Material::None &&
      problem.shieldThicknessCm[0] == 0.0) {
    return problem.shieldMaterial[1];
  }
  if (problem.shieldMaterial[0] != Material::None) {
    return problem.shieldMaterial[0];
  }
  if (problem.shieldMaterial[1] != Material::None) {
    return problem.shieldMaterial[1];
  }
  return Material::Concrete;  // no shield at all: histories start in concrete
}

double ThicknessCm(double entered, Material material, double sourceEnergy) {
  if (entered >= 0.0) {
    return entered;
  }
  if (material == Material::None) {
    return 0.0;  // an absent slab has no material to hold mean free paths
  }
  return MeanFreePathsToCm(-entered, material, sourceEnergy);
}

}  // namespace

double PolygonHalfAngle(const ProblemDescription& problem) {
  const int vertexCount = std::clamp(problem.polygonVertexCount, 1, kMaxPolygonVertices);
  double largestRadiusM = std::sqrt(problem.polygonXM[0] * problem.polygonXM[0] +
                                    problem.polygonYM[0] * problem.polygonYM[0]);
  for (int i = 1; i < vertexCount; ++i) {
    const double r = std::sqrt(problem.polygonXM[i] * problem.polygonXM[i] +
                               problem.polygonYM[i] * problem.polygonYM[i]);
    if (r > largestRadiusM) {
      largestRadiusM = r;
    }
  }
  const double h = problem.shieldElevationM;
  return std::acos(h / std::sqrt(h * h + largestRadiusM * largestRadiusM)) * 180.0 / kPiSingle;
}

double EscapePlaneHeightM(const ProblemDescription& problem) {
  return problem.detectorHeightM - problem.shieldElevationM -
         (problem.shieldThicknessCm[0] + problem.shieldThicknessCm[1]) / kCentimetresPerMetre;
}

void DeriveProblemQuantities(ProblemDescription& problem) {
  DeriveEnergyBinEdges(problem);
  DeriveDetectorDistances(problem);
  problem.shieldElevationCm = problem.shieldElevationM * kCentimetresPerMetre;
  for (int slab = 0; slab < 2; ++slab) {
    problem.shieldThicknessCm[slab] = ThicknessCm(
        problem.shieldThicknessEntered[slab], problem.shieldMaterial[slab], problem.sourceEnergy);
  }
  problem.entryMaterial = EntryMaterial(problem);
  switch (problem.collimationType) {
    case CollimationKind::Silo:
      break;  // the half-angle is entered
    case CollimationKind::Polygon:
      problem.collimationHalfAngle = PolygonHalfAngle(problem);
      break;
  }
}

}  // namespace doril
