#include "vector/contours.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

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

// The ink areas of a bitmap: horizontal runs of ink joined with the runs they touch through a
// side in the row above (union-find over runs, far smaller than a label per pixel).
class InkAreas {
 public:
  // Ink decides which pixels count, exactly as for the tracer.
  template <typename Ink>
  InkAreas(std::int64_t width, std::int64_t height, const Ink& ink) {
    row_first_.reserve(static_cast<std::size_t>(height) + 1);
    for (std::int64_t y = 0; y < height; ++y) {
      row_first_.push_back(static_cast<std::uint32_t>(begin_.size()));
      std::size_t above = y > 0 ? row_first_[static_cast<std::size_t>(y) - 1] : 0;
      const std::size_t above_end = begin_.size();
      for (std::int64_t x = 0; x < width;) {
        if (!ink(x, y)) {
          ++x;
          continue;
        }
        const std::int64_t start = x;
        while (x < width && ink(x, y)) ++x;
        const auto run = static_cast<std::uint32_t>(begin_.size());
        begin_.push_back(static_cast<std::uint32_t>(start));
        end_.push_back(static_cast<std::uint32_t>(x));
        parent_.push_back(run);
        // Runs of the row above that overlap [start, x) share a side with this one.
        while (above < above_end && end_[above] <= start) ++above;
        for (std::size_t a = above; a < above_end && begin_[a] < x; ++a) join(static_cast<std::uint32_t>(a), run);
        // A run reaching past x may touch the next run of this row too; the others cannot.
        while (above < above_end && end_[above] <= x) ++above;
      }
    }
    row_first_.push_back(static_cast<std::uint32_t>(begin_.size()));
    number_.assign(begin_.size(), kNone);
  }

  // Whether a bitmap of this size has few enough runs for 32-bit run numbers.
  static bool fits(std::int64_t width, std::int64_t height) {
    return (width / 2 + 1) * height < std::int64_t{std::numeric_limits<std::uint32_t>::max()};
  }

  // The area of the ink pixel (x, y), numbered in the order areas are first asked for.
  std::uint32_t area_of(std::int64_t x, std::int64_t y) {
    const auto first = begin_.begin() + row_first_[static_cast<std::size_t>(y)];
    const auto last = begin_.begin() + row_first_[static_cast<std::size_t>(y) + 1];
    const auto run = static_cast<std::uint32_t>(std::upper_bound(first, last, static_cast<std::uint32_t>(x)) -
                                                 begin_.begin() - 1);
    std::uint32_t& number = number_[root(run)];
    if (number == kNone) number = next_number_++;
    return number;
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t root(std::uint32_t run) {
    while (parent_[run] != run) {
      parent_[run] = parent_[parent_[run]];
      run = parent_[run];
    }
    return run;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

  std::vector<std::uint32_t> row_first_;  // first run of each row, then the run count
  std::vector<std::uint32_t> begin_;      // first column of each run
  std::vector<std::uint32_t> end_;        // column after each run
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> number_;     // area number of each root run
  std::uint32_t next_number_ = 0;
};

class Tracer {
 public:
  Tracer(std::span<const std::uint8_t> bitmap, std::uint32_t width, std::uint32_t height)
      : bitmap_(bitmap), width_(width), height_(height),
        visited_(static_cast<std::size_t>(width) * height, 0) {}

  // With areas, each polygon's ink area is numbered too: every pixel along one loop is ink of
  // one area, so the pixel whose side started the loop names it.
  PlateOutlines run(bool with_areas) {
    PlateOutlines outlines;
    std::optional<InkAreas> areas;
    if (with_areas) areas.emplace(width_, height_, [this](std::int64_t x, std::int64_t y) { return ink(x, y); });
    std::vector<LatticePoint> loop;
    for (std::int64_t y = 0; y < height_; ++y) {
      for (std::int64_t x = 0; x < width_; ++x) {
        if (!ink(x, y)) continue;
        for (int side = Top; side <= Left; ++side) {
          if (!is_boundary(x, y, side) || is_visited(x, y, side)) continue;
          walk(x, y, side, loop);
          if (keep_corners(loop, outlines.contours) && areas) outlines.areas.push_back(areas->area_of(x, y));
        }
      }
    }
    if (!areas) outlines.areas.assign(outlines.contours.size(), 0);
    return outlines;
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

  // Appends the loop's corners as a polygon; false when fewer than 3 remain.
  static bool keep_corners(const std::vector<LatticePoint>& loop, Contours& contours) {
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
    if (polygon.size() < 3) return false;
    contours.push_back(std::move(polygon));
    return true;
  }

  std::span<const std::uint8_t> bitmap_;
  std::int64_t width_;
  std::int64_t height_;
  std::vector<std::uint8_t> visited_;  // one bit per side of each pixel
};

// Corners are signed 32-bit coordinates; no plate comes near that size.
bool traceable(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFF - 1;
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

Contours trace_contours(std::span<const std::uint8_t> bitmap, std::uint32_t width, std::uint32_t height) {
  if (!traceable(width, height)) return {};
  return Tracer(bitmap, width, height).run(false).contours;
}

PlateOutlines trace_plate_outlines(std::span<const std::uint8_t> bitmap, std::uint32_t width,
                                   std::uint32_t height) {
  if (!traceable(width, height)) return {};
  // Beyond 32-bit run numbers every polygon counts as one area: one path, as correct as ever.
  return Tracer(bitmap, width, height).run(InkAreas::fits(width, height));
}

}  // namespace ondarine
