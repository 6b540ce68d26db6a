#include "bluenoise/blue_noise.hpp"

#include <algorithm>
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

// The void-and-cluster working state: flags, energy, and per row the best set cell (largest
// energy) and best clear cell (smallest energy). A row's bests are recomputed only after a splat
// or a flag change touched it, which turns the full scan of every step into a scan of the rows'
// bests plus the few rows near the last change.
class VoidCluster {
 public:
  VoidCluster(std::uint32_t width, std::uint32_t height, const EnergyKernel& kernel)
      : width_(width), height_(height), kernel_(kernel),
        flags_(static_cast<std::size_t>(width) * height, 0),
        energy_(static_cast<std::size_t>(width) * height, 0.0f),
        cluster_of_row_(height, -1), void_of_row_(height, -1),
        cluster_dirty_(height, 1), void_dirty_(height, 1) {}

  bool is_set(std::size_t cell) const { return flags_[cell] != 0; }

  void set(std::size_t cell) { change(cell, 1, 1.0f); }
  void clear(std::size_t cell) { change(cell, 0, -1.0f); }

  // The set cell with the largest energy; the lowest index wins ties. -1 when none is set.
  std::int64_t tightest_cluster() {
    std::int64_t best = -1;
    float best_energy = 0.0f;
    for (std::uint32_t y = 0; y < height_; ++y) {
      if (cluster_dirty_[y]) refresh_cluster_row(y);
      const std::int64_t cell = cluster_of_row_[y];
      if (cell < 0) continue;
      const float e = energy_[static_cast<std::size_t>(cell)];
      if (best < 0 || e > best_energy) {
        best = cell;
        best_energy = e;
      }
    }
    return best;
  }

  // The clear cell with the smallest energy; the lowest index wins ties. -1 when none is clear.
  std::int64_t largest_void() {
    std::int64_t best = -1;
    float best_energy = 0.0f;
    for (std::uint32_t y = 0; y < height_; ++y) {
      if (void_dirty_[y]) refresh_void_row(y);
      const std::int64_t cell = void_of_row_[y];
      if (cell < 0) continue;
      const float e = energy_[static_cast<std::size_t>(cell)];
      if (best < 0 || e < best_energy) {
        best = cell;
        best_energy = e;
      }
    }
    return best;
  }

 private:
  void change(std::size_t cell, std::uint8_t flag, float sign) {
    flags_[cell] = flag;
    splat_energy(energy_, width_, height_, kernel_, cell, sign);
    // Every row the kernel reached, and the cell's own row, have new bests.
    const std::int64_t y = static_cast<std::int64_t>(cell / width_);
    const int r = kernel_.radius;
    if (2 * static_cast<std::int64_t>(r) + 1 >= height_) {
      std::fill(cluster_dirty_.begin(), cluster_dirty_.end(), 1);
      std::fill(void_dirty_.begin(), void_dirty_.end(), 1);
      return;
    }
    for (int dy = -r; dy <= r; ++dy) {
      const auto row = static_cast<std::size_t>(wrap_index(y + dy, height_));
      cluster_dirty_[row] = 1;
      void_dirty_[row] = 1;
    }
  }

  void refresh_cluster_row(std::uint32_t y) {
    const std::size_t start = static_cast<std::size_t>(y) * width_;
    const float* e = energy_.data() + start;
    const std::uint8_t* f = flags_.data() + start;
    std::int64_t best = -1;
    float best_energy = 0.0f;
    for (std::uint32_t x = 0; x < width_; ++x) {
      if (f[x] && (best < 0 || e[x] > best_energy)) {
        best = x;
        best_energy = e[x];
      }
    }
    cluster_of_row_[y] = best < 0 ? -1 : static_cast<std::int64_t>(start) + best;
    cluster_dirty_[y] = 0;
  }

  void refresh_void_row(std::uint32_t y) {
    const std::size_t start = static_cast<std::size_t>(y) * width_;
    const float* e = energy_.data() + start;
    const std::uint8_t* f = flags_.data() + start;
    std::int64_t best = -1;
    float best_energy = 0.0f;
    for (std::uint32_t x = 0; x < width_; ++x) {
      if (!f[x] && (best < 0 || e[x] < best_energy)) {
        best = x;
        best_energy = e[x];
      }
    }
    void_of_row_[y] = best < 0 ? -1 : static_cast<std::int64_t>(start) + best;
    void_dirty_[y] = 0;
  }

  std::uint32_t width_;
  std::uint32_t height_;
  const EnergyKernel& kernel_;
  std::vector<std::uint8_t> flags_;
  std::vector<float> energy_;
  std::vector<std::int64_t> cluster_of_row_;
  std::vector<std::int64_t> void_of_row_;
  std::vector<std::uint8_t> cluster_dirty_;
  std::vector<std::uint8_t> void_dirty_;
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
