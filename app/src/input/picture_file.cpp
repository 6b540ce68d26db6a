// The file side of picture input: the bytes come from the system, the decoding from the
// decoders of this folder, which touch no file themselves and so build and test alone.
#include "input/decode.hpp"
#include "input/source_dpi.hpp"

#include "platform/platform.hpp"

namespace ondarine {

std::expected<RgbaImage, std::string> decode_image(const std::filesystem::path& path) {
  const auto format = image_format_from_extension(path);
  if (!format) {
    const std::string ext = path.extension().string();
    return std::unexpected("format d'image non pris en charge (" +
                           (ext.empty() ? std::string("sans extension") : ext) + ")");
  }
  auto bytes = platform::read_file(path, max_picture_file_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image_as(*bytes, *format);
}

std::optional<float> probe_source_dpi(const std::filesystem::path& path) {
  const auto bytes = platform::read_file(path, max_picture_file_bytes);
  if (!bytes) return std::nullopt;
  return source_dpi_of_bytes(*bytes);
}

}  // namespace ondarine
