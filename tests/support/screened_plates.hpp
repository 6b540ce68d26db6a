// Plates screened on the processor with the pattern generators at their default settings, for
// the tests and benchmarks of the vector outputs. The picture is a gradient from white to black
// across with a dark ellipse; each mode's threshold tile is repeated over it at one cell a
// pixel, and a pixel is ink where the picture is darker than its threshold. Test and benchmark
// code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/mulberry32.hpp"
#include "bluenoise/blue_noise.hpp"
#include "dither/error_diffusion.hpp"
#include "field/pattern_tile.hpp"
#include "field/ranking.hpp"
#include "field/threshold_tile.hpp"
#include "flow/flow_lines.hpp"
#include "lines/lines_tile.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// The modes screened here: lines ("ln", the "fine" preset), rocker, spirals, AM dots, blue
// noise, error diffusion, flow lines, and "rd" through a smooth periodic field ranked like a
// grown reaction-diffusion pattern (which only the GPU grows).
inline const std::vector<std::string>& screened_modes() {
  static const std::vector<std::string> modes = {"ln", "bc", "sp", "am", "bn", "ed", "fl", "rd"};
  return modes;
}

// Darkness of the picture, 0 (white) to 1 (black).
inline float picture_darkness(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  const float u = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
  const float ex = (static_cast<float>(x) - 0.35f * width) / (0.2f * width);
  const float ey = (static_cast<float>(y) - 0.5f * height) / (0.3f * height);
  return ex * ex + ey * ey < 1.0f ? std::max(u, 0.85f) : u;
}

// A plate of the mode: 0 for ink, 255 for paper, rows top to bottom.
inline std::vector<std::uint8_t> screened_plate(std::string_view mode, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> plate(std::size_t{width} * height, 255);
  if (mode == "ed") {
    std::vector<std::uint8_t> rgba(plate.size() * 4, 255);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        rgba[(std::size_t{y} * width + x) * 4] =
            static_cast<std::uint8_t>(std::lround(picture_darkness(x, y, width, height) * 255.0f));
      }
    }
    const std::vector<std::uint8_t> dithered = error_diffuse(rgba, width, height, 1, DitherParams{}, 1);
    for (std::size_t i = 0; i < plate.size(); ++i) plate[i] = dithered[i * 4] != 0 ? 0 : 255;
    return plate;
  }
  std::vector<float> thresholds;
  std::uint32_t tile_width = 0, tile_height = 0;
  PatParams pat;
  pat.mode = std::string(mode);
  if (mode == "bn") {
    tile_width = tile_height = 64;
    thresholds = blue_noise_tile(tile_width, tile_height, pat.seed, pat.bn.sigma);
  } else if (mode == "fl") {
    std::vector<float> luminance(plate.size());
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        luminance[std::size_t{y} * width + x] = 1.0f - picture_darkness(x, y, width, height);
      }
    }
    ThresholdTile tile = rank_flow_lines(luminance, width, height, pat, 1.0f, 0.0f).tile;
    thresholds = std::move(tile.thresholds);
    tile_width = tile.width;
    tile_height = tile.height;
  } else if (mode == "rd") {
    tile_width = tile_height = 256;
    std::vector<float> field(std::size_t{tile_width} * tile_height);
    constexpr float two_pi = 6.2831853f;
    for (std::uint32_t y = 0; y < tile_height; ++y) {
      for (std::uint32_t x = 0; x < tile_width; ++x) {
        const float a = two_pi * x / tile_width, b = two_pi * y / tile_height;
        field[std::size_t{y} * tile_width + x] = std::sin(23 * a + std::sin(3 * b)) * std::cos(19 * b + std::cos(4 * a));
      }
    }
    thresholds = rank_to_threshold(field);
  } else {
    if (mode == "ln") pat.ln = *lines_preset("fine");
    const std::optional<PatternTile> raw = pattern_tile(pat);
    if (!raw) return plate;
    ThresholdTile tile = prepare_threshold_tile(*raw, pat, 1.0f, false, mode);
    thresholds = std::move(tile.thresholds);
    tile_width = tile.width;
    tile_height = tile.height;
  }
  if (tile_width == 0 || tile_height == 0 || thresholds.size() < std::size_t{tile_width} * tile_height) return plate;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float threshold = thresholds[std::size_t{y % tile_height} * tile_width + x % tile_width];
      if (picture_darkness(x, y, width, height) > threshold) plate[std::size_t{y} * width + x] = 0;
    }
  }
  return plate;
}

// A plate of independent pixels, each ink with the given chance.
inline std::vector<std::uint8_t> noise_plate(std::uint32_t width, std::uint32_t height, double ink, std::uint32_t seed) {
  Mulberry32 rng(seed);
  std::vector<std::uint8_t> plate(std::size_t{width} * height);
  for (std::uint8_t& v : plate) v = rng.next() < ink ? 0 : 255;
  return plate;
}

}  // namespace ondarine
