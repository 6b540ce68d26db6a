// What the format decoders share: the size test every one of them makes from its header before
// it takes pixel memory, and one entry point per format for the dispatch in decode.cpp.
#pragma once

#include "input/decode.hpp"

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ondarine::decoders {

using Bytes = std::span<const std::uint8_t>;
using Decoded = PictureResult;

// A refusal of the given kind, naming the format.
std::unexpected<PictureFailure> refusal(PictureFault fault, ImageFormat format, std::string detail = {});

// A library's refusal with its own text: "not this format" when the bytes do not start as the
// format does, "memory short" when the text says so, "unsupported" when it is one of the texts
// the library gives for variants it does not read, else damaged data.
std::unexpected<PictureFailure> library_refusal(ImageFormat format, Bytes bytes, std::string detail,
                                                std::initializer_list<std::string_view> unsupported = {});

// The four bytes at `at` as a big-endian number, as PNG and TIFF (Motorola order) store them.
inline std::uint32_t read_be32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::string size_text(std::uint64_t width, std::uint64_t height);

// The refusal of an empty picture or one beyond max_decoded_bytes; nothing when it fits.
std::optional<PictureFailure> size_refusal(std::uint64_t width, std::uint64_t height);

// What a JPEG stream's header and markers tell of it before it is decoded.
struct JpegStreamCost {
  // The fewest bytes of Huffman-coded data that its header allows for the blocks of its frame, or
  // of a width x height picture where that is larger (0 under arithmetic coding).
  std::uint64_t least_coded_bytes = 0;
  // Its scans, found as libjpeg finds them, and the 8 x 8 blocks they visit together.
  std::uint64_t scans = 0;
  std::uint64_t block_visits = 0;
  // The rows its frame declares.
  std::uint32_t frame_rows = 0;
};

// The cost of a JPEG stream, or nothing when its header cannot be read. The stream may lack its
// tables, as a TIFF strip that shares them does.
std::optional<JpegStreamCost> jpeg_stream_cost(Bytes stream, std::uint32_t width, std::uint32_t height);

// Whether scans of one stream, or block visits of one picture, are more than the JPEG reader
// decodes: over 100 scans, or over 32 passes over one component of the largest square picture.
bool jpeg_work_refused(std::uint64_t scans, std::uint64_t block_visits);

// More stray bytes than honest writers leave before a marker.
inline constexpr std::uint64_t most_stray_jpeg_bytes = 16;

// Where libjpeg was in a stream when it warned: reading the segments before the first scan
// (tables, frame, application segments, comments, restart interval), where no byte is coded data,
// or past the start of the first scan.
enum class JpegPlace : std::uint8_t { Header, CodedData };

// The one rule by which both JPEG readers, of files and of TIFF strips and tiles, judge libjpeg's
// warnings, which it only gives while it fills the picture as best it can: data that ends early
// (truncated); a segment that ends before its blocks, a code that no table holds, a restart marker
// lost, or past the first scan's start more than a handful of bytes that no block took, as coded
// data out of step leaves before the next marker (damaged). Nothing for other warnings. Stray bytes
// are judged by what they come before: in the header they touch no pixel and are read, whatever
// their number; after coded data they are lost data, of which a handful, 16 at most, is read:
// some cameras write one or two before the end marker. Tables or application segments between the
// scans of a progressive stream come after coded data: an out-of-step scan leaves its leftovers
// before them. `code` is the message's code in libjpeg's table (JWRN_... of jerror.h);
// `stray_bytes` the count that libjpeg gives with its warning of extraneous bytes, which after a
// scan's or a restart interval's last block falls short of those in the file by the few bytes
// (8 at most) that its entropy decoder had taken ahead.
std::optional<PictureFault> jpeg_warning_fault(int code, std::uint64_t stray_bytes, JpegPlace place);

// The same rule over a warning's text, as libtiff's old-style JPEG codec hands libjpeg's warnings
// on: the text is matched against libjpeg's own table of texts, and the count read from it. The
// text does not say where the warning came, so stray bytes are taken as after coded data.
std::optional<PictureFault> jpeg_message_fault(std::string_view message);

// A picture of the given size with every byte 0.
RgbaImage blank_image(std::uint64_t width, std::uint64_t height);

// A picture of the given size with room for all its rows but none yet: each row is added as it
// is decoded, so that memory is touched only where data has been read.
RgbaImage image_with_room(std::uint64_t width, std::uint64_t height);

Decoded decode_png(Bytes bytes);
Decoded decode_jpeg(Bytes bytes);
Decoded decode_webp(Bytes bytes);
Decoded decode_gif(Bytes bytes);
Decoded decode_bmp(Bytes bytes);
Decoded decode_tiff(Bytes bytes);

}  // namespace ondarine::decoders
