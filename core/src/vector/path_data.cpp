#include "vector/path_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

float squared_distance(PathPoint a, PathPoint b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Squared distance from p to the segment a-b (to a when the segment is a single point).
float squared_segment_distance(PathPoint p, PathPoint a, PathPoint b) {
  const float vx = b.x - a.x;
  const float vy = b.y - a.y;
  const float length = vx * vx + vy * vy;
  if (length == 0.0f) return squared_distance(p, a);
  float t = ((p.x - a.x) * vx + (p.y - a.y) * vy) / length;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float ex = p.x - a.x - t * vx;
  const float ey = p.y - a.y - t * vy;
  return ex * ex + ey * ey;
}

void append_coord(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  char buffer[64];
  if (std::round(value) == value) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, sat_cast<std::int64_t>(value));
    out.append(buffer, r.ptr);
    return;
  }
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  std::string_view text(buffer, r.ptr);
  if (text.ends_with(".0")) text.remove_suffix(2);
  if (text == "-0") text = "0";
  out.append(text);
}

void append_point(std::string& out, PathPoint p) {
  append_coord(out, p.x);
  out.push_back(' ');
  append_coord(out, p.y);
}

PathPoint midpoint(PathPoint a, PathPoint b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

void append_polygon_path(std::string& out, const std::vector<PathPoint>& points) {
  if (points.empty()) return;
  out.push_back('M');
  append_point(out, points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) {
    out.push_back('L');
    append_point(out, points[i]);
  }
  out.push_back('Z');
}

// The point a fraction t of the way from p to q; halfway is the exact midpoint, so that the
// curves of two neighbouring corners meet without a gap.
PathPoint along(PathPoint p, PathPoint q, float t) {
  if (t == 0.5f) return midpoint(p, q);
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

bool on_border(PathPoint p, PlateFrame frame) {
  if (frame.width == 0 && frame.height == 0) return false;
  return p.x == 0.0f || p.y == 0.0f || p.x == static_cast<float>(frame.width) ||
         p.y == static_cast<float>(frame.height);
}

// Where a corner's curve starts and ends, as the same fraction of its incoming and outgoing
// edges measured from the corner; 0 for a sharp corner.
float corner_leg(PathPoint previous, PathPoint corner, PathPoint next, PlateFrame frame) {
  if (on_border(corner, frame)) return 0.0f;
  // With leg t the curve's middle lies at corner + t * ((previous - corner) + (next - corner)) / 4;
  // the leg shrinks from half the edges until that point is within the tolerance of the corner.
  const float x = 0.125f * ((previous.x - corner.x) + (next.x - corner.x));
  const float y = 0.125f * ((previous.y - corner.y) + (next.y - corner.y));
  const float stray = std::sqrt(x * x + y * y);
  if (!(stray > path_corner_tolerance)) return 0.5f;
  return 0.5f * path_corner_tolerance / stray;
}

void append_quadratic_path(std::string& out, const std::vector<PathPoint>& points, PlateFrame frame) {
  const std::size_t n = points.size();
  if (n == 0) return;
  std::vector<float> legs(n);
  for (std::size_t i = 0; i < n; ++i) {
    legs[i] = corner_leg(points[(i + n - 1) % n], points[i], points[(i + 1) % n], frame);
  }
  const auto entry = [&](std::size_t i) { return along(points[i], points[(i + n - 1) % n], legs[i]); };
  const auto exit = [&](std::size_t i) { return along(points[i], points[(i + 1) % n], legs[i]); };
  out.push_back('M');
  append_point(out, entry(0));
  for (std::size_t i = 0; i < n; ++i) {
    // A sharp corner was reached by the straight segment before it (or is where the path starts).
    if (legs[i] > 0.0f) {
      out.push_back('Q');
      append_point(out, points[i]);
      out.push_back(' ');
      append_point(out, exit(i));
    }
    // The straight part of the edge up to the next corner's curve; the last edge is closed by "Z".
    const std::size_t next = i + 1;
    if (next < n && !(exit(i) == entry(next))) {
      out.push_back('L');
      append_point(out, entry(next));
    }
  }
  out.push_back('Z');
}

std::vector<PathPoint> as_floats(const Polygon& polygon) {
  std::vector<PathPoint> points;
  points.reserve(polygon.size());
  for (const LatticePoint& p : polygon) {
    points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  }
  return points;
}

}  // namespace

std::vector<PathPoint> simplify_rdp(const std::vector<PathPoint>& points, float eps) {
  const std::size_t n = points.size();
  if (n <= 2) return points;
  std::vector<std::uint8_t> kept(n, 0);
  kept[0] = kept[n - 1] = 1;
  const float limit = eps * eps;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [i, j] = spans.back();
    if (j <= i + 1) {
      spans.pop_back();
      continue;
    }
    float farthest = -1.0f;
    std::size_t m = i + 1;
    for (std::size_t k = i + 1; k < j; ++k) {
      const float d = squared_segment_distance(points[k], points[i], points[j]);
      if (d > farthest) farthest = d, m = k;
    }
    if (farthest > limit) {
      kept[m] = 1;
      spans.back() = {i, m};
      spans.push_back({m, j});  // handled next
    } else {
      spans.pop_back();
    }
  }
  std::vector<PathPoint> result;
  for (std::size_t k = 0; k < n; ++k) {
    if (kept[k]) result.push_back(points[k]);
  }
  return result;
}

std::vector<PathPoint> simplify_closed(const Polygon& polygon, float eps) {
  std::vector<PathPoint> points = as_floats(polygon);
  if (!(eps > 0.0f) || points.size() <= 3) return points;
  std::size_t k = 1;
  float farthest = squared_distance(points[1], points[0]);
  for (std::size_t i = 2; i < points.size(); ++i) {
    const float d = squared_distance(points[i], points[0]);
    if (d > farthest) farthest = d, k = i;
  }
  const std::vector<PathPoint> first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  std::vector<PathPoint> second(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
  second.push_back(points[0]);
  const std::vector<PathPoint> a = simplify_rdp(first, eps);
  const std::vector<PathPoint> b = simplify_rdp(second, eps);
  std::vector<PathPoint> result(a.begin(), a.end() - 1);
  result.insert(result.end(), b.begin(), b.end() - 1);
  if (result.size() < 3) return points;
  return result;
}

std::string polygon_path(const std::vector<PathPoint>& points) {
  std::string out;
  append_polygon_path(out, points);
  return out;
}

std::string quadratic_path(const std::vector<PathPoint>& points, PlateFrame frame) {
  std::string out;
  append_quadratic_path(out, points, frame);
  return out;
}

std::string format_point(float x, float y) {
  std::string out;
  append_point(out, {x, y});
  return out;
}

std::string format_coord(float value) {
  std::string out;
  append_coord(out, value);
  return out;
}

void append_contours_path_data(std::string& out, const Contours& contours, PlateFrame frame, float eps,
                               bool smooth) {
  for (const Polygon& polygon : contours) {
    const std::vector<PathPoint> points = simplify_closed(polygon, eps);
    if (smooth) {
      append_quadratic_path(out, points, frame);
    } else {
      append_polygon_path(out, points);
    }
  }
}

std::string contours_path_data(const Contours& contours, PlateFrame frame, float eps, bool smooth) {
  std::string out;
  append_contours_path_data(out, contours, frame, eps, smooth);
  return out;
}

}  // namespace ondarine
