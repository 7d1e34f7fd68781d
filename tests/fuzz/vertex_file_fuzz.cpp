// Polygon vertex file reading: any bytes either give a closed ring of 3 to 100
// vertices without a vertex repeated next to itself, or stop with FatalError.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "dialogue/problem_description.h"
#include "dialogue/problem_files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  doril::fuzzing::PrivateDirectory();
  doril::fuzzing::WriteFile("vertices.txt",
                            std::string_view(reinterpret_cast<const char*>(data), size));
  doril::ProblemDescription problem;
  problem.polygonFileName = "vertices.txt";
  problem.shieldElevation = 2.0;
  problem.collimationType = 2;
  try {
    doril::ReadPolygonVertexFile(problem);
  } catch (const doril::FatalError&) {
    return 0;
  }
  const int count = problem.polygonVertexCount;
  if (count < 3 || count > doril::kMaxPolygonVertices) {
    std::abort();
  }
  for (int i = 0; i < count; ++i) {
    if (problem.polygonX[i] == problem.polygonX[i + 1] &&
        problem.polygonY[i] == problem.polygonY[i + 1]) {
      std::abort();
    }
  }
  if (problem.polygonX[count] != problem.polygonX[0] ||
      problem.polygonY[count] != problem.polygonY[0]) {
    std::abort();
  }
  return 0;
}
