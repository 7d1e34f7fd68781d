// Polygon vertex file reading, from memory: any bytes either give a closed ring of 3 to 100
// vertices without a vertex repeated next to itself, or stop with FatalError.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "model/problem_description.h"
#include "model/problem_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  doril::ProblemDescription problem;
  problem.polygonFileName = "vertices.txt";
  problem.shieldElevationM = 2.0;
  problem.collimationType = doril::CollimationKind::Polygon;
  try {
    doril::ReadPolygonVertexText(problem, "vertices.txt",
                                 std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const doril::FatalError&) {
    return 0;
  }
  const int count = problem.polygonVertexCount;
  if (count < 3 || count > doril::kMaxPolygonVertices) {
    std::abort();
  }
  for (int i = 0; i < count; ++i) {
    if (problem.polygonXM[i] == problem.polygonXM[i + 1] &&
        problem.polygonYM[i] == problem.polygonYM[i + 1]) {
      std::abort();
    }
  }
  if (problem.polygonXM[count] != problem.polygonXM[0] ||
      problem.polygonYM[count] != problem.polygonYM[0]) {
    std::abort();
  }
  return 0;
}
