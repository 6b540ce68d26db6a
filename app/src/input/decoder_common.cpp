#include "input/decoder_common.hpp"

#include <algorithm>
#include <cctype>

namespace ondarine::decoders {

std::unexpected<PictureFailure> refusal(PictureFault fault, ImageFormat format, std::string detail) {
  return std::unexpected(PictureFailure{fault, std::string(image_format_name(format)), std::move(detail)});
}

namespace {

bool says_out_of_memory(std::string_view detail) {
  std::string lower(detail);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view words : {"out of memory", "outofmem", "insufficient memory", "not enough memory"}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::unexpected<PictureFailure> library_refusal(ImageFormat format, Bytes bytes, std::string detail,
                                                std::initializer_list<std::string_view> unsupported) {
  if (says_out_of_memory(detail)) return refusal(PictureFault::MemoryShort, format, std::move(detail));
  if (std::ranges::find(unsupported, std::string_view(detail)) != unsupported.end()) {
    return refusal(PictureFault::Unsupported, format, std::move(detail));
  }
  const bool of_format = image_format_from_content(bytes) == format;
  return refusal(of_format ? PictureFault::Damaged : PictureFault::NotThisFormat, format, std::move(detail));
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Checked from the header, before any pixel memory is taken.
std::optional<PictureFailure> size_refusal(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return PictureFailure{PictureFault::Empty, size_text(width, height), {}};
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
      width * height > max_decoded_bytes / 4) {
    return PictureFailure{PictureFault::TooLarge, size_text(width, height), {}};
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

RgbaImage image_with_room(std::uint64_t width, std::uint64_t height) {
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.reserve(static_cast<std::size_t>(width * height * 4));
  return image;
}

}  // namespace ondarine::decoders
