// The far rings' pass of their own: which pass scores which ring, how the
// two are merged, and that the far pass's game leaves the dose unbiased.
#include "tools/lbrf/pipeline/far_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/tools/lbrf/transport/beam_checks.h"
#include "tools/lbrf/transport/line_beam.h"

namespace doril::lbrf {
namespace {

// A stand-in for the Monte Carlo: every ring's value tells the pass (its
// seed), the problem's energy and the ring's distance; two quantities.
struct Call {
  std::vector<BeamProblem> problems;
  BeamSettings settings;
};

PassComputer Recording(std::vector<Call>& calls) {
  return [&calls](const std::vector<BeamProblem>& problems, const BeamSettings& settings,
                  std::atomic<std::int64_t>*) {
    calls.push_back({problems, settings});
    std::vector<std::vector<BeamResponse>> out(2);
    for (int q = 0; q < 2; ++q) {
      for (const BeamProblem& p : problems) {
        BeamResponse r;
        for (std::size_t i = 0; i < p.anglesDeg.size(); ++i) {
          for (double x : p.distancesM) {
            const double value = 1e6 * q + 1000.0 * p.energy + x + (settings.stretch > 0 ? 0.5 : 0);
            r.dose.push_back(value);
            r.doseSigma.push_back(value * 0.01);
            r.firstCollision.push_back(p.anglesDeg[i]);
            r.firstCollisionMc.push_back(0.0);
            r.firstCollisionMcSigma.push_back(0.0);
          }
        }
        r.collisions = p.histories;
        r.cutoffEnergyLoss = settings.stretch > 0 ? 99.0 : 1.0;
        out[q].push_back(r);
      }
    }
    return out;
  };
}

TEST(ComputeInPasses, ScoresEachRingInOnePassAndMergesThemInPlace) {
  const std::vector<BeamProblem> problems = {{1.25, {4.0, 95.0}, {100.0, 700.0, 3000.0}, 1000},
                                             {0.05, {25.0}, {20.0, 300.0}, 15}};
  BeamSettings settings;
  settings.seed = 11;
  const FarPassOptions far{700.0, 0.5, 2.0};
  std::vector<Call> calls;
  const auto merged = ComputeInPasses(Recording(calls), problems, settings, far, nullptr);

  // The near pass runs every problem on its near rings with the settings
  // given; the far pass only the problems with far rings, on those, with
  // its own game and streams and its share of the histories.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].settings.seed, 11u);
  EXPECT_EQ(calls[0].settings.beyondFactor, 2.0);
  EXPECT_EQ(calls[0].problems[0].distancesM, (std::vector<double>{100.0}));
  EXPECT_EQ(calls[0].problems[1].distancesM, (std::vector<double>{20.0, 300.0}));
  EXPECT_EQ(calls[0].problems[0].histories, 1000);
  ASSERT_EQ(calls[1].problems.size(), 1u);
  EXPECT_EQ(calls[1].problems[0].distancesM, (std::vector<double>{700.0, 3000.0}));
  EXPECT_EQ(calls[1].problems[0].histories, 500);
  EXPECT_EQ(calls[1].problems[0].importanceFactor, FarWindowAt(1.25).beam);
  EXPECT_EQ(calls[1].problems[0].importanceAngleFactor, FarWindowAt(1.25).angle);
  EXPECT_LT(calls[0].problems[0].importanceFactor, 0.0);  // the settings' own
  EXPECT_NE(calls[1].settings.seed, 11u);
  EXPECT_GT(calls[1].settings.stretch, 0.0);
  EXPECT_EQ(PassHistories(problems, far), 1000 + 15 + 500);

  // Every quantity's rings in the problem's order (angle by angle), each
  // from the pass that scored it.
  ASSERT_EQ(merged.size(), 2u);
  for (int q = 0; q < 2; ++q) {
    const BeamResponse& r = merged[q][0];
    const std::vector<double> expected = {1e6 * q + 1350.0, 1e6 * q + 1950.5, 1e6 * q + 4250.5,
                                          1e6 * q + 1350.0, 1e6 * q + 1950.5, 1e6 * q + 4250.5};
    EXPECT_EQ(r.dose, expected);
    EXPECT_EQ(r.firstCollision, (std::vector<double>{4, 4, 4, 95, 95, 95}));
    EXPECT_EQ(r.doseSigma[5], expected[5] * 0.01);
    EXPECT_EQ(r.cutoffEnergyLoss, 1.0);  // the near pass's
    EXPECT_EQ(r.collisions, 1500);
    EXPECT_EQ(merged[q][1].dose, (std::vector<double>{1e6 * q + 70.0, 1e6 * q + 350.0}));
  }

  // A roulette beyond the rings given for the run is the near pass's too.
  calls.clear();
  BeamSettings beyond = settings;
  beyond.beyondFactor = 3.0;
  ComputeInPasses(Recording(calls), problems, beyond, far, nullptr);
  EXPECT_EQ(calls[0].settings.beyondFactor, 3.0);
  EXPECT_EQ(calls[1].settings.beyondFactor, 2.0);

  // From 0 m on there is one pass, the settings given.
  calls.clear();
  ComputeInPasses(Recording(calls), problems, settings, {0.0, 0.5, 2.0}, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].problems[0].distancesM, problems[0].distancesM);
  EXPECT_EQ(calls[0].settings.seed, 11u);
  EXPECT_EQ(calls[0].settings.beyondFactor, 0.0);
}

TEST(FarPass, ItsGameLeavesTheMeanUnchanged) {
  // The far pass's window, transform and roulette against the natural
  // transport under a mild distance window, where both converge (out to 6
  // mean free paths, small to large angles).
  const AirTable table = LoadAirTable(DORIL_LBRF_AIR_TABLE);
  BeamProblem problem{1.25, {4.0, 35.0, 110.0}, {100.0, 300.0, 600.0}, 3000};
  BeamSettings settings;
  settings.threads = 3;
  settings.importanceFactor = 0.3;
  const auto plain = ComputeBeamResponses(table, {problem}, settings, nullptr).front();
  BeamProblem farProblem = problem;
  farProblem.importanceFactor = FarWindowAt(problem.energy).beam;
  farProblem.importanceAngleFactor = FarWindowAt(problem.energy).angle;
  const auto far = ComputeBeamResponses(table, {farProblem}, FarPassSettings(settings), nullptr);
  ExpectSameLaterCollisionDose(plain, far.front());
}

}  // namespace
}  // namespace doril::lbrf
