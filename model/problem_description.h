// The one record that describes a skyshine problem, and its derived quantities.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/materials.h"

namespace doril {

inline constexpr int kMaxEnergyBins = 50;
inline constexpr int kMaxDistances = 20;
inline constexpr int kMaxIntermediateDistances = 19;
inline constexpr int kMaxPolygonVertices = 100;
inline constexpr int kBatchCount = 10;  // batches of a run; their spread gives the uncertainty
inline constexpr double kMinBinEnergy = 0.02;          // MeV; a history ends below it
inline constexpr double kMaxSourceEnergy = 100.0;      // MeV
inline constexpr double kFallbackSourceEnergy = 1.25;  // MeV

// How the source beam is collimated; the numbers are the codes of the problem
// data file and of keyboard entry.
enum class CollimationKind : std::int32_t {
  Silo = 1,     // a cone of collimationHalfAngle about the upward source axis
  Polygon = 2,  // a convex polygon in the plane of the lower face of the shield
};

// Code 1 is a silo and any other code a polygon, as problem data files have
// always been read.
constexpr CollimationKind CollimationFromCode(std::int32_t code) {
  return code == static_cast<std::int32_t>(CollimationKind::Silo) ? CollimationKind::Silo
                                                                  : CollimationKind::Polygon;
}
constexpr std::int32_t CollimationCode(CollimationKind kind) {
  return static_cast<std::int32_t>(kind);
}
// True for the code of a collimation kind (the keyboard accepts only these).
constexpr bool IsCollimationCode(std::int32_t code) {
  return code == CollimationCode(CollimationKind::Silo) ||
         code == CollimationCode(CollimationKind::Polygon);
}

// Arrays are 0-based: distance K is detectorDistancesM[K - 1], vertex i is
// polygonXM[i - 1], slab i is shieldMaterial[i - 1]; bin edge j is energyBinEdges[j].
struct ProblemDescription {
  // Entered fields.
  int historyCount = 0;
  double sourceEnergy = 0.0;  // MeV
  int energyBinCount = kMaxEnergyBins;
  std::array<Material, 2> shieldMaterial{};        // None for an absent slab
  std::array<double, 2> shieldThicknessEntered{};  // cm, or minus mean free paths
  double airDensity = 0.0;                         // g/cm3
  double shieldElevationM = 0.0;                   // m
  double detectorHeightM = 0.0;                    // m
  double detectorDistanceM = 0.0;                  // m
  int intermediateDistanceCount = 0;
  CollimationKind collimationType = CollimationKind::Silo;
  double collimationHalfAngle = 0.0;  // degrees (derived for a polygon)
  std::string polygonFileName;        // at most 32 characters, no trailing blanks
  int polygonVertexCount = 0;
  std::array<double, kMaxPolygonVertices + 1> polygonXM{};  // m; entry N repeats entry 0
  std::array<double, kMaxPolygonVertices + 1> polygonYM{};

  // Fixed run parameters.
  int angleBinCount = 20;
  int batchCount = kBatchCount;

  // Derived by DeriveProblemQuantities (and MeanFreePathsToCm for thicknesses).
  std::array<double, kMaxEnergyBins + 1> energyBinEdges{};  // MeV
  std::array<double, kMaxDistances> detectorDistancesM{};   // m
  double shieldElevationCm = 0.0;
  std::array<double, 2> shieldThicknessCm{};
  Material entryMaterial = Material::Concrete;
};

// Number of detector distances in use.
inline int DistanceCount(const ProblemDescription& problem) {
  return problem.intermediateDistanceCount + 1;
}

// Sets every derived field from the entered fields: the energy bin edges, the
// detector distances, shieldElevationCm, entryMaterial, the slab thicknesses in
// centimetres (a negative entered thickness is minus a number of mean free paths
// at the source energy) and, for a polygon, collimationHalfAngle from the closed
// vertex list. Checks nothing; indices stay within the arrays whatever the counts.
void DeriveProblemQuantities(ProblemDescription& problem);

// The half-angle in degrees of the cone about the source axis that just contains
// every polygon vertex, seen from the source at shieldElevationM below them.
double PolygonHalfAngle(const ProblemDescription& problem);

// Height of the detector plane above the top of the shield, metres; negative
// when the detectors lie below it. The tallied angles and the slant distances
// to the detectors are taken from the point where the source axis leaves the
// top of the shield.
double EscapePlaneHeightM(const ProblemDescription& problem);

}  // namespace doril
