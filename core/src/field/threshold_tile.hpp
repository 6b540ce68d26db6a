// Turning a generator's pattern tile into the threshold tile the screening pass compares the
// tone against: scaled to the pattern cell scale within a cell budget, then ranked through the
// dot structure (or, for a custom tile kept as drawn, read as inverted levels).
#pragma once

#include <string_view>

#include "field/tile.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// Largest number of cells a prepared tile is scaled to.
inline constexpr float threshold_tile_cell_budget = 3000000.0f;

// `scale` is the document's pattern cell scale; `keep_size` leaves the tile at its size (flow
// lines, already at output resolution); `mode` is the two-letter pattern mode. A tile whose
// values do not match its size gives an empty threshold tile.
ThresholdTile prepare_threshold_tile(const PatternTile& tile, const PatParams& pat, float scale, bool keep_size,
                                     std::string_view mode);

}  // namespace ondarine
