#include "levels/picture_traits.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/parallel.hpp"

namespace ondarine {

bool is_gray_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
  if (n == 0 || rgba.size() / 4 < n) return true;
  const std::uint64_t stride = std::max<std::uint64_t>(n / 100000, 1);
  std::uint64_t seen = 0;
  std::uint64_t colour = 0;
  for (std::uint64_t i = 0; i < n; i += stride) {
    if (rgba[4 * i + 3] == 0) continue;
    ++seen;
    const int r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
    if (std::abs(r - g) > 12 || std::abs(g - b) > 12 || std::abs(r - b) > 12) ++colour;
  }
  // For an opaque picture seen - 1 is (n - 1) / stride: the share of colour samples is measured
  // among the samples that show something.
  return seen == 0 || 25 * colour <= seen - 1;
}

bool any_pixel_transparent(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(width) * height, rgba.size() / 4);
  // Pieces large enough that the threads pay off, small enough that a find stops the rest soon.
  constexpr std::size_t pixels_per_piece = std::size_t{1} << 20;
  std::atomic<bool> found{false};
  parallel_rows(static_cast<std::size_t>(n), pixels_per_piece, [&](std::size_t first, std::size_t end) {
    if (found.load(std::memory_order_relaxed)) return;
    // A branch-free AND over the alpha bytes, which the compiler turns into vector code.
    std::uint8_t all = 255;
    for (std::size_t i = first; i < end; ++i) all &= rgba[4 * i + 3];
    if (all != 255) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

}  // namespace ondarine
