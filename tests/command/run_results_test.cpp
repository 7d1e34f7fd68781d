// The plot writer at the edges of the doubles: it ends, and writes no
// infinity or NaN, whatever the values and positions it is given.
#include "command/run_results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace doril {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CurvePlot, EndsAndWritesOnlyFiniteCoordinatesAtTheEdgesOfTheDoubles) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    bool fromZero;
    std::vector<PlotPoint> points;
  };
  for (const Case& c : {
           Case{"far detectors", true, {{1.7e308 / 6, 1e-30, 1e-31}, {1.7e308, 1e-40, 0.0}}},
           Case{"the largest x", true, {{kMax, 1.0, 0.1}}},
           Case{"x from minus to plus the largest", false, {{-kMax, 1.0, 0.1}, {kMax, 2.0, 0.1}}},
           Case{"one huge x", false, {{-1e308, 1.0, 0.1}}},
           Case{"an infinite dose and error", true, {{100, kInf, kInf}, {200, 1e-20, 1e-21}}},
           Case{"a dose whose error overflows", true, {{100, kMax, kMax}}},
           Case{"no dose", true, {{100, 0.0, 0.0}}},
       }) {
    SCOPED_TRACE(c.name);
    PlotAxis axis;
    axis.name = "distance";
    axis.label = "Distance (m)";
    axis.fromZero = c.fromZero;
    const std::vector<std::string> svg =
        CurvePlotLines({PlotCurve{"p.inp", c.points}}, axis, "", RunSetup{});
    std::string text;
    for (const std::string& line : svg) {
      text += line + "\n";
    }
    for (const char* bad : {"\"inf", "\"-inf", "\"nan", "\"-nan", ",inf", ",nan", " inf", " nan"}) {
      EXPECT_THAT(text, Not(HasSubstr(bad)));
    }
    EXPECT_LT(svg.size(), 200u);
  }
}

// No point sits on the frame (x 90 to 780), whether the axis starts at 0 or
// at a study's first value, which is a tick of its own.
TEST(CurvePlot, PointsStandInsideTheFrame) {
  for (const bool fromZero : {true, false}) {
    SCOPED_TRACE(fromZero);
    PlotAxis axis;
    axis.name = "value";
    axis.label = "Value";
    axis.fromZero = fromZero;
    std::string text;
    for (const std::string& line :
         CurvePlotLines({PlotCurve{"p", {{0.0, 1.0, 0.1}, {20.0, 0.5, 0.1}, {40.0, 0.1, 0.01}}}},
                        axis, "", RunSetup{})) {
      text += line + "\n";
    }
    int points = 0;
    for (std::size_t at = text.find("<circle cx=\""); at != std::string::npos;
         at = text.find("<circle cx=\"", at + 1)) {
      const double cx = std::stod(text.substr(at + 12));
      EXPECT_GT(cx, 95.0);
      EXPECT_LT(cx, 775.0);
      ++points;
    }
    EXPECT_EQ(points, 3);
  }
}

}  // namespace
}  // namespace doril
