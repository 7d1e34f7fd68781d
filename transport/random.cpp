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
  for (std::uint64_t& word : random.s) {
    state += kGoldenGamma;
    word = SplitMixOutput(state);
  }
  return random;
}

void DirectionComponents(double phi, double& u, double& v, double mu) {
  const double s = std::sqrt(1.0 - mu * mu);
  u = s * std::cos(phi);
  v = s * std::sin(phi);
}

}  // namespace doril
