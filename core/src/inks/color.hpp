// Colour texts and the colour maths every ink, paper and swatch shares: reading "#RRGGBB"-style
// texts, the sRGB transfer function and relative luminance.
#pragma once

#include <string_view>

namespace ondarine {

// Three channels in 0..1; sRGB-encoded right after parsing, linear light after decoding.
struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(const Rgb&) const = default;
};

// Reads a colour text: surrounding white space trimmed, every leading '#' removed, a
// three-digit text doubled digit by digit, then an unsigned 32-bit hexadecimal number whose
// bits 16..23, 8..15 and 0..7 give red, green and blue. Never fails: unreadable text is black.
Rgb parse_hex_color(std::string_view text);

// sRGB transfer function, encoded value to linear light.
float srgb_to_linear(float c);
Rgb srgb_to_linear(Rgb c);

// Relative luminance of a linear-light colour.
float relative_luminance(Rgb linear);

// Luminance of a colour text: parsed, decoded to linear light, weighted.
float hex_luminance(std::string_view text);

}  // namespace ondarine
