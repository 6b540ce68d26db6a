// Traced polygons as SVG path data: optional Ramer-Douglas-Peucker simplification with a
// tolerance in pixels, then straight segments or quadratic curves through the edge midpoints.
#pragma once

#include <string>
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
// "M" mid(p(n-1), p0), then "Q" p(i) " " mid(p(i), p(i+1)) for each i, "Z".
std::string quadratic_path(const std::vector<PathPoint>& points);

// "x y".
std::string format_point(float x, float y);
// A whole value as an integer ("12"), any other with one decimal and a trailing ".0" removed
// ("12.5"; 12.25 gives "12.2"). A non-finite value is written as 0.
std::string format_coord(float value);

// Path data of all polygons, one after the other without separators.
std::string contours_path_data(const Contours& contours, float eps, bool smooth);
// The same, appended to out (the SVG writers build the whole document in one buffer).
void append_contours_path_data(std::string& out, const Contours& contours, float eps, bool smooth);

}  // namespace ondarine
