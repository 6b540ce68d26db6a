#include "vector/contours.hpp"
#include "vector/path_data.hpp"
#include "base/mulberry32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ondarine {
namespace {

// Bitmap from rows of '#' (ink) and '.' (paper).
struct Bitmap {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

Bitmap from_rows(const std::vector<std::string>& rows) {
  Bitmap b;
  b.height = static_cast<std::uint32_t>(rows.size());
  b.width = static_cast<std::uint32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row) b.bytes.push_back(c == '#' ? 0 : 255);
  }
  return b;
}

Contours trace(const Bitmap& b) { return trace_contours(b.bytes, b.width, b.height); }

// Twice the signed area; positive for clockwise polygons on screen (y down).
std::int64_t twice_area(const Polygon& p) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const LatticePoint& a = p[i];
    const LatticePoint& b = p[(i + 1) % p.size()];
    sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
  }
  return sum;
}

// Even-odd fill of all polygons at a pixel centre: a ray to the right crossing vertical edges.
bool filled(const Contours& contours, std::uint32_t px, std::uint32_t py) {
  const double cx = px + 0.5, cy = py + 0.5;
  int crossings = 0;
  for (const Polygon& p : contours) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const LatticePoint& a = p[i];
      const LatticePoint& b = p[(i + 1) % p.size()];
      if (a.x != b.x) continue;
      const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      if (a.x > cx && cy > lo && cy < hi) ++crossings;
    }
  }
  return crossings % 2 == 1;
}

TEST(TraceContours, AllPaperGivesNothing) {
  const Bitmap b = from_rows({"....", "...."});
  EXPECT_TRUE(trace(b).empty());
  EXPECT_EQ(contours_path_data(trace(b), 0.6f, true), "");
}

TEST(TraceContours, SinglePixel) {
  const Bitmap b = from_rows({"......", "......", "...#..", "......"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Polygon{{3, 2}, {4, 2}, {4, 3}, {3, 3}}));
  EXPECT_EQ(contours_path_data(c, 0.0f, false), "M3 2L4 2L4 3L3 3Z");
  EXPECT_EQ(contours_path_data(c, 0.0f, true), "M3 2.5Q3 2 3.5 2Q4 2 4 2.5Q4 3 3.5 3Q3 3 3 2.5Z");
  // With eps 1 the square would fall to 2 points, so it stays.
  EXPECT_EQ(contours_path_data(c, 1.0f, false), "M3 2L4 2L4 3L3 3Z");
}

TEST(TraceContours, AllInkIsOneRectangle) {
  const Bitmap b = from_rows({"#####", "#####", "#####"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {5, 0}, {5, 3}, {0, 3}}));
}

TEST(TraceContours, RingGivesOuterClockwiseAndHoleCounterClockwise) {
  const Bitmap b = from_rows({"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Polygon{{1, 1}, {5, 1}, {5, 5}, {1, 5}}));
  EXPECT_GT(twice_area(c[0]), 0);
  EXPECT_LT(twice_area(c[1]), 0);
  EXPECT_EQ(twice_area(c[1]), -2 * 4);
}

TEST(TraceContours, CornerTouchingPixelsStaySeparate) {
  // Both checkerboard orientations; a pixel added between them joins them.
  struct Case {
    std::vector<std::string> rows;
    std::size_t polygons;
  };
  const Case cases[] = {
      {{"#.", ".#"}, 2},
      {{".#", "#."}, 2},
      {{"#.", "##"}, 1},
      {{".#", "##"}, 1},
      {{"#.#", ".#.", "#.#"}, 5},
  };
  for (const Case& k : cases) {
    const Contours c = trace(from_rows(k.rows));
    EXPECT_EQ(c.size(), k.polygons) << k.rows[0];
    for (const Polygon& p : c) EXPECT_GT(twice_area(p), 0);
  }
}

TEST(TraceContours, PaperTouchingOutsideAtCornerJoinsIt) {
  // Ink never joins through a corner, so paper does: the middle paper pixel, touching the
  // outer paper only at a corner, is part of the one outline rather than a hole.
  const Bitmap b = from_rows({"##.", "#.#", "###"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 3}, {0, 3}}));
  EXPECT_GT(twice_area(c[0]), 0);
}

TEST(TraceContours, RandomBitmapsAreReproducedByEvenOddFill) {
  Mulberry32 rng(7);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t w = 1 + rng.next_u32() % 23, h = 1 + rng.next_u32() % 17;
    const double density = rng.next();
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    for (auto& v : bytes) v = rng.next() < density ? static_cast<std::uint8_t>(rng.next_u32() % 128)
                                                     : static_cast<std::uint8_t>(128 + rng.next_u32() % 128);
    const Contours c = trace_contours(bytes, w, h);
    for (const Polygon& p : c) {
      ASSERT_GE(p.size(), 4u);
      for (std::size_t i = 0; i < p.size(); ++i) {
        const LatticePoint& a = p[i];
        const LatticePoint& b = p[(i + 1) % p.size()];
        const LatticePoint& n = p[(i + 2) % p.size()];
        ASSERT_TRUE(a.x == b.x || a.y == b.y) << "only axis-aligned edges";
        ASSERT_FALSE((a.x == b.x && b.x == n.x) || (a.y == b.y && b.y == n.y)) << "no collinear vertex";
      }
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        ASSERT_EQ(filled(c, x, y), bytes[y * w + x] < 128) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

TEST(TraceContours, ShortBufferCountsMissingPixelsAsPaper) {
  const std::vector<std::uint8_t> bytes = {0, 255, 255};  // a 2 x 2 bitmap missing its last byte
  const Contours c = trace_contours(bytes, 2, 2);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

}  // namespace
}  // namespace ondarine
