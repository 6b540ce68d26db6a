/*
 * Builds a picture record: the analyses read the caller's bytes first, and only then do the bytes
 * move into shared read-only storage.
 */
#include "engine/source_image.hpp"

#include <atomic>

#include "base/parallel.hpp"

namespace ondarine {

namespace {

std::atomic<std::uint64_t> id_counter{1};

}  // namespace

// Relaxed order is enough: the atomic add alone gives concurrent callers different values, and no
// other data is published through the counter.
std::uint64_t take_next_id() { return id_counter.fetch_add(1, std::memory_order_relaxed); }

SourceImage SourceImage::create(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                std::string name) {
  SourceImage image;
  // Both sample the whole picture, each on its own core.
  parallel_for(2, [&](std::size_t task) {
    // The two tasks only read the pixels and write different members, so they need no lock.
    if (task == 0) image.levels = auto_levels(pixels, width, height);
    else image.gray = is_gray_image(pixels, width, height);
  });
  image.has_transparency = any_pixel_transparent(pixels, width, height);
  image.id = take_next_id();
  image.width = width;
  image.height = height;
  image.name = std::move(name);
  // The move comes after the last analysis, which would otherwise read an emptied vector.
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return image;
}

}  // namespace ondarine
