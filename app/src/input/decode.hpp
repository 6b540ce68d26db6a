// Input pictures: PNG, JPEG, WebP, GIF, BMP and TIFF decoded to 8-bit RGBA. Every function here
// is stateless and runs on its caller's thread; decoders take their memory there only.
//
// A decode gives the picture as it is meant to be seen: gray copied into R, G and B, a missing
// alpha 255, deeper samples reduced to 8 bits; a GIF's or an animated WebP's first frame, a GIF
// frame larger than its screen cropped to the screen; a TIFF's orientation and the Exif
// orientation of a JPEG file applied, all eight, its size (in a refusal too) the size seen. It
// refuses, never pads: a picture whose RGBA size would exceed max_decoded_bytes (a GIF frame of
// that size whatever its screen), from its header before any pixel is decoded; a file whose data
// could not code the picture its header declares, before its memory is taken; data that ends
// early or fails its check; a layout whose cost is out of proportion to its picture; a TIFF strip
// past what libtiff reads of one; a variant that is not read; a picture that does not fit in the
// memory left ("mémoire insuffisante"). A refusal is a PictureFailure, in no language; the
// functions that give a text give it in French, the console's language, for the caller to show
// after its own prefix. What each reader reads and refuses, and why, is in docs/pictures.md.
#pragma once

#include "codec/rgba_image.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondarine {

inline constexpr std::uint64_t max_decoded_bytes = std::uint64_t{512} << 20;
// A picture file larger than this is refused before it is read, so that a huge file or a
// device cannot exhaust memory.
inline constexpr std::uint64_t max_picture_file_bytes = max_decoded_bytes;

enum class ImageFormat : std::uint8_t { Png, Jpeg, WebP, Gif, Bmp, Tiff };

// The format that a file name's extension names (case ignored); nothing for other extensions.
std::optional<ImageFormat> image_format_from_extension(const std::filesystem::path& path);

// The format recognised from the first bytes of the data; nothing when no signature matches.
std::optional<ImageFormat> image_format_from_content(std::span<const std::uint8_t> bytes);

// The name of a format as messages give it: "PNG", "JPEG", "WebP", "GIF", "BMP", "TIFF".
std::string_view image_format_name(ImageFormat format);

// Why a picture was refused, in no language: decoders also run on threads that know none, and
// the layer that shows the failure words it (in the interface's language, or in French for the
// console). `subject` is what the words name: the format ("PNG"), the declared size
// ("11585 x 11585") or the file's extension; `detail` is the library's or the system's own text.
enum class PictureFault : std::uint8_t {
  NotThisFormat,  // the data is not of the format its reader expects
  Truncated,      // the data ends before the picture it declares
  Damaged,        // of the format, but broken
  Unsupported,    // a variant of the format that is not read here
  StripTooLarge,  // a TIFF strip far larger than the picture it holds, past what libtiff reads of one
  TooManyScans,   // a JPEG of more scans than any encoder writes
  TooLarge,       // beyond max_decoded_bytes
  Empty,          // no pixel
  MemoryShort,    // not enough memory left for the picture
  UnknownFormat,  // no reader for these bytes or this extension
  Unreadable,     // the file itself could not be read; `detail` says why
};

struct PictureFailure {
  PictureFault fault = PictureFault::Damaged;
  std::string subject;
  std::string detail;
};

// The failure in French, the words of the console and of the text-returning functions below.
std::string picture_failure_french(const PictureFailure& failure);

// A picture, or why it was refused.
using PictureResult = std::expected<RgbaImage, PictureFailure>;

// The result with its failure in French.
std::expected<RgbaImage, std::string> in_french(PictureResult result);

// As decode_image_as, decode_image_memory and decode_image, with the failure as a record.
PictureResult read_picture_as(std::span<const std::uint8_t> bytes, ImageFormat format);
PictureResult read_picture_memory(std::span<const std::uint8_t> bytes);
PictureResult read_picture_file(const std::filesystem::path& path);

// Decodes bytes with the given format's decoder.
std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes,
                                                      ImageFormat format);

// Reads the file and decodes it with the decoder its extension selects; the content is not sniffed.
std::expected<RgbaImage, std::string> decode_image(const std::filesystem::path& path);

// Decodes bytes whose format is recognised from their content.
std::expected<RgbaImage, std::string> decode_image_memory(std::span<const std::uint8_t> bytes);

}  // namespace ondarine
