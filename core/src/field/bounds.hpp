// Limits on the sizes and counts that the pattern generators read from a record. A project or
// preset file can hold any number; these keep every tile small enough to build in memory and in
// seconds. Each limit lies at or beyond the largest value the pattern panel can set, so values
// the panel allows are used unchanged.
#pragma once

#include <cstdint>

namespace ondarine::bounds {

// Tile sides of the lines, rocker and spiral tiles (the panel's largest side is 1024).
inline constexpr std::uint32_t max_tile_side = 1024;
// AM cell size in pixels (panel: 2..64); the AM tile side follows from it.
inline constexpr float max_am_cell = 1024.0f;
// Bayer matrix order (panel: up to 16); larger orders only skip rows of the matrix.
inline constexpr std::uint64_t max_bayer_order = 1024;
// Rocker blade passes (panel: 2..64).
inline constexpr float max_rocker_passes = 64.0f;
// Rocker pit width as a fraction of the pitch (panel: 0.2..0.6) and pit elongation (panel:
// 1..3): together they set how many pixels every tooth mark touches.
inline constexpr float max_rocker_width = 0.6f;
inline constexpr float max_rocker_elongation = 3.0f;
// Rocker tooth kernel radius (the panel's ranges need at most 87).
inline constexpr std::int32_t max_rocker_kernel_radius = 128;
// Spiral centre spacing in pixels (panel: 8..300); beyond the tile size it changes nothing.
inline constexpr float max_spiral_spacing = 65536.0f;
// Dot-structure spacing of seeds and voids (panel: 2..40); it sets the blur and bump radii.
inline constexpr float max_dot_spacing = 64.0f;
// Radius of the periodic Gaussian blur, whatever sigma is asked for.
inline constexpr std::int32_t max_blur_radius = 1024;
// Reaction-diffusion growth steps: the panel's growing time reaches 30 thousand steps.
inline constexpr std::uint64_t max_rd_steps = 30'000;

// v when v >= lo, else lo; NaN gives lo.
constexpr float at_least(float v, float lo) { return v >= lo ? v : lo; }
// v clamped to lo..hi; NaN gives lo.
constexpr float within(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

}  // namespace ondarine::bounds
