// The screened plates of a document as plain bitmaps, read back from the GPU by the render
// engine: one byte per pixel, rows top to bottom, 0 for ink and 255 for paper.
#pragma once

#include <cstdint>
#include <vector>

namespace ondarine {

struct PlateBitmaps {
  std::uint32_t width = 0;   // output width in pixels
  std::uint32_t height = 0;  // output height in pixels
  // One bitmap per plate in plate order (that of the plate names), width x height bytes each.
  std::vector<std::vector<std::uint8_t>> plates;
};

}  // namespace ondarine
