// A 64-bit generator (xoshiro256**) with a jump of 2^128 draws, so that each
// worker thread draws from its own non-overlapping stream.
#pragma once

#include <cstdint>

namespace doril::lbrf {

struct RandomStream {
  std::uint64_t s[4];
};

inline std::uint64_t RotateLeft(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

inline std::uint64_t NextBits(RandomStream& r) {
  const std::uint64_t result = RotateLeft(r.s[1] * 5, 7) * 9;
  const std::uint64_t t = r.s[1] << 17;
  r.s[2] ^= r.s[0];
  r.s[3] ^= r.s[1];
  r.s[1] ^= r.s[2];
  r.s[0] ^= r.s[3];
  r.s[2] ^= t;
  r.s[3] = RotateLeft(r.s[3], 45);
  return result;
}

// Uniform in the open interval (0, 1).
inline double NextUniform(RandomStream& r) {
  return (static_cast<double>(NextBits(r) >> 11) + 0.5) * 0x1.0p-53;
}

// Seeds the state from one number (splitmix64).
inline RandomStream SeedStream(std::uint64_t seed) {
  RandomStream r;
  for (std::uint64_t& word : r.s) {
    seed += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31);
  }
  return r;
}

// Advances the stream by 2^128 draws.
inline void JumpStream(RandomStream& r) {
  static constexpr std::uint64_t kJump[] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL,
                                            0xa9582618e03fc9aaULL, 0x39abdc4529b1661cULL};
  std::uint64_t t[4] = {0, 0, 0, 0};
  for (std::uint64_t jump : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (jump & (std::uint64_t{1} << b)) {
        for (int i = 0; i < 4; ++i)
          t[i] ^= r.s[i];
      }
      NextBits(r);
    }
  }
  for (int i = 0; i < 4; ++i)
    r.s[i] = t[i];
}

// Stream number `index` of the generator seeded with `seed`.
inline RandomStream StreamFor(std::uint64_t seed, int index) {
  RandomStream r = SeedStream(seed);
  for (int i = 0; i < index; ++i)
    JumpStream(r);
  return r;
}

}  // namespace doril::lbrf
