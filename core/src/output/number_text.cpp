/*
 * Prints floats as locale-free decimal text with std::to_chars in fixed notation, so no exponent
 * can appear. append_fixed_float does the rounding and fixed_float_text wraps it; the two display
 * functions start from its two-decimal result.
 */
#include "output/number_text.hpp"

#include <charconv>
#include <cmath>

namespace ondarine {

float export_dpi(float dpi) {
  if (!std::isfinite(dpi) || dpi < 1.0f) return 1.0f;
  return dpi;
}

std::string shortest_float_text(float value) {
  if (!std::isfinite(value) || value == 0.0f) return "0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

void append_fixed_float(std::string& out, float value, int decimals) {
  // The comparison also matches -0.0, which is replaced by +0.0 so that no sign is printed.
  if (!std::isfinite(value) || value == 0.0f) value = 0.0f;
  char buffer[128];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc{}) {
    // Only a value wider than the buffer gets here; such sizes never reach a file.
    result = std::to_chars(buffer, buffer + sizeof buffer, 0.0f, std::chars_format::fixed, decimals);
  }
  // A tiny negative value rounds to "-0.00"; print it as zero.
  std::string_view text(buffer, result.ptr);
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string_view::npos) {
    text.remove_prefix(1);
  }
  out.append(text);
}

std::string fixed_float_text(float value, int decimals) {
  std::string out;
  append_fixed_float(out, value, decimals);
  return out;
}

std::string dpi_display_text(float dpi) {
  std::string text = fixed_float_text(dpi, 2);
  // With two decimals there is always a point, so the trim cannot reach whole digits: 600.00
  // becomes "600." and then "600", 72.50 becomes "72.5".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text;
}

int dpi_display_decimals(float dpi) {
  const std::string text = dpi_display_text(dpi);
  const std::size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace ondarine
