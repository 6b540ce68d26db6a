// Traced polygons as SVG path data: optional Ramer-Douglas-Peucker simplification with a
// tolerance in pixels, then straight segments or quadratic curves through the edge midpoints,
// spelt in the long absolute form or in the short relative one the SVG files hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vector/contours.hpp"

namespace ondarine {

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// Simplifies a closed polygon: split at point 0 and the point farthest from it, simplify both
// halves, join them. With eps <= 0, 3 points or fewer, or a result under 3 points, the polygon
// comes back unchanged (as floats).
std::vector<PathPoint> simplify_closed(const Polygon& polygon, float eps);

// Ramer-Douglas-Peucker over an open list: the kept points in input order; lists of 2 points or
// fewer come back unchanged. A point is kept when its squared distance to the current segment
// is strictly greater than eps squared.
std::vector<PathPoint> simplify_rdp(const std::vector<PathPoint>& points, float eps);

// "M" p0, "L" p1 ... "L" p(n-1), "Z".
std::string polygon_path(const std::vector<PathPoint>& points);
// The plate a polygon was traced from: its corners on the plate's border stay sharp.
struct PlateFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// How far a rounded corner may stray from the traced corner, in pixels. The staircase of one-
// and two-pixel steps is rounded through its edge midpoints; the corner between long straight
// runs is only eased by a fraction of a pixel instead of losing an arc of solid ink.
inline constexpr float path_corner_tolerance = 0.5f;

// Quadratic curves with the polygon's corners as control points. Each corner's curve starts and
// ends on its two edges, at most halfway along them ("M" mid(p(n-1), p0), then "Q" p(i) " "
// mid(p(i), p(i+1)) when every corner is a small step); nearer to the corner when the curve would
// otherwise stray more than path_corner_tolerance from it, with "L" segments between the curves.
// A corner on the border of `frame` stays sharp ("L" to it).
std::string quadratic_path(const std::vector<PathPoint>& points, PlateFrame frame = {});

// "x y".
std::string format_point(float x, float y);
// A whole value as an integer ("12"), any other with one decimal and a trailing ".0" removed
// ("12.5"; 12.25 gives "12.2"). A non-finite value is written as 0.
std::string format_coord(float value);

// Path data of all polygons of a plate, one after the other without separators.
std::string contours_path_data(const Contours& contours, PlateFrame frame, float eps, bool smooth);

// The same outlines in the short form the SVG files hold: relative commands, a command letter
// only where the command changes, "h" and "v" for level and upright lines, "t" where a curve's
// control point mirrors the one before, no trailing zeros, and a space only where no minus sign
// separates two numbers. Coordinates are rounded as format_coord rounds them and the relative
// steps are taken between the rounded values, so the drawing is exactly that of the long form.
std::string short_path_data(const Contours& contours, PlateFrame frame, float eps, bool smooth);

// Soft limit of one path element's data. libxml2 2.9 readers (xmllint, rsvg-convert) let go of
// the text they have read only now and then at an element's end, and refuse a document once
// more than 10,000,000 bytes have piled up: path elements of a few tens of kilobytes give them
// that chance thousands of times in such a stretch, elements of hundreds of kilobytes too seldom.
inline constexpr std::size_t path_data_budget = std::size_t{1} << 14;

// Appends the outlines in the short form as one or more path elements, each written as `open`,
// its data and `close`. The polygons of one ink area (areas[i] is the area of polygon i; without
// a number for every polygon all form one area) always share an element, so that the even-odd
// fill of every element draws exactly its areas and the elements together draw what one path
// of all polygons would. A new element starts once the data of the current one has reached
// `budget` bytes; with no polygons one empty element is written. An area whose text alone
// would exceed twice the budget (one area can cover most of a dark plate) is cut into tiles of
// about the budget each along pixel edges: the outlines are cut where they cross a tile's edge
// and closed along it, tiles meet exactly on their common edge and never overlap, and every
// pixel lies wholly in one tile, so the tiles draw what the whole area draws. The points where
// a cut crosses a slanted line or a curve, and the control points of cut curves, are written to
// a hundredth of a pixel; in the straight form without simplification every cut point is a
// pixel corner.
void append_path_elements(std::string& out, const Contours& contours, std::span<const std::uint32_t> areas,
                          PlateFrame frame, float eps, bool smooth, std::string_view open, std::string_view close,
                          std::size_t budget = path_data_budget);

}  // namespace ondarine
