// Spot-ink separation: the ink coverages that, overprinted on the paper, reproduce a target
// colour, and the 3D table of those coverages that the tone pass samples per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inks/color.hpp"

namespace ondarine {

// Printed colour (linear light) of inks with the given coverages over the paper: per channel
// paper x product of (1 - (1 - ink) x coverage).
Rgb print_model(std::span<const Rgb> inks, Rgb paper, std::span<const float> coverages);

// Coverages (0..1, one per ink) solved by damped Gauss-Newton. All colours in linear light.
// `warm_start` gives the starting coverages when it holds one entry per ink; otherwise every
// ink starts at 0.3.
std::vector<float> separate_inks(std::span<const Rgb> inks, Rgb paper, Rgb target,
                                 std::span<const float> warm_start = {});

// RGBA8 texture of n blocks (one per blue level) of n columns (red), n rows (green); the texel
// of grid point (r, g, b) starts at byte 4 x (r + n x b + n x n x g), channels = inks 0..3.
struct SeparationLut {
  std::vector<std::uint8_t> data;
  std::uint32_t n = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Tabulates `separate_inks` over an n x n x n grid uniform in sRGB-encoded values, for the
// first four ink colour texts over the paper colour text. The render driver uses n = 24.
SeparationLut build_separation_lut(std::span<const std::string> ink_hexes,
                                   std::string_view paper_hex, std::uint32_t n);

}  // namespace ondarine
