#include "transport/source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace doril {
namespace {

// A polygon problem with the given vertices, closed by repeating the first.
ProblemDescription PolygonProblem(const std::vector<std::pair<double, double>>& vertices) {
  ProblemDescription problem;
  problem.collimationType = CollimationKind::Polygon;
  problem.polygonFileName = "square.dat";
  problem.sourceEnergy = 1.25;
  problem.polygonVertexCount = static_cast<int>(vertices.size());
  for (std::size_t i = 0; i <= vertices.size(); ++i) {
    problem.polygonXM[i] = vertices[i % vertices.size()].first;
    problem.polygonYM[i] = vertices[i % vertices.size()].second;
  }
  return problem;
}

const std::vector<std::pair<double, double>> kSquare = {{2, 2}, {-2, 2}, {-2, -2}, {2, -2}};

TEST(SampleSourceDirection, SiloDrawsTwoNumbersPerPhotonInsideTheCone) {
  ProblemDescription problem;
  problem.sourceEnergy = 6.0;
  for (const double cosHalfAngle : {0.0, 0.5, 0.999}) {
    RandomState random;
    std::int64_t count = 5;
    for (int i = 0; i < 2000; ++i) {
      RandomState replay = random;
      double zCm = 0.0, mu = 0.0, phi = 0.0, energy = 0.0;
      SampleSourceDirection(random, problem, zCm, mu, phi, energy, 3.5, count,
                            CollimationKind::Silo, cosHalfAngle);
      const double r1 = NextRandom(replay);
      const double r2 = NextRandom(replay);
      ASSERT_EQ(random.randomSeed, replay.randomSeed);
      ASSERT_EQ(mu, 1.0 - r1 * (1.0 - cosHalfAngle));
      ASSERT_EQ(phi, 6.2831853 * r2);
      ASSERT_GT(mu, cosHalfAngle);
      ASSERT_LT(mu, 1.0);
      ASSERT_EQ(zCm, 350.0);  // centimetres
      ASSERT_EQ(energy, 6.0);
    }
    EXPECT_EQ(count, 2005);
  }
}

TEST(PolygonContainsPoint, AcceptsOnlyPointsStrictlyInside) {
  std::vector<std::pair<double, double>> clockwise(kSquare.rbegin(), kSquare.rend());
  const std::vector<std::pair<double, double>> triangle = {{0, 0}, {4, 0}, {0, 4}};
  struct Case {
    std::vector<std::pair<double, double>> vertices;
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {kSquare, 1.8, 1.8, true},  // 0.9 a
      {kSquare, 0.0, 0.0, true},
      {kSquare, 2.2, 0.0, false},  // 1.1 a
      {kSquare, 2.0, 0.0, false},  // on the line of an edge
      {kSquare, 2.0, 2.0, false},  // a vertex
      {kSquare, 0.0, -2.5, false},
      {clockwise, 1.8, 1.8, true},  // the orientation does not matter
      {clockwise, 2.2, 0.0, false},
      {triangle, 1.0, 1.0, true},
      {triangle, 2.0, 2.0, false},  // on the hypotenuse
      {triangle, 2.1, 2.1, false},
      {{{5, 5}}, -100.0, 7.0, true},                // one vertex: every point passes
      {{{0, 0}, {1, 1}}, 0.5, 0.0, false},          // two vertices: no point passes
      {{{0, 0}, {1, 1}, {2, 2}}, 1.0, 0.5, false},  // collinear vertices
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolygonContainsPoint(PolygonProblem(c.vertices), c.x, c.y), c.inside)
        << c.vertices.size() << " vertices, point " << c.x << " " << c.y;
  }
}

TEST(RayPassesPolygon, MeetsThePlaneAtTheShieldElevation) {
  const ProblemDescription problem = PolygonProblem(kSquare);  // half-width a = 2 m
  const auto direction = [](double x, double y, double h) {
    return std::pair{h / std::sqrt(h * h + x * x + y * y), std::atan2(y, x)};
  };
  const auto [muIn, phiIn] = direction(1.8, 1.8, 1.0);
  EXPECT_TRUE(RayPassesPolygon(problem, 1.0, muIn, phiIn));
  const auto [muOut, phiOut] = direction(2.2, 0.0, 1.0);
  EXPECT_FALSE(RayPassesPolygon(problem, 1.0, muOut, phiOut));
  // The same direction meets a higher plane farther out: it misses there.
  EXPECT_FALSE(RayPassesPolygon(problem, 1.3, muIn, phiIn));
}

TEST(SampleSourceDirection, PolygonAcceptanceIsItsShareOfTheCone) {
  // Square of half-width a at height H inside its circumscribed cone: the
  // square subtends 4 asin(a^2 / (a^2 + H^2)), the cone 2 pi (1 - cos psi).
  const double a = 2.0;
  const double h = 2.0;
  const ProblemDescription problem = PolygonProblem(kSquare);
  const double cosHalfAngle = h / std::sqrt(h * h + 2.0 * a * a);
  const double expected =
      4.0 * std::asin(a * a / (a * a + h * h)) / (2.0 * std::acos(-1.0) * (1.0 - cosHalfAngle));
  const int histories = 100000;
  RandomState random;
  std::int64_t count = 0;
  for (int i = 0; i < histories; ++i) {
    double zCm = 0.0, mu = 0.0, phi = 0.0, energy = 0.0;
    SampleSourceDirection(random, problem, zCm, mu, phi, energy, h, count, CollimationKind::Polygon,
                          cosHalfAngle);
    ASSERT_TRUE(RayPassesPolygon(problem, h, mu, phi));
    ASSERT_GT(mu, cosHalfAngle);
    ASSERT_EQ(zCm, 200.0);
  }
  // Two draws per candidate, every candidate counted.
  RandomState replay;
  for (std::int64_t i = 0; i < 2 * count; ++i) {
    NextRandom(replay);
  }
  EXPECT_EQ(replay.randomSeed, random.randomSeed);
  const double acceptance = static_cast<double>(histories) / static_cast<double>(count);
  const double sigma = expected * std::sqrt((1.0 - expected) / histories);
  EXPECT_NEAR(acceptance, expected, 4.0 * sigma);
}

TEST(SampleSourceDirection, PolygonAdmittingNoDirectionStopsTheRun) {
  ProblemDescription problem = PolygonProblem({{1, 1}, {-1, 1}});
  problem.polygonFileName = "line.dat";
  RandomState random;
  std::int64_t count = 0;
  double zCm = 0.0, mu = 0.0, phi = 0.0, energy = 0.0;
  try {
    SampleSourceDirection(random, problem, zCm, mu, phi, energy, 1.0, count,
                          CollimationKind::Polygon, 0.5);
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("polygon in file 'line.dat' admits no source"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(count, kMaxRejectedDirections);
}

}  // namespace
}  // namespace doril
