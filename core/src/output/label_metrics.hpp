// Widths of the marks label as each writer sets it, so the label can be sized to stay clear of
// the crop marks in every output: the 5 x 7 raster font of the PNG pages, the SVG's generic
// monospace face and the PDF's Helvetica.
#pragma once

#include <cstdint>
#include <string_view>

namespace ondarine {

// Pixels the raster font advances per character at a font size: round(6 k) with
// k = max(font size / 8, 1). Every character advances, blank ones included.
std::uint64_t raster_label_advance(float font_size);

// Advance of one monospace cell in ems assumed for the SVG text. A viewer picks its own face;
// the common ones advance 0.5 to 0.612 em (DejaVu Sans Mono 0.602, Space Mono 0.612), so this
// bound holds for all of them.
inline constexpr float kSvgMonospaceAdvance = 0.62f;

// Monospace cells of the text: one per scalar value, two for an East Asian wide or full-width
// character (a viewer sets those twice as wide, usually from a fallback face).
std::uint64_t monospace_cells(std::string_view text);

// Width in ems of the text in the PDF's Helvetica as the PDF writer shows it: every scalar value
// outside 32..126 is shown as "?". From the standard Helvetica advance widths (1/1000 em).
float helvetica_text_width(std::string_view text);

// How far a vector outline may reach past its advance box on either side, in ems (Helvetica's
// "j" starts 0.017 em before its origin); the label keeps this much more room in SVG and PDF.
inline constexpr float kOutlineOverhang = 0.05f;

}  // namespace ondarine
