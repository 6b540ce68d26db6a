#include "input/decode.hpp"

#include "input/decoder_common.hpp"

#include <algorithm>
#include <new>

namespace ondarine {

std::optional<ImageFormat> image_format_from_extension(const std::filesystem::path& path) {
  // UTF-8, not the narrow form: on Windows that goes through the ANSI code page and throws on a
  // character it lacks.
  const std::u8string u8_ext = path.extension().u8string();
  std::string ext(u8_ext.begin(), u8_ext.end());
  if (ext.empty()) return std::nullopt;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_from_content(std::span<const std::uint8_t> b) {
  auto starts = [&b](std::initializer_list<std::uint8_t> prefix, std::size_t at = 0) {
    return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::WebP;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
    return ImageFormat::Gif;
  }
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return ImageFormat::Tiff;
  return std::nullopt;
}

namespace {

std::expected<RgbaImage, std::string> decode_in_format(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return decoders::decode_png(bytes);
    case ImageFormat::Jpeg: return decoders::decode_jpeg(bytes);
    case ImageFormat::WebP: return decoders::decode_webp(bytes);
    case ImageFormat::Gif: return decoders::decode_gif(bytes);
    case ImageFormat::Bmp: return decoders::decode_bmp(bytes);
    case ImageFormat::Tiff: return decoders::decode_tiff(bytes);
  }
  return std::unexpected(std::string("format d'image non pris en charge"));
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes,
                                                      ImageFormat format) {
  // The decoders take their memory on this thread: running out of it refuses the picture.
  try {
    return decode_in_format(bytes, format);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("mémoire insuffisante"));
  }
}

std::expected<RgbaImage, std::string> decode_image_memory(std::span<const std::uint8_t> bytes) {
  const auto format = image_format_from_content(bytes);
  if (!format) return std::unexpected(std::string("format d'image non reconnu"));
  return decode_image_as(bytes, *format);
}
}  // namespace ondarine
