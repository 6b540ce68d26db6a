// IEEE 754 half-precision conversion for threshold tiles.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// Round to nearest, ties to even; too large gives infinity of the same sign, too small gives
// zero of the same sign, NaN stays a quiet NaN, infinity stays infinity.
std::uint16_t f32_to_f16(float value);

// Inverse conversion (exact: every half value is a float).
float f16_to_f32(std::uint16_t bits);

// The values as little-endian half-precision bytes, two per value.
std::vector<std::uint8_t> f16_bytes(std::span<const float> values);

}  // namespace ondarine
