#include "doc/doc_geometry.hpp"

#include "base/numeric.hpp"
#include "presets/plates.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ondarine {

PixelSize output_size(const ImgParams& img, PixelSize picture, std::uint32_t max_side) {
  if (picture.width == 0 || picture.height == 0) return {};
  const double w1 = std::max(1.0, std::round(static_cast<double>(picture.width) * img.scale / 100.0));
  const double h1 = std::max(1.0, std::round(static_cast<double>(picture.height) * img.scale / 100.0));
  // NaN clamps to the lower bound, like every other unreadable size.
  const double mpx = std::isnan(img.max_mpx) ? 2.0 : std::clamp(static_cast<double>(img.max_mpx), 2.0, 120.0);
  const double budget = mpx * 1'000'000.0;
  double f = 1.0;
  if (w1 * h1 > budget) f = std::min(std::sqrt(budget / (w1 * h1)), 1.0);
  const double side = static_cast<double>(max_side);
  if (w1 > side) f = std::min(side / w1, f);
  if (h1 > side) f = std::min(side / h1, f);
  if (f < 1.0) {
    return {sat_cast<std::uint32_t>(std::max(1.0, std::floor(w1 * f))),
            sat_cast<std::uint32_t>(std::max(1.0, std::floor(h1 * f)))};
  }
  return {sat_cast<std::uint32_t>(w1), sat_cast<std::uint32_t>(h1)};
}

ScreenScale screen_scale(const ImgParams& img, std::uint32_t output_width) {
  const CellScale cell = pattern_cell_scale(img, output_width);
  return {cell.scale, cell.effective_lpi};
}

float rel_scale_factor(const ImgParams& img, std::uint32_t output_width) {
  if (img.scale_mode != "rel" || output_width == 0) return 1.0f;
  return static_cast<float>(output_width) / std::max(img.ref_w, 1.0f);
}

std::string base_name_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string plain_number_text(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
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
  // A resolution below 1 dpi would print an infinite size; it counts as 1 here.
  const float dpi_for_size = img.dpi >= 1.0f ? img.dpi : 1.0f;
  const float width_cm = static_cast<float>(width_px) / dpi_for_size * 2.54f;
  const float height_cm = static_cast<float>(height_px) / dpi_for_size * 2.54f;
  std::string title;
  title += base_name;
  title += " - " + plate;
  title += " - " + plain_number_text(angle) + "\xC2\xB0";
  title += " - " + plain_number_text(img.lpi) + " lpi";
  title += " - " + plain_number_text(img.dpi) + " dpi";
  title += " - " + one_decimal_text(width_cm) + "x" + one_decimal_text(height_cm) + " cm - Ondarine";
  return title;
}

}  // namespace ondarine
