#include "engine/plate_readback.hpp"

#include <algorithm>

#include "gpu/textures.hpp"

namespace ondarine {

PlateBitmaps split_plates(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytes_per_texel, std::uint32_t plate_count) {
  PlateBitmaps bitmaps{width, height, {}};
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t stride = bytes_per_texel;
  // A short list would otherwise be read past its end.
  const std::size_t available = stride > 0 ? std::min(pixels, texels.size() / stride) : 0;
  bitmaps.plates.reserve(plate_count);
  for (std::uint32_t plate = 0; plate < plate_count; ++plate) {
    std::vector<std::uint8_t> bitmap(pixels, 255);
    if (plate < bytes_per_texel) {
      // The screening writes 1.0 (255) for ink and 0 for paper: the top bit decides.
      for (std::size_t j = 0; j < available; ++j)
        if (texels[j * stride + plate] >= 128) bitmap[j] = 0;
    }
    bitmaps.plates.push_back(std::move(bitmap));
  }
  return bitmaps;
}

std::expected<std::optional<PlateBitmaps>, std::string> read_back_plates(GpuContext& context,
                                                                         const RenderTarget* plates,
                                                                         std::uint32_t plate_count) {
  if (plates == nullptr || !plates->valid()) return std::optional<PlateBitmaps>{};
  auto texels = read_back_texture(context, *plates);
  if (!texels) return std::unexpected(texels.error());
  return std::optional<PlateBitmaps>{
      split_plates(*texels, plates->width(), plates->height(), bytes_per_texel(plates->format()), plate_count)};
}

}  // namespace ondarine
