#include "vector/contours.hpp"

#include <cstddef>

namespace ondarine {
namespace {

// The four sides of a pixel, in numbering order; each boundary edge is a (pixel, side) pair.
enum Side : std::uint8_t { Top = 0, Right = 1, Bottom = 2, Left = 3 };

// Direction of travel along each side with the ink on the right (y down).
constexpr int kSideDx[4] = {1, 0, -1, 0};
constexpr int kSideDy[4] = {0, 1, 0, -1};
// The pixel across each side.
constexpr int kNeighbourDx[4] = {0, 1, 0, -1};
constexpr int kNeighbourDy[4] = {-1, 0, 1, 0};
// Start corner of each side relative to the pixel's top-left corner.
constexpr int kStartDx[4] = {0, 1, 1, 0};
constexpr int kStartDy[4] = {0, 0, 1, 1};

class Tracer {
 public:
  Tracer(std::span<const std::uint8_t> bitmap, std::uint32_t width, std::uint32_t height)
      : bitmap_(bitmap), width_(width), height_(height),
        visited_(static_cast<std::size_t>(width) * height, 0) {}

  Contours run() {
    Contours contours;
    std::vector<LatticePoint> loop;
    for (std::int64_t y = 0; y < height_; ++y) {
      for (std::int64_t x = 0; x < width_; ++x) {
        if (!ink(x, y)) continue;
        for (int side = Top; side <= Left; ++side) {
          if (!is_boundary(x, y, side) || is_visited(x, y, side)) continue;
          walk(x, y, side, loop);
          keep_corners(loop, contours);
        }
      }
    }
    return contours;
  }

 private:
  struct Edge {
    std::int64_t x = 0, y = 0;  // the pixel
    int side = -1;              // -1: none
  };

  bool ink(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const std::size_t index = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    return index < bitmap_.size() && bitmap_[index] < 128;
  }

  // The side of an ink pixel borders paper.
  bool is_boundary(std::int64_t x, std::int64_t y, int side) const {
    return !ink(x + kNeighbourDx[side], y + kNeighbourDy[side]);
  }

  std::size_t flag_index(std::int64_t x, std::int64_t y) const {
    return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
  }
  bool is_visited(std::int64_t x, std::int64_t y, int side) const {
    return (visited_[flag_index(x, y)] >> side) & 1u;
  }
  void set_visited(std::int64_t x, std::int64_t y, int side) {
    visited_[flag_index(x, y)] |= static_cast<std::uint8_t>(1u << side);
  }

  // Outgoing boundary edges of the corner (cx, cy), in numbering order. Only the four pixels
  // around the corner decide them; two exist only where those pixels form a checkerboard.
  void outgoing(std::int64_t cx, std::int64_t cy, Edge& first, Edge& second) const {
    const bool tl = ink(cx - 1, cy - 1), tr = ink(cx, cy - 1);
    const bool bl = ink(cx - 1, cy), br = ink(cx, cy);
    Edge found[2];
    int count = 0;
    // Numbering runs row by row: the upper row's pixels (tl, tr) come first, then bl, br.
    if (tl && !bl) found[count++] = {cx - 1, cy - 1, Bottom};  // heads left
    if (tr && !tl) found[count++] = {cx, cy - 1, Left};        // heads up
    if (bl && !br) found[count++] = {cx - 1, cy, Right};       // heads down
    if (br && !tr) found[count++] = {cx, cy, Top};             // heads right
    first = count > 0 ? found[0] : Edge{};
    second = count > 1 ? found[1] : Edge{};
  }

  bool usable(const Edge& e) const { return e.side >= 0 && !is_visited(e.x, e.y, e.side); }

  void walk(std::int64_t x, std::int64_t y, int side, std::vector<LatticePoint>& loop) {
    loop.clear();
    Edge current{x, y, side};
    for (;;) {
      set_visited(current.x, current.y, current.side);
      const std::int64_t sx = current.x + kStartDx[current.side];
      const std::int64_t sy = current.y + kStartDy[current.side];
      loop.push_back({static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)});
      const int dx = kSideDx[current.side], dy = kSideDy[current.side];
      Edge a, b;
      outgoing(sx + dx, sy + dy, a, b);
      if (a.side >= 0 && b.side >= 0 && usable(a) && usable(b)) {
        // At a checkerboard corner turn right, so ink joins through edges, never corners.
        const bool a_turns_right = kSideDx[a.side] == -dy && kSideDy[a.side] == dx;
        current = a_turns_right ? a : b;
      } else if (usable(a)) {
        current = a;
      } else if (usable(b)) {
        current = b;
      } else {
        return;
      }
    }
  }

  static void keep_corners(const std::vector<LatticePoint>& loop, Contours& contours) {
    const std::size_t n = loop.size();
    Polygon polygon;
    for (std::size_t i = 0; i < n; ++i) {
      const LatticePoint& p = loop[(i + n - 1) % n];
      const LatticePoint& c = loop[i];
      const LatticePoint& q = loop[(i + 1) % n];
      const std::int64_t cross_a = std::int64_t{p.x - c.x} * (q.y - c.y);
      const std::int64_t cross_b = std::int64_t{p.y - c.y} * (q.x - c.x);
      if (cross_a != cross_b) polygon.push_back(c);
    }
    if (polygon.size() >= 3) contours.push_back(std::move(polygon));
  }

  std::span<const std::uint8_t> bitmap_;
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> visited_;  // one bit per side of each pixel
};

}  // namespace

Contours trace_contours(std::span<const std::uint8_t> bitmap, std::uint32_t width, std::uint32_t height) {
  // Corners are signed 32-bit coordinates; no plate comes near that size.
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFF - 1;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return {};
  return Tracer(bitmap, width, height).run();
}

}  // namespace ondarine
