// The tone curve as an 8-bit lookup table: monotone cubic interpolation of the user's points.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// (x, y) control point, both nominally in 0..1.
using CurvePoint = std::array<float, 2>;

// n bytes; entry i is the curve at input i / (n - 1), clamped to 0..1 and scaled to 0..255.
// Fewer than two points give the identity; n = 0 gives an empty table, n = 1 the entry 0.
std::vector<std::uint8_t> curve_lut(std::span<const CurvePoint> points, std::uint32_t n);

}  // namespace ondarine
