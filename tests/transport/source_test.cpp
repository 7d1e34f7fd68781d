#include "transport/source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
  // The count leaves out the closing vertex, although the arrays hold one entry more.
  problem.polygonVertexCount = static_cast<int>(vertices.size());
  // Running to size() inclusive with the index modulo size() writes the first vertex again at the
  // end: four vertices fill slots 0 to 4, slot 4 repeating slot 0. The list must not be empty, as
  // the modulo would then divide by zero.
  for (std::size_t i = 0; i <= vertices.size(); ++i) {
    problem.polygonXM[i] = vertices[i % vertices.size()].first;
    problem.polygonYM[i] = vertices[i % vertices.size()].second;
  }
  return problem;
}

// The collimation of `problem` with its polygon's plane (the lower face of the
// shield) h metres up and candidates drawn in the cone of cosine cosHalfAngle.
SourceCollimation Collimation(ProblemDescription problem, double h, double cosHalfAngle = 0.5) {
  problem.shieldElevationM = h;
  SourceCollimation collimation = PrepareCollimation(problem);
  collimation.cosHalfAngle = cosHalfAngle;
  return collimation;
}

// Counter-clockwise, with edges 2 m from the axis and corners at 2 sqrt(2), about 2.83 m.
const std::vector<std::pair<double, double>> kSquare = {{2, 2}, {-2, 2}, {-2, -2}, {2, -2}};

TEST(SampleSourcePhoton, SiloDrawsTwoNumbersPerPhotonInsideTheCone) {
  ProblemDescription problem;
  problem.sourceEnergy = 6.0;
  problem.entryMaterial = Material::Iron;
  for (const double cosHalfAngle : {0.0, 0.5, 0.999}) {
    const SourceCollimation collimation = Collimation(problem, 3.5, cosHalfAngle);
    RandomState random;
    std::int64_t count = 5;
    for (int i = 0; i < 2000; ++i) {
      RandomState replay = random;
      const PhotonState photon = SampleSourcePhoton(random, collimation, count);
      const double r1 = NextRandom(replay);
      const double r2 = NextRandom(replay);
      ASSERT_EQ(random.randomSeed, replay.randomSeed);
      ASSERT_EQ(photon.mu, 1.0 - r1 * (1.0 - cosHalfAngle));
      ASSERT_EQ(photon.phi, 6.2831853 * r2);
      ASSERT_GT(photon.mu, cosHalfAngle);
      ASSERT_LT(photon.mu, 1.0);
      ASSERT_EQ(photon.zCm, 350.0);  // centimetres
      ASSERT_EQ(photon.energy, 6.0);
      ASSERT_EQ(photon.material, Material::Iron);
      ASSERT_EQ(photon.kind, PhotonKind::Uncollided);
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
    EXPECT_EQ(PolygonContainsPoint(Collimation(PolygonProblem(c.vertices), 1.0), c.x, c.y),
              c.inside)
        << c.vertices.size() << " vertices, point " << c.x << " " << c.y;
  }
}

TEST(RayPassesPolygon, MeetsThePlaneAtTheShieldElevation) {
  const ProblemDescription problem = PolygonProblem(kSquare);  // half-width a = 2 m
  const auto direction = [](double x, double y, double h) {
    return std::pair{h / std::sqrt(h * h + x * x + y * y), std::atan2(y, x)};
  };
  const auto [muIn, phiIn] = direction(1.8, 1.8, 1.0);
  EXPECT_TRUE(RayPassesPolygon(Collimation(problem, 1.0), muIn, phiIn));
  const auto [muOut, phiOut] = direction(2.2, 0.0, 1.0);
  EXPECT_FALSE(RayPassesPolygon(Collimation(problem, 1.0), muOut, phiOut));
  // The same direction meets a higher plane farther out: it misses there.
  EXPECT_FALSE(RayPassesPolygon(Collimation(problem, 1.3), muIn, phiIn));
}

TEST(SampleSourcePhoton, PolygonAcceptanceIsItsShareOfTheCone) {
  // Square of half-width a at height H inside its circumscribed cone: the
  // square subtends 4 asin(a^2 / (a^2 + H^2)), the cone 2 pi (1 - cos psi).
  const double a = 2.0;
  const double h = 2.0;
  const ProblemDescription problem = PolygonProblem(kSquare);
  const double cosHalfAngle = h / std::sqrt(h * h + 2.0 * a * a);
  const double expected =
      4.0 * std::asin(a * a / (a * a + h * h)) / (2.0 * std::acos(-1.0) * (1.0 - cosHalfAngle));
  const int histories = 100000;
  const SourceCollimation collimation = Collimation(problem, h, cosHalfAngle);
  RandomState random;
  std::int64_t count = 0;
  for (int i = 0; i < histories; ++i) {
    const PhotonState photon = SampleSourcePhoton(random, collimation, count);
    ASSERT_TRUE(RayPassesPolygon(collimation, photon.mu, photon.phi));
    ASSERT_GT(photon.mu, cosHalfAngle);
    ASSERT_EQ(photon.zCm, 200.0);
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

TEST(MakePolygonInnerDisc, TheLargestDiscAboutTheAxisLessItsMargin) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> vertices;
    double radius;  // 0: no disc
  };
  // The radius is the distance from the origin to the nearest edge: the triangle's legs lie at 1
  // and its hypotenuse at 1.41, so 1 counts. A repeated vertex makes an edge of zero length, and
  // the result is no disc even though the outline is still the square.
  const Case cases[] = {
      {"square", kSquare, 2.0},
      {"square the other way", {kSquare.rbegin(), kSquare.rend()}, 2.0},
      {"triangle", {{-1, -1}, {3, -1}, {-1, 3}}, 1.0},
      {"axis outside", {{1, 1}, {3, 1}, {1, 3}}, 0.0},
      {"axis on an edge", {{0, 0}, {2, 0}, {0, 2}}, 0.0},
      {"two vertices", {{1, 1}, {-1, 1}}, 0.0},
      {"one vertex", {{5, 5}}, 0.0},
      {"a vertex twice", {{2, 2}, {2, 2}, {-2, 2}, {-2, -2}, {2, -2}}, 0.0},
      {"thinner than a millionth", {{-1, -1e-7}, {1, -1e-7}, {0, 1}}, 0.0},
  };
  for (const Case& c : cases) {
    const PolygonInnerDisc disc = MakePolygonInnerDisc(PolygonProblem(c.vertices));
    // The margin is a millionth of the radius: the square's 2 m becomes 1.999998 m, which shifts
    // the square of the radius by 8e-6, far more than the tolerance below.
    const double expected = c.radius * (1.0 - 1e-6);
    EXPECT_NEAR(disc.radiusSquaredM2, expected * expected, 1e-12) << c.name;
  }
}

// Every ray that meets the disc passes the polygon test; the sampler accepts
// the same candidates with and without the disc, and most of them by the
// disc alone.
TEST(SampleSourcePhoton, InnerDiscAcceptsOnlyWhatThePolygonTestAccepts) {
  const std::vector<std::vector<std::pair<double, double>>> polygons = {
      {{-3.0, -3.0}, {4.0, -3.5}, {5.0, 1.0}, {0.5, 4.0}, {-4.0, 2.0}},
      kSquare,
      {{-1, -0.01}, {1, -0.01}, {1, 1}, {-1, 1}},     // the axis near an edge
      {{-2, -2}, {0, -2}, {2, -2}, {2, 2}, {-2, 2}},  // a vertex on a straight edge
  };
  for (const auto& vertices : polygons) {
    SCOPED_TRACE(::testing::Message() << vertices.size() << " vertices");
    const ProblemDescription problem = PolygonProblem(vertices);
    const PolygonInnerDisc disc = MakePolygonInnerDisc(problem);
    ASSERT_GT(disc.radiusSquaredM2, 0.0);
    const double h = 2.0;
    const SourceCollimation withDisc = Collimation(problem, h, std::cos(std::atan(10.0 / h)));
    SourceCollimation withoutDisc = withDisc;
    withoutDisc.disc = {};
    const double radius = std::sqrt(disc.radiusSquaredM2);
    // Rays to the very rim of the disc, all round it.
    for (int i = 0; i < 100000; ++i) {
      const double phi = 6.2831853 * i / 100000.0;
      const double rim = radius * (1.0 - 1e-12);
      const double mu = h / std::sqrt(h * h + rim * rim);
      if (RayInsideDisc(disc, h, mu)) {
        ASSERT_TRUE(RayPassesPolygon(withDisc, mu, phi)) << "phi " << phi;
      }
    }
    RandomState random;
    RandomState replay;
    std::int64_t count = 0;
    std::int64_t replayCount = 0;
    int byDisc = 0;
    for (int i = 0; i < 20000; ++i) {
      const PhotonState photon = SampleSourcePhoton(random, withDisc, count);
      const PhotonState replayed = SampleSourcePhoton(replay, withoutDisc, replayCount);
      ASSERT_EQ(photon.mu, replayed.mu);
      ASSERT_EQ(photon.phi, replayed.phi);
      byDisc += RayInsideDisc(disc, h, photon.mu);
    }
    EXPECT_EQ(count, replayCount);
    EXPECT_EQ(random.randomSeed, replay.randomSeed);
    EXPECT_GT(byDisc, 0);
  }
}

TEST(SampleSourcePhoton, PolygonAdmittingNoDirectionStopsTheRun) {
  ProblemDescription problem = PolygonProblem({{1, 1}, {-1, 1}});
  problem.polygonFileName = "line.dat";
  const SourceCollimation collimation = Collimation(problem, 1.0, 0.5);
  RandomState random;
  std::int64_t count = 0;
  try {
    SampleSourcePhoton(random, collimation, count);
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
