#include "doc/doc_geometry.hpp"

#include "base/numeric.hpp"
#include "output/number_text.hpp"
#include "presets/plates.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ondarine {

PixelSize output_size(const ImgParams& img, PixelSize picture, std::uint32_t max_side) {
  if (picture.width == 0 || picture.height == 0) return {};
  // 32-bit floats throughout, so sides at a rounding or flooring boundary come out as the
  // stored settings have always given them.
  const float factor = img.scale / 100.0f;
  const float w1 = std::fmax(std::round(static_cast<float>(picture.width) * factor), 1.0f);
  const float h1 = std::fmax(std::round(static_cast<float>(picture.height) * factor), 1.0f);
  // NaN clamps to the lower bound, like every other unreadable size.
  const float mpx = std::isnan(img.max_mpx) ? 2.0f : std::clamp(img.max_mpx, 2.0f, 120.0f);
  const float budget = mpx * 1'000'000.0f;
  const float area = w1 * h1;
  float f = 1.0f;
  if (area > budget) f = std::fmin(std::sqrt(budget / area), 1.0f);
  const float side = static_cast<float>(max_side);
  if (w1 > side) f = std::fmin(f, side / w1);
  if (h1 > side) f = std::fmin(f, side / h1);
  if (f < 1.0f) {
    return {sat_cast<std::uint32_t>(std::fmax(std::floor(w1 * f), 1.0f)),
            sat_cast<std::uint32_t>(std::fmax(std::floor(h1 * f), 1.0f))};
  }
  return {sat_cast<std::uint32_t>(w1), sat_cast<std::uint32_t>(h1)};
}

ScreenScale screen_scale(const ImgParams& img, std::uint32_t output_width) {
  const CellScale cell = pattern_cell_scale(img, output_width);
  return {cell.scale, cell.effective_lpi};
}

float rel_scale_factor(const ImgParams& img, std::uint32_t output_width) {
  if (img.scale_mode != "rel" || output_width == 0) return 1.0f;
  // fmax, like the cell scale: a reference width that is not a number counts as 1.
  return static_cast<float>(output_width) / std::fmax(img.ref_w, 1.0f);
}

std::string base_name_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string plain_number_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0.0f ? "-inf" : "inf";
  // The shortest digits that read back as the same float, written out in plain positional form,
  // never with an exponent: 1e20 is 1 followed by twenty zeros, 1e-5 is 0.00001.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // The value is 0.digits x 10^(exponent + 1).
  const int point = exponent + 1;
  std::string out = sign;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

std::string one_decimal_text(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string export_title(const ImgParams& img, std::string_view base_name, std::uint32_t plate_index,
                         std::uint32_t width_px, std::uint32_t height_px) {
  const auto names = plate_names(img);
  const std::string plate = plate_index < names.size() ? names[plate_index] : std::string();
  float angle = 0.0f;
  if (static_cast<std::int64_t>(plate_index) == underbase_index(img)) {
    angle = img.under_angle;
  } else if (plate_index < 4) {
    angle = plate_angles(img)[plate_index];
  }
  // A resolution of 0 (or one that is not a number, or negative) would print an infinite or
  // meaningless size; it counts as 1 here. Any small positive resolution keeps its own size.
  const float dpi_for_size = img.dpi > 0.0f && std::isfinite(static_cast<float>(width_px) / img.dpi) &&
                                     std::isfinite(static_cast<float>(height_px) / img.dpi)
                                 ? img.dpi
                                 : 1.0f;
  const float width_cm = static_cast<float>(width_px) / dpi_for_size * 2.54f;
  const float height_cm = static_cast<float>(height_px) / dpi_for_size * 2.54f;
  std::string title;
  title += base_name;
  title += " - " + plate;
  title += " - " + plain_number_text(angle) + "\xC2\xB0";
  title += " - " + plain_number_text(img.lpi) + " lpi";
  title += " - " + dpi_display_text(img.dpi) + " dpi";
  title += " - " + one_decimal_text(width_cm) + "x" + one_decimal_text(height_cm) + " cm - Ondarine";
  return title;
}

}  // namespace ondarine
