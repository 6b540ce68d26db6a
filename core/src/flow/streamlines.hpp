// Evenly spaced streamlines along an orientation field: lines are traced from seeds beside the
// lines already accepted, and a coarse scan of the image restarts the growth when the front of
// accepted lines runs out.
#pragma once

#include <cstdint>
#include <vector>

#include "flow/orientation.hpp"

namespace ondarine {

struct FlowPoint {
  float x;
  float y;
};

// Points in output pixel coordinates, one step apart.
using Streamline = std::vector<FlowPoint>;

// Traces the whole set over a width x height image. `factor` maps output pixels to field cells;
// spacing is at least 2 and step at least 0.5; max_length bounds each half-line (in pixels);
// alpha (radians) and coh_pow steer the direction where the structure is weak. The field must
// hold at least one cell. No randomness: the same inputs give the same lines.
std::vector<Streamline> streamline_set(const OrientationField& field, std::uint32_t width, std::uint32_t height,
                                       float factor, float spacing, float step, float max_length, float alpha,
                                       float coh_pow);

}  // namespace ondarine
