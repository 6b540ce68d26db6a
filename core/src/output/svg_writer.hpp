// SVG documents of traced plates: a plain document with one path in one colour, and a layered
// one with an Inkscape layer per plate (and one for the printer's marks). Sizes are inches at
// the given dpi over a viewBox in page pixels; paths are filled with the even-odd rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/print_marks.hpp"
#include "vector/contours.hpp"

namespace ondarine {

struct SvgLayer {
  std::string name;   // the plate name; cleaned for the layer's id and label
  std::string color;  // fill colour, #RRGGBB
  Contours contours;  // the traced outlines of the plate
  bool multiply = false;  // blend with the multiply mode
  // The ink area of each polygon (PlateOutlines); without them all polygons form one area.
  std::vector<std::uint32_t> areas;
};

struct SvgOptions {
  std::optional<std::string> fill;   // fill of a plain document's path; none means "#000000"
  std::optional<std::string> paper;  // a layered document's paper rectangle, when present
  std::optional<PrintMarks> marks;   // when present, the document is the page with marks
  float eps = 0.0f;                  // simplification tolerance in pixels
  bool smooth = false;               // quadratic curves instead of straight segments
};

// dpi is taken through export_dpi. Every text from outside (colours, names) is escaped. A plate's
// outlines are written as one or more path elements of whole ink areas (areas as in SvgLayer),
// each well below the attribute sizes XML readers accept.
std::string write_plain_svg(const Contours& contours, std::span<const std::uint32_t> areas, std::uint32_t width,
                            std::uint32_t height, float dpi, const SvgOptions& options);
std::string write_layered_svg(std::span<const SvgLayer> layers, std::uint32_t width, std::uint32_t height,
                              float dpi, const SvgOptions& options);

// Letters and digits (Unicode) and "-" kept, every other character "_": "Rouge vif" -> Rouge_vif.
std::string layer_id(std::string_view name);
// The name without double quotes, ampersands and angle brackets: "A & B" -> "A  B".
std::string layer_label(std::string_view name);

// "#RRGGBB" of an ink colour in 0..1: negatives count as 0, values above 1 as 255, otherwise
// round(v x 255) with halves away from zero.
std::string ink_color_text(float red, float green, float blue);

// The title of plate 0 with its first " - {plate} - " replaced by " - {product} - ", naming a
// file that holds every plate ("composite", "couches").
std::string retitle_for_all_plates(std::string_view title, std::string_view first_plate,
                                   std::string_view product);

}  // namespace ondarine
