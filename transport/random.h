// The uniform random number generators of the transport and the two direction
// samplers built on them. The transport is written once for any generator
// with a NextRandom(generator) that returns a double in (0, 1); it is built
// for the generators listed in DORIL_FOR_EACH_GENERATOR.
#pragma once

#include <array>
#include <cstdint>

#include "model/constants.h"

namespace doril {

// Minimal standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1; S. K. Park and K. W. Miller, "Random number generators:
// good ones are hard to find", Commun. ACM 31 (1988) 1192-1201). The state is
// always an integer in 1 .. 2147483646; a run sets it to 1 before its first
// draw. The single-sequence engine draws every number of a run from it.
struct RandomState {
  std::int64_t randomSeed = 1;
};

// Draws after which the minimal standard sequence repeats itself.
inline constexpr std::int64_t kMinimalStandardPeriod = 2147483646;

// Advances the state, s <- 16807 s mod (2^31 - 1), and returns s times the
// double nearest to 1 / (2^31 - 1): a value in (0, 1), never 0 or 1. The same
// states and values as the recurrence carried out in double arithmetic
// (s 16807 - trunc(s 16807 c) (2^31 - 1), exact there since every product
// stays below 2^46), in integer operations only. Inline: it is called
// several times per collision.
inline double NextRandom(RandomState& random) {
  constexpr std::uint64_t kMultiplier = 16807;
  constexpr std::uint64_t kModulus = 2147483647;
  constexpr double kInverseModulus = 4.656612875245797e-10;  // nearest double to 1 / kModulus
  // p = high 2^31 + low, and 2^31 = 1 modulo 2^31 - 1, so p = high + low
  // modulo it; high + low < 2 kModulus, and never kModulus itself (16807 s is
  // no multiple of the prime modulus).
  const std::uint64_t p = static_cast<std::uint64_t>(random.randomSeed) * kMultiplier;
  std::uint64_t s = (p & kModulus) + (p >> 31);
  if (s >= kModulus) {
    s -= kModulus;
  }
  random.randomSeed = static_cast<std::int64_t>(s);
  return static_cast<double>(s) * kInverseModulus;
}

// xoshiro256** (D. Blackman and S. Vigna, "Scrambled linear pseudorandom
// number generators", ACM Trans. Math. Softw. 47 (2021) 36), period
// 2^256 - 1: the generator of the parallel engine, one stream per block of
// histories. The state must not be all zero; SeedStream never makes it so.
struct StreamRandom {
  std::array<std::uint64_t, 4> s{};
};

// The state of stream `streamIndex` of the seed `seed`: four consecutive
// outputs of splitmix64 (G. L. Steele, D. Lea and C. H. Flood, "Fast
// splittable pseudorandom number generators", OOPSLA 2014), whose sequence
// starts from a mix of the seed; stream i takes outputs 4i + 1 .. 4i + 4, so
// the streams of one seed start from distinct states.
StreamRandom SeedStream(std::uint64_t seed, std::uint64_t streamIndex);

// The next 64 bits of the stream.
inline std::uint64_t NextBits(StreamRandom& random) {
  auto& s = random.s;
  const auto rotate = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  const std::uint64_t result = rotate(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotate(s[3], 45);
  return result;
}

// The top 52 bits as the midpoint of one of 2^52 equal cells of (0, 1):
// never 0 or 1, exact in a double.
inline double NextRandom(StreamRandom& random) {
  constexpr double kCell = 0x1.0p-52;
  return (static_cast<double>(NextBits(random) >> 12) + 0.5) * kCell;
}

// The same xoshiro256** read and split another way: the streams of the
// response-coefficient tool (tools/lbrf), one per worker thread. A number is
// the top 53 bits as the midpoint of one of 2^53 equal cells of (0, 1); stream
// i of a seed starts from four outputs of splitmix64 started at the seed
// itself, advanced by i jumps of 2^128 draws (JumpStream), so the streams
// never overlap.
struct JumpedStreamRandom {
  StreamRandom stream;
};

// Stream `streamIndex` of the seed `seed`.
JumpedStreamRandom SeedJumpedStream(std::uint64_t seed, int streamIndex);

// Advances the stream by 2^128 draws (the jump polynomial of xoshiro256**).
void JumpStream(StreamRandom& random);

inline double NextRandom(JumpedStreamRandom& random) {
  constexpr double kCell = 0x1.0p-53;
  return (static_cast<double>(NextBits(random.stream) >> 11) + 0.5) * kCell;
}

// The minimal standard generator with a count of its draws: a pilot on a copy
// of a run's generator state counts the numbers a run will draw.
struct CountingRandom {
  RandomState random;
  std::int64_t draws = 0;
};

inline double NextRandom(CountingRandom& random) {
  ++random.draws;
  return NextRandom(random.random);
}

// Calls X(type) for every generator the transport is built for.
#define DORIL_FOR_EACH_GENERATOR(X) \
  X(RandomState)                    \
  X(StreamRandom)                   \
  X(CountingRandom)

// An isotropic direction: mu = 2 r1 - 1 in (-1, 1), then phi = 6.2831853 r2
// in (0, 6.2831853). Two draws, mu first.
template <typename Random>
void SampleIsotropicDirection(Random& random, double& mu, double& phi) {
  const double r1 = NextRandom(random);
  mu = 2.0 * r1 - 1.0;
  const double r2 = NextRandom(random);
  phi = kTwoPi7Decimals * r2;
}

// Horizontal components of the unit direction (mu, phi):
// u = sqrt(1 - mu^2) cos phi, v = sqrt(1 - mu^2) sin phi. Draws nothing.
void DirectionComponents(double phi, double& u, double& v, double mu);

}  // namespace doril
