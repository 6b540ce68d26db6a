// The two tile records of the screening core: a generator's periodic field, and the threshold
// tile that the screening pass compares the tone against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondarine {

// One generator's output. Only the order of the values matters downstream, except for a custom
// tile used without ranking, whose values are read as levels between 0 and 1.
// Invariant: values.size() == width * height.
struct PatternTile {
  // width * height values, row after row from the top-left cell; periodic in both directions
  // (a flow-line field wrapped as a tile covers the whole image instead).
  std::vector<float> values;
  // Short label for the user: a count with its noun, the AM shape name, or empty.
  std::string info;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Maps the tile's own grid onto the requested tile size at pattern cell scale 1.
  float scale = 1.0f;
};

// A prepared threshold tile. Ranked tiles hold (rank + 0.5) / n, each value once; a custom tile
// used without ranking holds 1 - value.
struct ThresholdTile {
  std::vector<float> thresholds;
  // "{seeds} ● / {voids} ○", or empty.
  std::string label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Requested scale / applied scale: the stretch still needed when the applied scale was limited.
  float scale_ratio = 1.0f;
  // The scale that was asked for (1 with keep size).
  float requested_scale = 1.0f;
};

}  // namespace ondarine
