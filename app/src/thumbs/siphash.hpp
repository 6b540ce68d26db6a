// SipHash over a byte string with a 128-bit key given as two 64-bit halves. The thumbnail keys
// use SipHash-1-3 with a zero key: a short, stable hash that stays the same from run to run, so
// the thumbnail files of one run name the same patterns in the next.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine {

// SipHash-c-d: `compression_rounds` rounds per 8-byte word, `finalization_rounds` at the end.
std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1,
                      int compression_rounds, int finalization_rounds);

inline std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  return siphash(bytes, k0, k1, 1, 3);
}

}  // namespace ondarine
