/*
 * Orders cells by value in linear time and turns that order into evenly spaced thresholds. The
 * value range scales each cell to an integer key, a counting sort orders the keys, and the place
 * in the descending order becomes the threshold.
 */
#include "field/ranking.hpp"

#include <algorithm>
#include <limits>

namespace ondarine {

namespace {
constexpr std::uint32_t key_max = 0xFFFFFu;  // 20-bit keys
}

ValueRange value_range(std::span<const float> values) {
  // NaN cells take no part in the range; they rank as the lowest key.
  ValueRange r{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const float v : values) {
    if (v < r.lo) r.lo = v;
    if (v > r.hi) r.hi = v;
  }
  return r;
}

std::vector<std::uint32_t> rank_order(std::span<const float> values, bool descending) {
  const std::size_t n = values.size();
  std::vector<std::uint32_t> order(n);
  if (n == 0) return order;

  const auto [lo, hi] = value_range(values);
  // A flat field has no span to divide by; its differences are all 0, so its cells share one key
  // and keep index order.
  const double factor = hi > lo ? 1048575.0 / static_cast<double>(hi - lo) : 1048575.0;

  std::vector<std::uint32_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double scaled = static_cast<double>(values[i] - lo) * factor;
    // Negative and NaN give 0; anything above the top key is capped there.
    std::uint32_t key = 0;
    if (scaled > 0.0) key = scaled >= static_cast<double>(key_max) ? key_max : static_cast<std::uint32_t>(scaled);
    keys[i] = descending ? key ^ key_max : key;
  }

  // Counts go one slot above their key, so after the running sum next[k] is the first position for
  // key k. Keys 0, 2, 0 give the order 0, 2, 1.
  std::vector<std::uint32_t> next(static_cast<std::size_t>(key_max) + 2, 0);
  for (const std::uint32_t k : keys) ++next[k + 1];
  for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
  for (std::size_t i = 0; i < n; ++i) order[next[keys[i]]++] = static_cast<std::uint32_t>(i);
  return order;
}

std::vector<float> rank_to_threshold(std::span<const float> values) {
  const std::vector<std::uint32_t> order = rank_order(values, true);
  const float n = static_cast<float>(values.size());
  std::vector<float> thresholds(values.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    thresholds[order[r]] = (static_cast<float>(r) + 0.5f) / n;
  }
  return thresholds;
}

}  // namespace ondarine
