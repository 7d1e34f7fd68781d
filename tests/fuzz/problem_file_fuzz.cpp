// Problem data file reading: any bytes either give a problem whose counts fit
// the record, or stop with FatalError. The input is the problem data file up
// to its first NUL byte and, after it, the vertex file it names, both read
// from memory. A problem read is saved again (to a file: the writer is part of
// the check) and must read back, unless saving it is refused. The save runs
// only for the inputs that read, so the file system costs little.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
  doril::ProblemDescription problem;
  try {
    doril::ReadProblemText(problem, "problem.inp", problemText, vertexText);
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
  std::ifstream saved("saved.inp", std::ios::binary);
  const std::string savedText((std::istreambuf_iterator<char>(saved)),
                              std::istreambuf_iterator<char>());
  doril::ProblemDescription again;
  try {
    doril::ReadProblemText(again, "saved.inp", savedText, vertexText);
  } catch (const doril::FatalError&) {
    std::abort();
  }
  std::filesystem::remove("saved.inp");
  return 0;
}
