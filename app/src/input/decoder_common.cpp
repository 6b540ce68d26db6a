/*
 * Turns decoding trouble into PictureFailure values and allocates the RGBA pictures that decoders
 * fill. Library errors are sorted by their text and by the data's own leading content, while
 * libjpeg warnings are sorted by message code. When only a warning's text is at hand, it is first
 * matched back to its code, then judged by the same switch. The picture makers do no size test
 * themselves, so size_refusal has to pass before either is called.
 */
#include "input/decoder_common.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace ondarine::decoders {

std::unexpected<PictureFailure> refusal(PictureFault fault, ImageFormat format, std::string detail) {
  return std::unexpected(PictureFailure{fault, std::string(image_format_name(format)), std::move(detail)});
}

namespace {

bool says_out_of_memory(std::string_view detail) {
  std::string lower(detail);
  // Going through unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII text.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view words : {"out of memory", "outofmem", "insufficient memory", "not enough memory"}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::unexpected<PictureFailure> library_refusal(ImageFormat format, Bytes bytes, std::string detail,
                                                std::initializer_list<std::string_view> unsupported) {
  // Memory shortage is tested first because it says nothing about the data, which would otherwise
  // be reported as damaged or of another format.
  if (says_out_of_memory(detail)) return refusal(PictureFault::MemoryShort, format, std::move(detail));
  // Compares the whole text, case included, so a longer message that merely contains a listed one
  // does not count.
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
  // The side tests come first so that the product cannot wrap: two 32-bit factors always fit in 64
  // bits. Dividing the limit by 4 bytes a pixel avoids a further multiplication that could.
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
      width * height > max_decoded_bytes / 4) {
    return PictureFailure{PictureFault::TooLarge, size_text(width, height), {}};
  }
  return std::nullopt;
}

namespace {

// Whether `text` is what the printf format `format` makes of some arguments: its literal parts in
// order, anything in place of each conversion. `first` gets what stands for the first conversion.
bool made_by_format(std::string_view text, std::string_view format, std::string_view* first) {
  // `at` is the end of the text matched so far. With format "a %u b 0x%02x" and text "a 5 b 0xd9",
  // "a " moves it to 2, " b 0x" is found at 3, so `first` becomes "5" and `at` 8; the empty last
  // part then lets "d9" stand for the second conversion.
  std::size_t at = 0;
  bool leading = true, converted = false;
  for (;;) {
    const std::size_t conversion = format.find('%');
    const std::string_view part = format.substr(0, conversion);
    std::size_t found = at;
    if (leading) {
      if (!text.starts_with(part)) return false;
    } else if (conversion == std::string_view::npos) {
      // The last literal part must end the text, and the length test keeps it from overlapping
      // what is already matched: "ab" does not fit "ab%db".
      if (text.size() < at + part.size() || !text.ends_with(part)) return false;
      found = text.size() - part.size();
    } else {
      found = text.find(part, at);
      if (found == std::string_view::npos) return false;
    }
    if (!leading && !converted) {
      converted = true;
      if (first != nullptr) *first = text.substr(at, found - at);
    }
    // A format without conversions must equal the whole text, not just begin it.
    if (conversion == std::string_view::npos) return leading ? text.size() == part.size() : true;
    at = found + part.size();
    leading = false;
    // Flags, width and length, then the conversion's letter.
    std::size_t end = conversion + 1;
    while (end < format.size() && std::string_view("-+ #0123456789.lhz").find(format[end]) != std::string_view::npos) ++end;
    // The clamp covers a format that ends before its conversion's letter, where end + 1 would pass
    // its size.
    format.remove_prefix(std::min(end + 1, format.size()));
  }
}

}  // namespace

std::optional<PictureFault> jpeg_warning_fault(int code, std::uint64_t stray_bytes, JpegPlace place) {
  switch (code) {
    case JWRN_JPEG_EOF:
      return PictureFault::Truncated;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      return PictureFault::Damaged;
    case JWRN_EXTRANEOUS_DATA:
      if (place == JpegPlace::CodedData && stray_bytes > most_stray_jpeg_bytes) return PictureFault::Damaged;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<PictureFault> jpeg_message_fault(std::string_view message) {
  jpeg_error_mgr manager;
  // Fills in the message table and its last index; no decompressor is needed to read them.
  jpeg_std_error(&manager);
  for (const int code : {JWRN_JPEG_EOF, JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE, JWRN_MUST_RESYNC,
                         JWRN_EXTRANEOUS_DATA}) {
    std::string_view count;
    // For a text without conversions `count` stays empty, parsing fails and the default remains,
    // which only the extraneous-data case looks at.
    if (code > manager.last_jpeg_message || !made_by_format(message, manager.jpeg_message_table[code], &count)) continue;
    // A count that is not a number is no text of libjpeg's: taken as too many.
    std::uint64_t stray_bytes = most_stray_jpeg_bytes + 1, parsed = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), parsed);
    // The number must take up all of `count`; trailing characters or an overflow leave the default
    // of 17, one over the limit.
    if (error == std::errc() && end == count.data() + count.size()) stray_bytes = parsed;
    return jpeg_warning_fault(code, stray_bytes, JpegPlace::CodedData);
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
  // Only capacity is set: pixels.size() stays 0 although width and height are already final, so
  // rows must be appended, not written by index.
  image.pixels.reserve(static_cast<std::size_t>(width * height * 4));
  return image;
}

}  // namespace ondarine::decoders
