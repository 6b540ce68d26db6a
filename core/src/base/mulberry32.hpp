// Mulberry32: the seeded stream every pattern generator and the ranking jitter draw from.
// Each generator starts its own stream from the seed with its own multiplier and addend.
#pragma once

#include <cstdint>

namespace ondarine {

class Mulberry32 {
 public:
  explicit constexpr Mulberry32(std::uint32_t start_state) : state_(start_state) {}

  constexpr std::uint32_t next_u32() {
    state_ += 0x6D2B79F5u;
    std::uint32_t t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
    t ^= t + ((t ^ (t >> 7)) * (t | 61u));
    return t ^ (t >> 14);
  }

  // A draw in [0, 1) as a 64-bit float.
  constexpr double next() { return static_cast<double>(next_u32()) * 2.3283064365386963e-10; }

  constexpr std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};

// Start state of one stream: low 32 bits of the seed times K plus C, modulo 2^32; 0 becomes 1.
constexpr std::uint32_t stream_start(std::uint64_t seed, std::uint32_t k, std::uint32_t c) {
  const std::uint32_t s = static_cast<std::uint32_t>(seed) * k + c;
  return s == 0 ? 1u : s;
}

// The multipliers and addends of the screening core's streams.
namespace streams {
inline constexpr std::uint32_t lines_k = 57, lines_c = 11;
inline constexpr std::uint32_t spirals_k = 101, spirals_c = 3;
inline constexpr std::uint32_t rocker_k = 73, rocker_c = 29;
inline constexpr std::uint32_t blue_noise_k = 17, blue_noise_c = 5;
inline constexpr std::uint32_t reaction_diffusion_k = 7919, reaction_diffusion_c = 13;
inline constexpr std::uint32_t ranking_jitter_k = 31, ranking_jitter_c = 7;
}  // namespace streams

}  // namespace ondarine
