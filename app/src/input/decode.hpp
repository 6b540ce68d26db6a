// Input pictures: PNG, JPEG, WebP, GIF, BMP and TIFF decoded to 8-bit RGBA. Every function here
// is stateless and runs on its caller's thread.
//
// Gray is copied into R, G and B, a missing alpha becomes 255, deeper samples are reduced to
// 8 bits; a GIF or an animated WebP gives its first frame, a GIF frame larger than its screen
// cropped to the screen. A TIFF's orientation and the Exif orientation of a JPEG file are applied,
// all eight: the picture comes as it is meant to be seen, its size (in a refusal too) the size
// seen. A picture whose decoded RGBA size would exceed max_decoded_bytes, or a GIF frame of that
// size whatever its screen, is refused from its header, before any pixel is decoded, and so is a
// file whose data could not code the picture its header declares ("{format} tronqué"): a PNG
// whose deflate data is too short, a Huffman-coded JPEG (alone or as a TIFF strip or tile) with
// less than a bit or two per 8 x 8 block, a lossy WebP with less than a bit per macroblock, a GIF
// frame beyond what its LZW data can give, a TIFF strip beyond what its compression can give (a
// bit per row for fax codes), a BMP whose rows the file cannot hold; for a picture over 32 MiB,
// lossless WebP data below a bit per pixel, and lossy WebP data below a bit for every 8 pixels, is
// decoded once to one pixel first (a lossy photograph is decoded once, straight into its picture,
// so that cut data takes at most 256 times its size); old-style JPEG in TIFF gets the JPEG floor
// over its interchange stream and strips together. A JPEG of more than 100 scans, or whose scans
// visit more blocks in all than 32 passes over the largest square picture's 1449 x 1449 (its
// markers found as libjpeg finds them), is refused before it is decoded, and so are the JPEG
// strips of a TIFF together. TIFF tiles that together cover more than four times the picture are
// refused when one holds more than 2^20 pixels or all of them more than the largest picture. Every
// TIFF layout reads to the same pixels in strips and in tiles; a JPEG strip or tile whose frame is
// larger than its piece is refused as libtiff refuses it (a plane's last strip may be taller).
// A TIFF whose first directory's values, which libtiff copies as it opens the file, come to more
// than twice the file (fields that point at the same bytes) is refused before libtiff opens it.
// A TIFF whose interleaved samples that the reader throws away would cost more to decode than 32
// times the picture's RGBA bytes (a quarter of the largest picture's for a small one) is refused.
// A JBIG strip whose stream declares more than the strip is refused before it is decoded. A
// picture that does not fit in the memory left is refused with
// "mémoire insuffisante": decoders take their memory on the caller's thread only.
// Image data that fails its check (a damaged deflate stream, a wrong Adler-32) is refused, never
// decoded as it comes. A file whose data ends early is refused, never padded; a BMP or TIFF
// header that promises more data than the file holds is refused before any pixel memory is taken;
// JPEG or fax data in a TIFF that libtiff only warns of as ending early or corrupt is refused.
// A refusal is a PictureFailure, in no language; the functions that give a text give it in
// French, the console's language, for the caller to show after its own prefix.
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
