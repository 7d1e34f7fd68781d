// Problem data file reading: any bytes either give a problem whose counts fit
// the record, or stop with FatalError. The input is the problem data file up
// to its first NUL byte and, after it, the vertex file "poly.txt". A problem
// read is saved again and must read back, unless saving it is refused.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "console/console.h"
#include "model/problem_description.h"
#include "model/problem_files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  doril::fuzzing::PrivateDirectory();
  std::string_view problemText;
  std::string_view vertexText;
  doril::fuzzing::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size),
                             problemText, vertexText);
  doril::fuzzing::WriteFile("problem.inp", doril::fuzzing::WithoutSlashes(problemText));
  doril::fuzzing::WriteFile("poly.txt", vertexText);

  doril::ProblemDescription problem;
  try {
    doril::ReadProblemFile(problem, "problem.inp");
  } catch (const doril::FatalError&) {
    return 0;
  }
  // What was accepted fits the record's capacities.
  if (problem.energyBinCount < 1 || problem.energyBinCount > doril::kMaxEnergyBins ||
      problem.intermediateDistanceCount < 0 ||
      problem.intermediateDistanceCount > doril::kMaxIntermediateDistances ||
      !doril::MaterialFromCode(doril::MaterialCode(problem.shieldMaterial[0])) ||
      !doril::MaterialFromCode(doril::MaterialCode(problem.shieldMaterial[1])) ||
      !(problem.sourceEnergy >= doril::kMinBinEnergy &&
        problem.sourceEnergy <= doril::kMaxSourceEnergy)) {
    std::abort();
  }
  if (problem.collimationType == doril::CollimationKind::Polygon &&
      (problem.polygonVertexCount < 1 || problem.polygonVertexCount > doril::kMaxPolygonVertices)) {
    std::abort();
  }
  // A problem that can be saved reads back; one that cannot is refused
  // before a file is written.
  const bool savable = doril::ProblemFileRefusal(problem).empty();
  try {
    doril::WriteProblemFile(problem, "saved.inp");
  } catch (const doril::FatalError&) {
    if (savable || std::filesystem::exists("saved.inp")) {
      std::abort();
    }
    return 0;
  }
  doril::ProblemDescription again;
  try {
    doril::ReadProblemFile(again, "saved.inp");
  } catch (const doril::FatalError&) {
    std::abort();
  }
  std::filesystem::remove("saved.inp");
  return 0;
}
