#include "engine/source_image.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/parallel.hpp"

namespace ondarine {

namespace {

std::atomic<std::uint64_t> id_counter{1};

}  // namespace

std::uint64_t take_next_id() { return id_counter.fetch_add(1, std::memory_order_relaxed); }

bool is_gray_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
  if (n == 0 || rgba.size() / 4 < n) return true;
  const std::uint64_t stride = std::max<std::uint64_t>(n / 100000, 1);
  std::uint64_t colour = 0;
  for (std::uint64_t i = 0; i < n; i += stride) {
    const int r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2];
    if (std::abs(r - g) > 12 || std::abs(g - b) > 12 || std::abs(r - b) > 12) ++colour;
  }
  return 25 * colour <= (n - 1) / stride;
}

SourceImage SourceImage::create(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                std::string name) {
  SourceImage image;
  // Both sample the whole picture, each on its own core.
  parallel_for(2, [&](std::size_t task) {
    if (task == 0) image.levels = auto_levels(pixels, width, height);
    else image.gray = is_gray_image(pixels, width, height);
  });
  image.id = take_next_id();
  image.width = width;
  image.height = height;
  image.name = std::move(name);
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return image;
}

}  // namespace ondarine
