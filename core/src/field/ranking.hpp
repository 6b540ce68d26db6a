// Ranking a field into thresholds spread evenly over 0..1, so that tone reproduction is linear
// whatever the field's value distribution.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// Smallest and largest value, NaN ignored (lo > hi when no value is a number).
struct ValueRange {
  float lo;
  float hi;
};
ValueRange value_range(std::span<const float> values);

// Cell indices ordered by a 20-bit quantised key of each value (lowest key first; with
// descending, the highest value first). A stable counting sort: equal keys keep index order.
std::vector<std::uint32_t> rank_order(std::span<const float> values, bool descending);

// The cell at position r of the descending order gets (r + 0.5) / n: the largest value
// gets 0.5 / n. The result is a permutation of (r + 0.5) / n for r = 0 .. n - 1.
std::vector<float> rank_to_threshold(std::span<const float> values);

}  // namespace ondarine
