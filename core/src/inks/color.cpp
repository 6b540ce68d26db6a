/*
 * Turns colour texts into three float channels and reduces them to linear light and luminance.
 * Parsing runs in stages: white space is stripped one UTF-8 character at a time, the '#' signs go,
 * and what remains must be a hexadecimal number. A failed parse becomes the value 0 instead of an
 * error, so callers cannot tell bad text from real black. The luminance weights apply to linear
 * light, so channels have to be decoded before they are weighted.
 */
#include "inks/color.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace ondarine {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 white-space character that starts the text, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
  std::size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; }
  else return 0;  // no white space needs four bytes
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  return is_unicode_space(c) ? len : 0;
}

// Length of the UTF-8 white-space character that ends the text, or 0.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const auto first = static_cast<unsigned char>(s[s.size() - len]);
    if ((first & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // The character must fill all bytes up to the end; a sequence cut short or followed by stray
    // continuation bytes counts as no space.
    return leading_space(s.substr(s.size() - len)) == len ? len : 0;
  }
  return 0;
}

std::string_view trim_space(std::string_view s) {
  while (const std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (const std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One optional '+', then one or more hex digits and nothing else, fitting in 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is; leading
    // zeros are harmless.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Rgb parse_hex_color(std::string_view text) {
  std::string_view s = trim_space(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // Declared outside the if because `s` points into it until the parse. "f80" becomes "ff8800",
  // while "+ab" becomes "++aabb", whose second '+' makes it black.
  char doubled[6];
  if (s.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) doubled[2 * i] = doubled[2 * i + 1] = s[i];
    s = std::string_view(doubled, 6);
  }
  // Other lengths are not rejected: "12" gives only blue 18/255, and bits above 23 are ignored.
  const std::uint32_t v = parse_hex_u32(s).value_or(0);
  return Rgb{static_cast<float>((v >> 16) & 0xFF) / 255.0f,
             static_cast<float>((v >> 8) & 0xFF) / 255.0f,
             static_cast<float>(v & 0xFF) / 255.0f};
}

float srgb_to_linear(float c) {
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Rgb srgb_to_linear(Rgb c) {
  return Rgb{srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)};
}

float relative_luminance(Rgb linear) {
  return 0.2126f * linear.r + 0.7152f * linear.g + 0.0722f * linear.b;
}

float hex_luminance(std::string_view text) {
  return relative_luminance(srgb_to_linear(parse_hex_color(text)));
}

}  // namespace ondarine
