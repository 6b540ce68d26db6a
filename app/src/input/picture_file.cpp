// The file side of picture input: the bytes come from the system, the decoding from the
// decoders of this folder, which touch no file themselves and so build and test alone.
#include "input/decode.hpp"
#include "input/source_dpi.hpp"

#include "platform/platform.hpp"

namespace ondarine {

PictureResult read_picture_file(const std::filesystem::path& path) {
  const auto format = image_format_from_extension(path);
  if (!format) {
    const std::string ext = platform::path_to_text(path.extension());
    return std::unexpected(PictureFailure{PictureFault::UnknownFormat, ext, {}});
  }
  auto bytes = platform::read_file(path, max_picture_file_bytes);
  if (!bytes) return std::unexpected(PictureFailure{PictureFault::Unreadable, {}, bytes.error()});
  return read_picture_as(*bytes, *format);
}

std::expected<RgbaImage, std::string> decode_image(const std::filesystem::path& path) {
  return in_french(read_picture_file(path));
}

std::optional<float> probe_source_dpi(const std::filesystem::path& path) {
  const auto bytes = platform::read_file(path, max_picture_file_bytes);
  if (!bytes) return std::nullopt;
  return source_dpi_of_bytes(*bytes);
}

}  // namespace ondarine
