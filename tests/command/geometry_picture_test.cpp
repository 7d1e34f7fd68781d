#include "command/geometry_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doril {
namespace {

// The x of each distance label on the detectors' axis, in order.
std::vector<double> DistanceLabelXs(const std::vector<std::string>& svg) {
  std::vector<double> xs;
  bool inDetectors = false;
  for (const std::string& line : svg) {
    if (line.find("-detectors\"") != std::string::npos) {
      inDetectors = true;
    }
    const std::size_t at = line.find("<text x=\"");
    if (inDetectors && at != std::string::npos && line.find(">m</text>") == std::string::npos &&
        line.find(">0</text>") == std::string::npos) {
      xs.push_back(std::stod(line.substr(at + 9)));
    }
  }
  return xs;
}

// However many detectors, the labels of their distances never overlap: the
// farthest is always labelled, and the others as room allows.
TEST(GeometryPicture, DistanceLabelsDoNotOverlap) {
  std::vector<double> many;
  for (int k = 1; k <= 200; ++k) {
    many.push_back(5.0 * k);
  }
  ProblemDescription problem;
  problem.collimationHalfAngle = 75.0;
  for (const std::vector<double>& distances :
       {many, std::vector<double>{5, 10, 300, 1000}, std::vector<double>{100, 200, 300}}) {
    SCOPED_TRACE(distances.size());
    const std::vector<double> xs = DistanceLabelXs(GeometryPictureSvg(problem, "g", "", distances));
    ASSERT_FALSE(xs.empty());
    EXPECT_LE(xs.size(), 20u);
    for (std::size_t i = 1; i < xs.size(); ++i) {
      EXPECT_GE(xs[i - 1] - xs[i], 40.0);
    }
  }
  EXPECT_EQ(DistanceLabelXs(GeometryPictureSvg(problem, "g", "", {100, 200, 300})).size(), 3u);
}

}  // namespace
}  // namespace doril
