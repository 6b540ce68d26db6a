#include "bluenoise/blue_noise.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <numeric>

#include "base/mulberry32.hpp"
#include "base/numeric.hpp"

namespace ondarine {

EnergyKernel energy_kernel(float sigma) {
  EnergyKernel kernel;
  kernel.radius = sat_cast<int>(std::ceil(3.0f * sigma));
  if (kernel.radius < 0) kernel.radius = 0;
  const int r = kernel.radius;
  const int side = 2 * r + 1;
  const float denominator = (sigma + sigma) * sigma;
  kernel.weights.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      const float d2 = static_cast<float>(dx * dx + dy * dy);
      kernel.weights[static_cast<std::size_t>((dy + r) * side + (dx + r))] = std::exp(-d2 / denominator);
    }
  }
  return kernel;
}

namespace {

// Wrapped row and column indices of one splat, computed once per splat so the inner loop has no
// division.
void wrapped_offsets(std::int64_t centre, int radius, std::uint32_t size, std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(2 * radius + 1));
  for (int d = -radius; d <= radius; ++d) {
    out[static_cast<std::size_t>(d + radius)] = static_cast<std::uint32_t>(wrap_index(centre + d, size));
  }
}

// First index of the largest key, or -1 when every key is -inf. The maximum is taken in four
// independent lanes (max is exact, so the lanes only shorten the dependency chain), then the
// first key equal to it is found.
std::int64_t first_largest(const float* keys, std::size_t count) {
  constexpr float none = -std::numeric_limits<float>::infinity();
  std::array<float, 4> lane{none, none, none, none};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (std::size_t l = 0; l < 4; ++l) lane[l] = keys[i + l] > lane[l] ? keys[i + l] : lane[l];
  }
  for (; i < count; ++i) lane[0] = keys[i] > lane[0] ? keys[i] : lane[0];
  const float top = std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
  if (top == none) return -1;
  for (std::size_t j = 0; j < count; ++j) {
    if (keys[j] == top) return static_cast<std::int64_t>(j);
  }
  return -1;
}

// The void-and-cluster working state. Both searches are "first largest key": a cluster search
// keys set cells by their energy, a void search keys clear cells by their negated energy (the
// smallest energy becomes the largest key, ties keep their order), and every other cell is
// -inf. Per row the best cell and its key are kept. A splat only moves the energies under the
// kernel, so most rows' bests survive it: where a search's keys rose, a row's best can only be
// replaced by a cell under the kernel; where they fell, only a row whose best lay under the
// kernel must be rescanned, lazily, on the next query.
class VoidCluster {
 public:
  VoidCluster(std::uint32_t width, std::uint32_t height, const EnergyKernel& kernel)
      : width_(width), height_(height), kernel_(kernel),
        energy_(static_cast<std::size_t>(width) * height, 0.0f) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    for (std::size_t kind : {clusters, voids}) {
      keys_[kind].assign(n, kind == clusters ? none : -0.0f);
      exclusion_[kind].assign(n, kind == clusters ? none : 0.0f);
      row_best_[kind].assign(height, -1);
      row_key_[kind].assign(height, none);
      dirty_[kind].assign(height, 1);
    }
    const auto span = 2 * static_cast<std::int64_t>(kernel.radius) + 1;
    // A kernel as wide as the tile wraps onto itself; then every row is simply rescanned.
    narrow_kernel_ = span < static_cast<std::int64_t>(width) && span < static_cast<std::int64_t>(height);
  }

  void set(std::size_t cell) { change(cell, 1, 1.0f); }
  void clear(std::size_t cell) { change(cell, 0, -1.0f); }

  // The set cell with the largest energy; the lowest index wins ties. -1 when none is set.
  std::int64_t tightest_cluster() { return best_overall(clusters); }
  // The clear cell with the smallest energy; the lowest index wins ties. -1 when none is clear.
  std::int64_t largest_void() { return best_overall(voids); }

 private:
  static constexpr std::size_t clusters = 0;
  static constexpr std::size_t voids = 1;
  static constexpr float none = -std::numeric_limits<float>::infinity();

  // Branch-free keys: energy plus 0 for a candidate, plus -inf for any other cell (energies are
  // finite, so the sum is exactly the energy or -inf).
  float key_of(std::size_t kind, std::size_t cell) const {
    return kind == clusters ? energy_[cell] + exclusion_[clusters][cell]
                            : -energy_[cell] + exclusion_[voids][cell];
  }

  std::int64_t best_overall(std::size_t kind) {
    for (std::uint32_t y = 0; y < height_; ++y) {
      if (dirty_[kind][y]) rescan_row(kind, y);
    }
    const std::int64_t row = first_largest(row_key_[kind].data(), height_);
    return row < 0 ? -1 : row_best_[kind][static_cast<std::size_t>(row)];
  }

  void rescan_row(std::size_t kind, std::uint32_t y) {
    const std::size_t start = static_cast<std::size_t>(y) * width_;
    const std::int64_t x = first_largest(keys_[kind].data() + start, width_);
    row_best_[kind][y] = x < 0 ? -1 : static_cast<std::int64_t>(start) + x;
    row_key_[kind][y] = x < 0 ? none : keys_[kind][start + static_cast<std::size_t>(x)];
    dirty_[kind][y] = 0;
  }

  void change(std::size_t cell, std::uint8_t flag, float sign) {
    exclusion_[clusters][cell] = flag ? 0.0f : none;
    exclusion_[voids][cell] = flag ? none : 0.0f;
    splat_energy(energy_, width_, height_, kernel_, cell, sign);
    const int r = kernel_.radius;
    const auto cx = static_cast<std::int64_t>(cell % width_);
    const auto cy = static_cast<std::int64_t>(cell / width_);
    wrapped_offsets(cx, r, width_, columns_);
    wrapped_offsets(cy, r, height_, rows_);
    if (!narrow_kernel_) {
      for (std::size_t kind : {clusters, voids}) {
        for (std::size_t i = 0; i < keys_[kind].size(); ++i) keys_[kind][i] = key_of(kind, i);
        std::fill(dirty_[kind].begin(), dirty_[kind].end(), 1);
      }
      return;
    }
    // Setting a cell raised the energies: cluster keys rose, void keys fell (and the cell left
    // the voids). Clearing mirrors this.
    const std::size_t rising = sign > 0.0f ? clusters : voids;
    const std::size_t falling = sign > 0.0f ? voids : clusters;
    for (const std::uint32_t y : rows_) {
      const std::size_t start = static_cast<std::size_t>(y) * width_;
      for (const std::uint32_t x : columns_) {
        keys_[clusters][start + x] = key_of(clusters, start + x);
        keys_[voids][start + x] = key_of(voids, start + x);
      }
      if (!dirty_[falling][y]) {
        const std::int64_t best = row_best_[falling][y];
        if (best >= 0 && wrap_index(best - static_cast<std::int64_t>(start) - cx + r, width_) <= 2 * r) {
          dirty_[falling][y] = 1;
        }
      }
      if (!dirty_[rising][y]) {
        std::int64_t best = row_best_[rising][y];
        float best_key = best < 0 ? none : keys_[rising][static_cast<std::size_t>(best)];
        for (const std::uint32_t x : columns_) {
          const float key = keys_[rising][start + x];
          const auto c = static_cast<std::int64_t>(start + x);
          if (key > best_key || (key == best_key && key != none && c < best)) {
            best = c;
            best_key = key;
          }
        }
        row_best_[rising][y] = best;
        row_key_[rising][y] = best_key;
      }
    }
  }

  std::uint32_t width_;
  std::uint32_t height_;
  const EnergyKernel& kernel_;
  bool narrow_kernel_ = false;
  std::vector<float> energy_;
  // Per search (clusters, voids): every cell's key and its exclusion term, each row's best cell and key, and whether
  // the row must be rescanned before its best can be trusted.
  std::array<std::vector<float>, 2> keys_;
  std::array<std::vector<float>, 2> exclusion_;
  std::array<std::vector<std::int64_t>, 2> row_best_;
  std::array<std::vector<float>, 2> row_key_;
  std::array<std::vector<std::uint8_t>, 2> dirty_;
  std::vector<std::uint32_t> columns_;
  std::vector<std::uint32_t> rows_;
};

}  // namespace

void splat_energy(std::span<float> energy, std::uint32_t width, std::uint32_t height,
                  const EnergyKernel& kernel, std::size_t cell, float sign) {
  if (width == 0 || height == 0) return;
  const int r = kernel.radius;
  const int side = 2 * r + 1;
  thread_local std::vector<std::uint32_t> rows;
  thread_local std::vector<std::uint32_t> cols;
  wrapped_offsets(static_cast<std::int64_t>(cell / width), r, height, rows);
  wrapped_offsets(static_cast<std::int64_t>(cell % width), r, width, cols);
  const float* weights = kernel.weights.data();
  for (int i = 0; i < side; ++i) {
    float* row = energy.data() + static_cast<std::size_t>(rows[static_cast<std::size_t>(i)]) * width;
    const float* w = weights + static_cast<std::size_t>(i) * static_cast<std::size_t>(side);
    for (int j = 0; j < side; ++j) {
      float& target = row[cols[static_cast<std::size_t>(j)]];
      target = target + w[j] * sign;
    }
  }
}

std::vector<float> blue_noise_tile(std::uint32_t width, std::uint32_t height, std::int64_t seed,
                                   float sigma) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  if (n == 0) return {};
  if (!(sigma >= blue_noise_min_sigma)) sigma = blue_noise_min_sigma;
  if (sigma > blue_noise_max_sigma) sigma = blue_noise_max_sigma;
  const EnergyKernel kernel = energy_kernel(sigma);

  const std::size_t initial =
      std::max<std::size_t>(1, sat_cast<std::size_t>(std::floor(0.1f * static_cast<float>(n))));

  // Fisher-Yates from the end picks the initial points.
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  Mulberry32 random(stream_start(static_cast<std::uint64_t>(seed), streams::blue_noise_k, streams::blue_noise_c));
  for (std::size_t u = n; u >= 2; --u) {
    const auto j = static_cast<std::size_t>(std::floor(static_cast<double>(u) * random.next()));
    std::swap(order[u - 1], order[j]);
  }

  VoidCluster pattern(width, height, kernel);
  for (std::size_t i = 0; i < initial; ++i) pattern.set(order[i]);

  // Relaxation: move the tightest cluster into the largest void until it would move back.
  for (std::size_t pass = 0; pass < n; ++pass) {
    const std::int64_t cluster = pattern.tightest_cluster();
    if (cluster < 0) break;
    pattern.clear(static_cast<std::size_t>(cluster));
    const std::int64_t hole = pattern.largest_void();
    if (hole < 0 || hole == cluster) {
      pattern.set(static_cast<std::size_t>(cluster));
      break;
    }
    pattern.set(static_cast<std::size_t>(hole));
  }

  std::vector<std::uint32_t> rank(n, 0);
  VoidCluster growing = pattern;  // phase 2 starts from the relaxed pattern too

  for (std::size_t r = initial; r-- > 0;) {
    const std::int64_t cluster = pattern.tightest_cluster();
    if (cluster < 0) break;
    pattern.clear(static_cast<std::size_t>(cluster));
    rank[static_cast<std::size_t>(cluster)] = static_cast<std::uint32_t>(r);
  }
  for (std::size_t r = initial; r < n; ++r) {
    const std::int64_t hole = growing.largest_void();
    if (hole < 0) break;
    growing.set(static_cast<std::size_t>(hole));
    rank[static_cast<std::size_t>(hole)] = static_cast<std::uint32_t>(r);
  }

  std::vector<float> thresholds(n);
  const float count = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) thresholds[i] = (static_cast<float>(rank[i]) + 0.5f) / count;
  return thresholds;
}

}  // namespace ondarine
