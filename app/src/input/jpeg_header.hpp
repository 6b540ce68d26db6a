// The header of a JPEG file as the readers beside the decoder need it: its segments before the
// first scan, found as libjpeg finds them, and the first directory of an Exif block, walked
// without reading past them. The pixel density probe and the orientation both read their tags
// through here.
#pragma once

#include "input/tiff_directory.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ondarine::decoders {

// Where the code of the next marker from `at` is, as libjpeg looks for it: bytes before a 0xFF
// are stepped over (libjpeg warns of them and reads on), so are 0xFF fill bytes, and 0xFF 0x00 is
// coded data, no marker. The end of the bytes when there is none.
std::uint64_t next_marker_code(std::span<const std::uint8_t> jpeg, std::uint64_t at);

// Calls visit(marker, payload) for each segment with a length from offset 2 on, its markers found
// as libjpeg finds them between segments: bytes other than 0xFF before a marker (stray bytes, which
// libjpeg reads past with a warning) and 0xFF fill bytes are stepped over, and 0xFF 0x00 is no
// marker. The walk ends when visit returns false, a marker is not followed by its two length bytes,
// a length is below 2, or the first scan or the end marker comes. Markers without a length (0x01,
// a start marker, restarts) are stepped over. A payload runs from after its length to where the
// length ends it, cut at the end of the bytes.
void for_each_jpeg_segment(std::span<const std::uint8_t> jpeg,
                           const std::function<bool(std::uint8_t marker, std::span<const std::uint8_t> payload)>& visit);

// The TIFF-structured block of an APP1 payload that starts "Exif" and two zeros and is at least
// 14 bytes long; nothing for any other payload.
std::optional<std::span<const std::uint8_t>> exif_block_of(std::span<const std::uint8_t> app1_payload);

// An Exif block, read in the byte order its first two bytes name ("II" little-endian, anything
// else big-endian).
class ExifBlock {
 public:
  explicit ExifBlock(std::span<const std::uint8_t> block);

  // The 16- or 32-bit number at an offset of the block; nothing when it would pass its end.
  std::optional<std::uint32_t> u16(std::uint64_t at) const;
  std::optional<std::uint32_t> u32(std::uint64_t at) const;

  // The entries of the first directory in order; nothing when it has none or any entry would pass
  // the block's end.
  std::optional<std::vector<TiffEntry>> first_directory() const;

 private:
  TiffBlock block_;
};

}  // namespace ondarine::decoders
