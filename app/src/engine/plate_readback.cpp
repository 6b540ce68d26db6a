#include "engine/plate_readback.hpp"

#include <algorithm>

#include "base/parallel.hpp"
#include "gpu/textures.hpp"

namespace ondarine {

PlateBitmaps split_plates(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytes_per_texel, std::uint32_t plate_count) {
  PlateBitmaps bitmaps{width, height, {}};
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t stride = bytes_per_texel;
  // A short list would otherwise be read past its end.
  const std::size_t available = stride > 0 ? std::min(pixels, texels.size() / stride) : 0;
  bitmaps.plates.assign(plate_count, std::vector<std::uint8_t>(pixels, 255));
  // Every core takes its own stretch of pixels for all plates at once.
  constexpr std::size_t pixels_per_piece = 256 * 1024;
  parallel_rows(available, pixels_per_piece, [&](std::size_t first, std::size_t end) {
    for (std::uint32_t plate = 0; plate < plate_count && plate < bytes_per_texel; ++plate) {
      std::uint8_t* bitmap = bitmaps.plates[plate].data();
      // The screening writes 1.0 (255) for ink and 0 for paper: the top bit decides.
      for (std::size_t j = first; j < end; ++j)
        if (texels[j * stride + plate] >= 128) bitmap[j] = 0;
    }
  });
  return bitmaps;
}

std::expected<std::optional<PlateBitmaps>, std::string> read_back_plates(GpuContext& context,
                                                                         const RenderTarget* plates,
                                                                         std::uint32_t plate_count) {
  if (plates == nullptr || !plates->valid()) return std::optional<PlateBitmaps>{};
  std::optional<PlateBitmaps> bitmaps;
  // Split straight from the read-back buffer: no copy of the whole texture first.
  auto read = read_back_texture_with(context, *plates, [&](std::span<const std::uint8_t> texels) {
    bitmaps = split_plates(texels, plates->width(), plates->height(), bytes_per_texel(plates->format()), plate_count);
  });
  if (!read) return std::unexpected(read.error());
  return bitmaps;
}

}  // namespace ondarine
