/*
 * Chooses a picture format from a file name's extension or from the data's leading bytes, runs the
 * matching decoder, and words refusals in French. Sniffed data goes from read_picture_memory to
 * read_picture_as, which calls decode_in_format and turns an exhausted memory into an ordinary
 * refusal. The functions that return text wrap those same calls in in_french, so both families
 * accept and refuse the same pictures. Nothing is kept between calls.
 */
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
  // Drops the leading dot. A name ending in a bare dot leaves an empty string here, which matches
  // no format below.
  ext.erase(0, 1);
  // Folds ASCII letters only, whatever the locale: "JPG" becomes "jpg", while the bytes of a
  // multi-byte UTF-8 character pass through unchanged.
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
  // The length is tested before the comparison, so data shorter than the signature is a mismatch
  // and is not read past its end. For "WEBP" at offset 8 that means at least 12 bytes.
  auto starts = [&b](std::initializer_list<std::uint8_t> prefix, std::size_t at = 0) {
    return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  // RIFF is a container shared with other kinds of file, such as WAV, so the form type at offset 8
  // must match too. Bytes 4 to 7 hold a length and are not compared.
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::WebP;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
    return ImageFormat::Gif;
  }
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  // Classic TIFF (42), then BigTIFF (43), in either byte order.
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A}) || starts({'I', 'I', 0x2B, 0x00}) ||
      starts({'M', 'M', 0x00, 0x2B})) {
    return ImageFormat::Tiff;
  }
  return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Tiff: return "TIFF";
  }
  return "?";
}

// Builds the sentence from the fault and subject, then appends the detail after a dash if there is
// one: Truncated with subject "PNG" and no detail gives "PNG tronqué".
std::string picture_failure_french(const PictureFailure& failure) {
  const std::string& s = failure.subject;
  std::string words;
  switch (failure.fault) {
    case PictureFault::NotThisFormat: words = s + " illisible : ce n’est pas un fichier " + s; break;
    case PictureFault::Truncated: words = s + " tronqué"; break;
    case PictureFault::Damaged: words = s + " illisible : données endommagées"; break;
    case PictureFault::Unsupported: words = s + " illisible : variante non prise en charge"; break;
    case PictureFault::StripTooLarge:
      words = s + " illisible : bande bien plus grande que l’image qu’elle contient, au-delà de ce que le lecteur accepte";
      break;
    case PictureFault::TooManyScans: words = s + " illisible : trop de passes"; break;
    // Here the subject is the declared size, not a format name. The 512 is written out, so it has
    // to change together with max_decoded_bytes.
    case PictureFault::TooLarge: words = "image trop grande (" + s + " pixels, plus de 512 Mio)"; break;
    case PictureFault::Empty: words = "image vide (" + s + ")"; break;
    case PictureFault::MemoryShort: words = "mémoire insuffisante"; break;
    case PictureFault::UnknownFormat:
      words = s.empty() ? "format d’image non reconnu" : "format d’image non pris en charge (" + s + ")";
      break;
    // The detail is already the whole message, so this returns before the common ending, which
    // would put a dash in front of it.
    case PictureFault::Unreadable: return failure.detail;
  }
  return failure.detail.empty() ? words : words + " — " + failure.detail;
}

namespace {

std::expected<RgbaImage, PictureFailure> decode_in_format(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return decoders::decode_png(bytes);
    case ImageFormat::Jpeg: return decoders::decode_jpeg(bytes);
    case ImageFormat::WebP: return decoders::decode_webp(bytes);
    case ImageFormat::Gif: return decoders::decode_gif(bytes);
    case ImageFormat::Bmp: return decoders::decode_bmp(bytes);
    case ImageFormat::Tiff: return decoders::decode_tiff(bytes);
  }
  // Reached only with a value outside the enumeration, since each named format returns above.
  return std::unexpected(PictureFailure{PictureFault::UnknownFormat, {}, {}});
}

}  // namespace

PictureResult read_picture_as(std::span<const std::uint8_t> bytes, ImageFormat format) {
  // The decoders take their memory on this thread: running out of it refuses the picture.
  try {
    return decode_in_format(bytes, format);
  } catch (const std::bad_alloc&) {
    // Only std::bad_alloc is turned into a refusal; another exception would pass through to the
    // caller.
    return std::unexpected(PictureFailure{PictureFault::MemoryShort, std::string(image_format_name(format)), {}});
  }
}

PictureResult read_picture_memory(std::span<const std::uint8_t> bytes) {
  const auto format = image_format_from_content(bytes);
  if (!format) return std::unexpected(PictureFailure{PictureFault::UnknownFormat, {}, {}});
  return read_picture_as(bytes, *format);
}

std::expected<RgbaImage, std::string> in_french(PictureResult result) {
  if (!result) return std::unexpected(picture_failure_french(result.error()));
  // The result was taken by value, so its picture can be moved out instead of copying the pixels.
  return std::move(*result);
}

std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes, ImageFormat format) {
  return in_french(read_picture_as(bytes, format));
}

std::expected<RgbaImage, std::string> decode_image_memory(std::span<const std::uint8_t> bytes) {
  return in_french(read_picture_memory(bytes));
}

}  // namespace ondarine
