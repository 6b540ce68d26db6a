// Tracing of a one-bit plate into closed polygons that run exactly along the pixel edges.
//
// Every boundary runs with the ink on its right-hand side as seen on screen (y down): outer
// boundaries go clockwise, holes counter-clockwise. Two ink areas that touch only at a corner
// stay separate polygons. Vertices where the boundary runs straight on are left out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// A pixel corner: 0 <= x <= width, 0 <= y <= height.
struct LatticePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const LatticePoint&, const LatticePoint&) = default;
};

// A closed polygon; the segment from the last point back to the first is implied.
using Polygon = std::vector<LatticePoint>;
using Contours = std::vector<Polygon>;

// A pixel is ink when its byte is below 128; pixels outside the bitmap, and any the buffer is
// too short to hold, count as paper. Polygons come in the order of their first boundary edge
// (pixels row by row, sides top, right, bottom, left), each starting at the first corner reached
// from that edge's start, the top-left corner of an area's top-most, left-most pixel. A side
// beyond the signed 32-bit range gives no polygons.
Contours trace_contours(std::span<const std::uint8_t> bitmap, std::uint32_t width, std::uint32_t height);

// The polygons of a plate (as trace_contours gives them) with the ink area each one bounds. An
// ink area is a set of ink pixels joined through their sides; its polygons are its outline and
// the outlines of its holes, so the even-odd fill of one area's polygons draws exactly its
// pixels, and areas can be drawn by separate paths. Areas nested in a hole are areas of their own.
struct PlateOutlines {
  Contours contours;
  // The area of each polygon, numbered from 0 in the order of the areas' first polygons.
  std::vector<std::uint32_t> areas;
};
PlateOutlines trace_plate_outlines(std::span<const std::uint8_t> bitmap, std::uint32_t width,
                                   std::uint32_t height);

}  // namespace ondarine
