// Printer's marks around a plate: crop marks at the plate's corners, four registration targets
// (a circle with a cross) in the margin's corner squares and a one-line label under the plate.
// The geometry is computed once in page pixels (origin top left, y down) and drawn as pixels of
// a one-bit page, as an SVG group, or as PDF operators by the PDF writer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

struct MarkLine {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
};

struct MarkCircle {
  float cx = 0.0f, cy = 0.0f, r = 0.0f;
};

struct PrintMarks {
  // The cross bars of the four targets (each horizontal, then vertical), then the eight crop
  // marks: top left, top right, bottom left, bottom right, each horizontal, then vertical.
  std::array<MarkLine, 16> lines{};
  // Registration circles: top left, top right, bottom left, bottom right.
  std::array<MarkCircle, 4> circles{};
  std::string label;  // may be empty; only the characters that fit between the crop marks
  float label_x = 0.0f;  // start of the label's baseline, clear of the left crop mark
  float label_y = 0.0f;
  float font_size = 0.0f;  // in pixels
  std::uint32_t page_width = 0;  // plate width + 2 margins (saturated)
  std::uint32_t page_height = 0;
  std::uint32_t offset_x = 0;  // the plate's top-left pixel on the page: the margin
  std::uint32_t offset_y = 0;
  float stroke_width = 0.0f;  // line and circle stroke in pixels
};

// Geometry for a width x height plate at dpi (taken through export_dpi) with the given label.
// The label is sized, and cut when even the smallest size is too wide, so that in the raster
// page, the SVG and the PDF it stays one stroke width clear of the crop marks on the plate's
// left and right edges (and so of every other mark).
PrintMarks marks_geometry(std::uint32_t width, std::uint32_t height, float dpi, std::string_view label);

// Largest page, in pixels, that marks_page builds; a larger one is refused.
inline constexpr std::uint64_t kMaxMarksPagePixels = std::uint64_t{1} << 32;

// The plate placed on a white page of the marks' size, with the marks painted when draw_marks
// is set (the PDF writer draws its own as vectors). One byte per pixel, 0 ink, 255 paper.
// Refused with an error text when the page would be larger than kMaxMarksPagePixels or cannot
// be allocated, or when the plate buffer is shorter than width x height.
std::expected<std::vector<std::uint8_t>, std::string> marks_page(std::span<const std::uint8_t> plate,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 const PrintMarks& marks, bool draw_marks);

// The marks as SVG text in page coordinates: a stroked group of lines and circles, then the
// label as a text element when it is not empty. One run of text, no line breaks.
std::string marks_svg_group(const PrintMarks& marks);

// Rows of the 5 x 7 label glyph of a character, top row first, bit 4 the leftmost column;
// all zero for a character drawn blank.
std::array<std::uint8_t, 7> label_glyph(char32_t c);

}  // namespace ondarine
