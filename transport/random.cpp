/*
 * Expands a 64-bit seed into the four state words of a stream, and separates streams either by
 * their offset in the splitmix64 sequence or by repeated jumps along one xoshiro sequence.
 */
#include "transport/random.h"

#include <cmath>

namespace doril {

namespace {
constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

// The output function of splitmix64, a bijection of the 64-bit integers.
std::uint64_t SplitMixOutput(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

StreamRandom SeedStream(std::uint64_t seed, std::uint64_t streamIndex) {
  // The splitmix64 state before output 4 i + 1 of the sequence of this seed.
  std::uint64_t state = SplitMixOutput(seed) + 4 * streamIndex * kGoldenGamma;
  StreamRandom random;
  // The increment is odd, so the four states differ, and the bijection keeps the words distinct:
  // they cannot all be zero.
  for (std::uint64_t& word : random.s) {
    state += kGoldenGamma;
    word = SplitMixOutput(state);
  }
  return random;
}

JumpedStreamRandom SeedJumpedStream(std::uint64_t seed, int streamIndex) {
  JumpedStreamRandom random;
  std::uint64_t state = seed;
  for (std::uint64_t& word : random.stream.s) {
    state += kGoldenGamma;
    word = SplitMixOutput(state);
  }
  // Index 0 keeps the seeded state; each jump costs 256 steps.
  for (int i = 0; i < streamIndex; ++i) {
    JumpStream(random.stream);
  }
  return random;
}

void JumpStream(StreamRandom& random) {
  static constexpr std::uint64_t kJump[] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL,
                                            0xa9582618e03fc9aaULL, 0x39abdc4529b1661cULL};
  std::array<std::uint64_t, 4> jumped{};
  for (std::uint64_t jump : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (jump & (std::uint64_t{1} << b)) {
        for (int i = 0; i < 4; ++i) {
          jumped[i] ^= random.s[i];
        }
      }
      // Steps on clear bits too: bit b of word w selects the state after 64 w + b steps, so bit 3
      // of word 1 means 67.
      NextBits(random);
    }
  }
  random.s = jumped;
}

void DirectionComponents(double phi, double& u, double& v, double mu) {
  // A mu beyond 1 in magnitude gives NaN.
  const double s = std::sqrt(1.0 - mu * mu);
  u = s * std::cos(phi);
  v = s * std::sin(phi);
}

}  // namespace doril
