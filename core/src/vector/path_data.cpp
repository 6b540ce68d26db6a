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

void append_quadratic_path(std::string& out, const std::vector<PathPoint>& points) {
  const std::size_t n = points.size();
  if (n == 0) return;
  out.push_back('M');
  append_point(out, midpoint(points[n - 1], points[0]));
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back('Q');
    append_point(out, points[i]);
    out.push_back(' ');
    append_point(out, midpoint(points[i], points[(i + 1) % n]));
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

std::string quadratic_path(const std::vector<PathPoint>& points) {
  std::string out;
  append_quadratic_path(out, points);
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

void append_contours_path_data(std::string& out, const Contours& contours, float eps, bool smooth) {
  for (const Polygon& polygon : contours) {
    const std::vector<PathPoint> points = simplify_closed(polygon, eps);
    if (smooth) {
      append_quadratic_path(out, points);
    } else {
      append_polygon_path(out, points);
    }
  }
}

std::string contours_path_data(const Contours& contours, float eps, bool smooth) {
  std::string out;
  append_contours_path_data(out, contours, eps, smooth);
  return out;
}

}  // namespace ondarine
