/*
 * Derives everything about plates from one image record, keeping no state. Two mode predicates
 * split records into process, black and spot cases, and the counting, naming, colour and angle
 * functions branch on them in the same order, so a plate index keeps its meaning between them. The
 * underbase comes last: `has_underbase` decides on it and `underbase_index` places it just after
 * the ink plates. Effect order and cell scale are worked out independently of the plates.
 */
#include "presets/plates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/unicode.hpp"

namespace ondarine {
namespace {

// Also the number of slots in the angle array, so raising it alone would let spot inks write past
// that array.
constexpr std::size_t kMaxPlates = 4;

constexpr std::array<std::string_view, 4> kProcessNames = {"C", "M", "Y", "K"};
constexpr std::array<std::string_view, 4> kProcessColors = {"#00A0E9", "#E4007F", "#FFF100",
                                                            "#1A1A1A"};
constexpr std::array<std::string_view, 5> kWarpEffects = {"mirror", "polar", "cells", "slices",
                                                          "flow"};

bool is_black_mode(const ImgParams& img) { return img.mode == "k"; }
bool is_process_mode(const ImgParams& img) { return img.mode == "cmyk"; }

// Loops over `inks` need this bound: an empty list gives 0 here, although `ink_plate_count` then
// reports 1.
std::size_t spot_plate_inks(const ImgParams& img) {
  return std::min(img.inks.size(), kMaxPlates);
}

// Letters and digits of any script and "-" stay; every other character becomes "_".
std::string spot_plate_name(std::string_view ink_name) {
  std::string out;
  out.reserve(ink_name.size());
  for (std::size_t i = 0; i < ink_name.size();) {
    const std::size_t start = i;
    const char32_t c = next_scalar(ink_name, i);
    // Malformed bytes decode to U+FFFD, which is no letter, so they become "_" one byte at a time.
    if (c == U'-' || is_letter_or_digit(c)) {
      // Copies the character's whole byte sequence, so accented letters stay intact: "Bleu é2"
      // becomes "Bleu_é2".
      out.append(ink_name.substr(start, i - start));
    } else {
      out.push_back('_');
    }
  }
  return out;
}

// Every plate's name, a spot plate's made from its ink's name (or its number) by `spot_name`.
template <typename SpotName>
std::vector<std::string> named_plates(const ImgParams& img, SpotName spot_name) {
  std::vector<std::string> names;
  if (is_process_mode(img)) {
    names.assign(kProcessNames.begin(), kProcessNames.end());
  } else if (is_black_mode(img)) {
    names.emplace_back("trame");
  } else {
    for (std::size_t i = 0; i < spot_plate_inks(img); ++i) {
      const std::string& name = img.inks[i].name;
      // Numbers start at 1, so an unnamed second ink becomes "encre2".
      names.push_back(spot_name(name.empty() ? "encre" + std::to_string(i + 1) : name));
    }
    // The one ink plate counted for an empty list gets the first numbered name, so the
    // underbase name stays aligned with the underbase plate.
    if (names.empty()) names.emplace_back("encre1");
  }
  if (has_underbase(img)) names.emplace_back("Blanc");
  return names;
}

}  // namespace

std::vector<Rgb> ink_colors(const ImgParams& img) {
  std::vector<Rgb> colors;
  if (is_process_mode(img)) {
    for (const auto hex : kProcessColors) colors.push_back(parse_hex_color(hex));
  } else if (is_black_mode(img)) {
    colors.push_back(parse_hex_color(img.ink_k));
  } else {
    for (std::size_t i = 0; i < spot_plate_inks(img); ++i) {
      colors.push_back(parse_hex_color(img.inks[i].hex));
    }
  }
  return colors;
}

std::vector<std::string> plate_names(const ImgParams& img) { return named_plates(img, spot_plate_name); }

std::vector<std::string> plate_labels(const ImgParams& img) {
  return named_plates(img, [](std::string name) { return name; });
}

std::array<float, 4> plate_angles(const ImgParams& img) {
  std::array<float, 4> angles{};
  if (is_process_mode(img)) {
    angles = img.angles;
  } else if (is_black_mode(img)) {
    angles[0] = img.angle;
  } else {
    for (std::size_t i = 0; i < spot_plate_inks(img); ++i) angles[i] = img.inks[i].angle;
  }
  // Written after the ink angles, into the next slot. Two spot inks at 15 and 75 with an underbase
  // at 45 give {15, 75, 45, 0}.
  const std::int32_t under = underbase_index(img);
  if (under >= 0) angles[static_cast<std::size_t>(under)] = img.under_angle;
  return angles;
}

std::uint32_t ink_plate_count(const ImgParams& img) {
  if (is_process_mode(img)) return 4;
  if (is_black_mode(img)) return 1;
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(img.inks.size(), 1, kMaxPlates));
}

// Four spot inks leave no free slot, so the underbase is then dropped even with `under` on; this
// keeps its index at 3 or less.
bool has_underbase(const ImgParams& img) {
  return img.under && !is_process_mode(img) &&
         (is_black_mode(img) || img.inks.size() < kMaxPlates);
}

std::int32_t underbase_index(const ImgParams& img) {
  if (!has_underbase(img)) return -1;
  return static_cast<std::int32_t>(ink_plate_count(img));
}

std::uint32_t plate_count(const ImgParams& img) {
  return ink_plate_count(img) + (has_underbase(img) ? 1 : 0);
}

std::vector<std::string> normalize_warp_order(const ImgParams& img) {
  std::vector<std::string> order;
  // Unknown and repeated names are dropped, then the gaps are filled: {cells, cells, polar} gives
  // cells, polar, mirror, slices, flow.
  for (const std::string& name : img.warp_order) {
    if (std::find(kWarpEffects.begin(), kWarpEffects.end(), name) == kWarpEffects.end()) continue;
    if (std::find(order.begin(), order.end(), name) != order.end()) continue;
    order.push_back(name);
  }
  for (const auto effect : kWarpEffects) {
    if (std::find(order.begin(), order.end(), effect) == order.end()) order.emplace_back(effect);
  }
  return order;
}

CellScale pattern_cell_scale(const ImgParams& img, std::uint32_t output_width) {
  // fmax also turns a NaN setting into the bound.
  const float lpi = std::fmax(img.lpi, 0.01f);
  // Relative mode needs a loaded image and otherwise falls back to dpi. Output width 2000 against
  // `ref_w` 1000 gives factor 2, as does 144 dpi; at 20 lpi the scale is then 10 / 20 * 2 = 1.
  const float factor = img.scale_mode == "rel" && output_width != 0
                           ? static_cast<float>(output_width) / std::fmax(img.ref_w, 1.0f)
                           : img.dpi / 72.0f;
  return CellScale{10.0f / lpi * factor, lpi};
}

}  // namespace ondarine
