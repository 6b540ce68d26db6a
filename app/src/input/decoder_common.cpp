#include "input/decoder_common.hpp"

namespace ondarine::decoders {

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Checked from the header, before any pixel memory is taken.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return "image vide (" + size_text(width, height) + ")";
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
      width * height > max_decoded_bytes / 4) {
    return "image trop grande (" + size_text(width, height) + " pixels, plus de 512 Mio)";
  }
  return std::nullopt;
}

RgbaImage blank_image(std::uint64_t width, std::uint64_t height) {
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.assign(static_cast<std::size_t>(width * height * 4), 0);
  return image;
}

}  // namespace ondarine::decoders
