// Mode "am": a square tile of identical cells holding a spot function (conventional AM dots,
// lines and their variants), or an enlarged Bayer index matrix for ordered dithering.
#pragma once

#include <cstdint>
#include <vector>

#include "params/pat_params.hpp"

namespace ondarine {

struct AmTile {
  std::vector<float> values;  // side x side values, row after row
  std::uint32_t side = 0;
};

// The cell size is limited to bounds::max_am_cell and the Bayer order to bounds::max_bayer_order.
AmTile am_tile(const AmParams& params);

// Bayer index matrix of side L, the smallest power of two at least n (1 for n < 2), holding each
// of 0 .. L^2 - 1 once. n is limited to bounds::max_bayer_order.
std::vector<std::vector<std::uint32_t>> bayer_matrix(std::uint64_t n);

// The Bayer order a shape name asks for ("bayer16" gives 16), or 0 when the shape is not a
// Bayer matrix. An unreadable size gives 8 and a size under 3 gives 2.
std::uint64_t bayer_order(const std::string& shape);

}  // namespace ondarine
