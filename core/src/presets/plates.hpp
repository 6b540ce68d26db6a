// What the ink mode makes of an image record: how many plates, in which order, under which
// names, at which screen angles and in which colours; the white underbase; the order of the
// image-moving effects; and the pattern cell scale.
//
// Ink mode "k" is one black plate, "cmyk" the four process plates; every other text is spot
// mode, where the first four inks become plates (an empty ink list still counts as one plate).
// The underbase "Blanc" follows the ink plates when `under` is on outside "cmyk" and fewer than
// four spot inks are listed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "inks/color.hpp"
#include "params/img_params.hpp"

namespace ondarine {

// Colour of each ink plate, in plate order (sRGB-encoded); the underbase has none.
std::vector<Rgb> ink_colors(const ImgParams& img);

// Name of each plate, in plate order, the underbase included: what file names and titles carry,
// a spot ink's name with every character but letters, digits and "-" made "_".
std::vector<std::string> plate_names(const ImgParams& img);

// The same plates as the interface lists them: a spot plate under its ink's name as typed.
std::vector<std::string> plate_labels(const ImgParams& img);

// Screen angle in degrees of plate slots 0..3; a slot without a plate holds 0.
std::array<float, 4> plate_angles(const ImgParams& img);

// Number of plates, 1..4, the underbase included.
std::uint32_t plate_count(const ImgParams& img);

// Number of ink plates, 1..4, the underbase excluded.
std::uint32_t ink_plate_count(const ImgParams& img);

// Plate index of the underbase, or -1 when there is none.
std::int32_t underbase_index(const ImgParams& img);

bool has_underbase(const ImgParams& img);

// The effective order of the image-moving effects, always the five names once each: the known
// names of `warpOrder` in the order of their first appearance, then every missing name in
// default order. A repeated name would otherwise apply one effect twice and push another out.
std::vector<std::string> normalize_warp_order(const ImgParams& img);

struct CellScale {
  float scale = 1.0f;          // pattern cell size in output pixels
  float effective_lpi = 10.0f;  // max(lpi, 0.01)
  bool operator==(const CellScale&) const = default;
};

// Pattern cell scale; `output_width` is 0 when no image is loaded.
CellScale pattern_cell_scale(const ImgParams& img, std::uint32_t output_width);

}  // namespace ondarine
