/*
 * Checks the tracing of ink areas in a bitmap into closed polygons on the pixel-corner lattice,
 * and the path text made from them. Small drawn bitmaps fix exact corners, direction and the
 * treatment of pixels that touch only at a corner. Seeded random bitmaps then compare the tracer
 * with independent methods: an even-odd fill that rebuilds the bitmap, a plain edge-list tracer
 * that must give identical polygons, and a flood fill that must agree with the area numbers. The
 * seeds are fixed, so a failing round can be repeated.
 */
#include "vector/contours.hpp"
#include "vector/path_data.hpp"
#include "base/mulberry32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ondarine {
namespace {

// Bitmap from rows of '#' (ink) and '.' (paper).
struct Bitmap {
  // Pixels are stored row by row, one byte each. A value below 128 is ink.
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

Bitmap from_rows(const std::vector<std::string>& rows) {
  Bitmap b;
  b.height = static_cast<std::uint32_t>(rows.size());
  // The width comes from the first row, so there must be at least one row and the others must have
  // the same length.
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
    // The shoelace sum, widened to 64 bits before multiplying. For the pixel square (3,2) (4,2)
    // (4,3) (3,3) the terms are -2, 4, 3 and -3, which give 2, twice its area of 1.
    sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
  }
  return sum;
}

// Even-odd fill of all polygons at a pixel centre: a ray to the right crossing vertical edges.
bool filled(const Contours& contours, std::uint32_t px, std::uint32_t py) {
  // Vertices have whole coordinates, so a ray from the half-pixel centre can neither pass through
  // a vertex nor run along an edge, and no special case is needed.
  const double cx = px + 0.5, cy = py + 0.5;
  int crossings = 0;
  for (const Polygon& p : contours) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const LatticePoint& a = p[i];
      const LatticePoint& b = p[(i + 1) % p.size()];
      // Horizontal edges are parallel to the ray and cannot cross it.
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
  EXPECT_EQ(contours_path_data(trace(b), {}, 0.6f, true), "");
}

TEST(TraceContours, SinglePixel) {
  const Bitmap b = from_rows({"......", "......", "...#..", "......"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 1u);
  // The polygon starts at the top left corner and runs clockwise. Pixel (3,2) covers the lattice
  // from (3,2) to (4,3).
  EXPECT_EQ(c[0], (Polygon{{3, 2}, {4, 2}, {4, 3}, {3, 3}}));
  EXPECT_EQ(contours_path_data(c, {}, 0.0f, false), "M3 2L4 2L4 3L3 3Z");
  // The smooth form starts at the middle of the closing edge, (3,2.5). Each corner becomes the
  // control point of a curve that ends at the middle of the next edge.
  EXPECT_EQ(contours_path_data(c, {}, 0.0f, true), "M3 2.5Q3 2 3.5 2Q4 2 4 2.5Q4 3 3.5 3Q3 3 3 2.5Z");
  // With eps 1 the square would fall to 2 points, so it stays.
  EXPECT_EQ(contours_path_data(c, {}, 1.0f, false), "M3 2L4 2L4 3L3 3Z");
}

TEST(TraceContours, AllInkIsOneRectangle) {
  const Bitmap b = from_rows({"#####", "#####", "#####"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 1u);
  // Fifteen pixels leave only four vertices, because points along a straight side are dropped.
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {5, 0}, {5, 3}, {0, 3}}));
}

TEST(TraceContours, RingGivesOuterClockwiseAndHoleCounterClockwise) {
  const Bitmap b = from_rows({"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"});
  const Contours c = trace(b);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Polygon{{1, 1}, {5, 1}, {5, 5}, {1, 5}}));
  EXPECT_GT(twice_area(c[0]), 0);
  EXPECT_LT(twice_area(c[1]), 0);
  // The hole is 2 x 2 pixels, so twice its area is 8, negative because it runs the other way.
  EXPECT_EQ(twice_area(c[1]), -2 * 4);
}

TEST(TraceContours, CornerTouchingPixelsStaySeparate) {
  // Both checkerboard orientations; a pixel added between them joins them.
  struct Case {
    std::vector<std::string> rows;
    std::size_t polygons;
  };
  // Two pixels meeting only at a corner give two polygons. A third beside both makes one, and the
  // five pixels of the 3 x 3 pattern stay apart. The positive areas checked below show that none
  // of the polygons is a hole.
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
  // The outline passes through (2,1) twice, on the way into the middle pixel and on the way out,
  // so a vertex may be repeated within one polygon.
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 3}, {0, 3}}));
  EXPECT_GT(twice_area(c[0]), 0);
}

TEST(TraceContours, RandomBitmapsAreReproducedByEvenOddFill) {
  Mulberry32 rng(7);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t w = 1 + rng.next_u32() % 23, h = 1 + rng.next_u32() % 17;
    const double density = rng.next();
    std::vector<std::uint8_t> bytes(std::size_t{w} * h);
    // Ink takes values from 0 to 127 and paper from 128 to 255, so the threshold is tested with
    // the whole byte range and not just black and white.
    for (auto& v : bytes) v = rng.next() < density ? static_cast<std::uint8_t>(rng.next_u32() % 128)
                                                     : static_cast<std::uint8_t>(128 + rng.next_u32() % 128);
    const Contours c = trace_contours(bytes, w, h);
    for (const Polygon& p : c) {
      // A closed outline with only horizontal and vertical edges and no collinear vertices has at
      // least four corners.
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
  // The missing byte is the lower right pixel. The only ink is at the upper left, so the result is
  // its unit square.
  const std::vector<std::uint8_t> bytes = {0, 255, 255};  // a 2 x 2 bitmap missing its last byte
  const Contours c = trace_contours(bytes, 2, 2);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Polygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

// The tracing written the plain way, as a check on the pixel-neighbourhood walk: every boundary
// edge in a numbered list, each vertex's first and second outgoing edge, loops started in
// edge order and a right turn taken at checkerboard corners.
Contours trace_by_edge_list(const Bitmap& b) {
  // Anything outside the bitmap counts as paper, so ink on the border gets edges there too. The
  // range tests come first and guard the index.
  const auto ink = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < b.width && y < b.height && b.bytes[y * b.width + x] < 128;
  };
  struct Edge {
    std::int32_t sx, sy, ex, ey;
  };
  std::vector<Edge> edges;
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(b.height); ++y) {
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(b.width); ++x) {
      if (!ink(x, y)) continue;
      // The four sides run clockwise around the pixel, which keeps the ink on the right of each
      // edge. A side shared by two ink pixels gets no edge, so only boundaries remain.
      if (!ink(x, y - 1)) edges.push_back({x, y, x + 1, y});
      if (!ink(x + 1, y)) edges.push_back({x + 1, y, x + 1, y + 1});
      if (!ink(x, y + 1)) edges.push_back({x + 1, y + 1, x, y + 1});
      if (!ink(x - 1, y)) edges.push_back({x, y + 1, x, y});
    }
  }
  // There is one more vertex than pixels in each direction, hence the row length of width + 1.
  const auto vertex = [&](std::int32_t x, std::int32_t y) { return std::size_t(y) * (b.width + 1) + x; };
  // A vertex has at most two outgoing edges, and two only where ink pixels meet diagonally, so two
  // slots are enough. The value -1 means no edge.
  std::vector<int> first((b.width + 1) * (b.height + 1), -1), second(first.size(), -1);
  for (int i = 0; i < static_cast<int>(edges.size()); ++i) {
    int& slot = first[vertex(edges[i].sx, edges[i].sy)];
    (slot < 0 ? slot : second[vertex(edges[i].sx, edges[i].sy)]) = i;
  }
  std::vector<bool> visited(edges.size(), false);
  Contours contours;
  for (int start = 0; start < static_cast<int>(edges.size()); ++start) {
    if (visited[start]) continue;
    std::vector<LatticePoint> loop;
    // The walk ends when the edge's end has no unvisited outgoing edge, which happens on return to
    // the start because that edge was marked first.
    for (int current = start; current >= 0;) {
      const Edge e = edges[current];
      visited[current] = true;
      loop.push_back({e.sx, e.sy});
      const int a = first[vertex(e.ex, e.ey)], b2 = second[vertex(e.ex, e.ey)];
      const int dx = e.ex - e.sx, dy = e.ey - e.sy;
      if (a >= 0 && b2 >= 0 && !visited[a] && !visited[b2]) {
        // With y pointing down, a right turn takes (dx, dy) to (-dy, dx): heading right (1,0)
        // becomes heading down (0,1). Turning right at a checkerboard corner stays on the same
        // pixel and keeps diagonal neighbours apart.
        const bool right = edges[a].ex - edges[a].sx == -dy && edges[a].ey - edges[a].sy == dx;
        current = right ? a : b2;
      } else if (a >= 0 && !visited[a]) {
        current = a;
      } else {
        current = b2 >= 0 && !visited[b2] ? b2 : -1;
      }
    }
    Polygon polygon;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      // Adding the size before subtracting 1 keeps the unsigned index from wrapping below zero at
      // i = 0.
      const LatticePoint p = loop[(i + loop.size() - 1) % loop.size()], c = loop[i], n = loop[(i + 1) % loop.size()];
      // The products are equal when the three points lie on one line, so only real corners are
      // kept.
      if (std::int64_t{p.x - c.x} * (n.y - c.y) != std::int64_t{p.y - c.y} * (n.x - c.x)) polygon.push_back(c);
    }
    if (polygon.size() >= 3) contours.push_back(polygon);
  }
  return contours;
}

// A bitmap of 1 to max_side pixels a side, ink at a random density.
Bitmap random_bitmap(Mulberry32& rng, std::uint32_t max_side) {
  Bitmap b;
  // The remainder runs from 0 to max_side - 1, so max_side must not be 0 and each side is at least
  // 1.
  b.width = 1 + rng.next_u32() % max_side;
  b.height = 1 + rng.next_u32() % max_side;
  const double density = rng.next();
  for (std::uint32_t i = 0; i < b.width * b.height; ++i) b.bytes.push_back(rng.next() < density ? 0 : 255);
  return b;
}

TEST(TraceContours, SameAsTheEdgeListWalk) {
  Mulberry32 rng(11);
  for (int round = 0; round < 400; ++round) {
    const Bitmap b = random_bitmap(rng, 12);
    // The comparison is exact: polygon order and the starting vertex must agree too, not just the
    // shapes.
    ASSERT_EQ(trace(b), trace_by_edge_list(b)) << "round " << round;
  }
}

// Ink areas by flood fill through pixel sides: the label of every ink pixel.
std::vector<int> flood_areas(const Bitmap& b) {
  // Paper pixels keep -1, which the outline test uses to notice a polygon matched to paper.
  std::vector<int> label(b.bytes.size(), -1);
  int next = 0;
  for (std::size_t start = 0; start < b.bytes.size(); ++start) {
    if (b.bytes[start] >= 128 || label[start] >= 0) continue;
    std::vector<std::size_t> stack{start};
    // Pixels are labelled when pushed, not when popped, so none can enter the stack twice.
    label[start] = next;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const std::int64_t x = i % b.width, y = i / b.width;
      // Only the four side neighbours are visited, so ink touching at a corner gets separate
      // labels, as in the tracer.
      const std::int64_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : around) {
        if (nx < 0 || ny < 0 || nx >= b.width || ny >= b.height) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * b.width + static_cast<std::size_t>(nx);
        if (b.bytes[n] < 128 && label[n] < 0) label[n] = next, stack.push_back(n);
      }
    }
    ++next;
  }
  return label;
}

TEST(PlateOutlines, AreasAreTheInkJoinedThroughPixelSides) {
  Mulberry32 rng(17);
  for (int round = 0; round < 300; ++round) {
    const Bitmap b = random_bitmap(rng, 30);
    const PlateOutlines outlines = trace_plate_outlines(b.bytes, b.width, b.height);
    ASSERT_EQ(outlines.contours, trace(b));
    ASSERT_EQ(outlines.areas.size(), outlines.contours.size());
    const std::vector<int> label = flood_areas(b);
    std::vector<int> label_of_area;
    for (std::size_t i = 0; i < outlines.contours.size(); ++i) {
      // The ink pixel on the right of the polygon's first unit step.
      const Polygon& p = outlines.contours[i];
      // Polygon edges may be many pixels long, so the sign of each difference reduces the first
      // edge to a unit step of -1, 0 or 1.
      const int dx = (p[1].x > p[0].x) - (p[1].x < p[0].x), dy = (p[1].y > p[0].y) - (p[1].y < p[0].y);
      // From (3,2) a step right has pixel (3,2) below it, a step down has (2,2), a step left has
      // (2,1) and a step up has (3,1). Holes run the other way round, so their right side is ink
      // as well.
      const std::int64_t px = dx > 0 || dy < 0 ? p[0].x : p[0].x - 1;
      const std::int64_t py = dx > 0 || dy > 0 ? p[0].y : p[0].y - 1;
      const int expected = label[static_cast<std::size_t>(py * b.width + px)];
      ASSERT_GE(expected, 0) << "round " << round << " polygon " << i;
      const std::uint32_t area = outlines.areas[i];
      // Areas are numbered in the order of their first polygon, each ink area once.
      ASSERT_LE(area, label_of_area.size()) << "round " << round;
      if (area == label_of_area.size()) {
        // A new area number must belong to ink not seen before, otherwise one ink area would have
        // been split in two.
        ASSERT_EQ(std::count(label_of_area.begin(), label_of_area.end(), expected), 0) << "round " << round;
        label_of_area.push_back(expected);
      }
      // A repeated number must lead back to the same ink, so separate areas cannot share one. The
      // outline of a ring and its hole both carry the number of the ring.
      ASSERT_EQ(label_of_area[area], expected) << "round " << round << " polygon " << i;
    }
  }
}

}  // namespace
}  // namespace ondarine
