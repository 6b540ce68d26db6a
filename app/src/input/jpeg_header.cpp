/*
 * Walks the marker segments at the head of a JPEG, handing each payload to a callback, and reads
 * numbers and the first directory from an Exif block. Payloads, and the block cut from one, are
 * views into the caller's bytes and must not outlive them.
 */
#include "input/jpeg_header.hpp"

#include "input/decoder_common.hpp"

#include <algorithm>
#include <cstring>

namespace ondarine::decoders {

std::uint64_t next_marker_code(Bytes jpeg, std::uint64_t at) {
  while (at < jpeg.size()) {
    const void* mark = std::memchr(jpeg.data() + at, 0xFF, jpeg.size() - at);
    if (mark == nullptr) break;
    at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(mark) - jpeg.data()) + 1;
    while (at < jpeg.size() && jpeg[at] == 0xFF) ++at;
    // After a stuffed zero the search resumes from that zero, so each turn of the loop moves
    // forward.
    if (at < jpeg.size() && jpeg[at] != 0x00) return at;
  }
  return jpeg.size();
}

void for_each_jpeg_segment(Bytes jpeg, const std::function<bool(std::uint8_t, Bytes)>& visit) {
  // The first two bytes are skipped without being checked as a start marker.
  std::uint64_t at = 2;
  for (;;) {
    const std::uint64_t code = next_marker_code(jpeg, at);
    // The marker's two length bytes must follow it.
    if (code + 3 > jpeg.size()) return;
    const std::uint8_t marker = jpeg[code];
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      at = code + 1;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;
    // The length is big-endian and counts its own two bytes: 16 means 14 bytes of payload.
    const std::uint32_t length = (std::uint32_t{jpeg[code + 1]} << 8) | jpeg[code + 2];
    if (length < 2) return;
    const std::uint64_t begin = code + 3;
    const std::uint64_t end = std::min<std::uint64_t>(code + 1 + length, jpeg.size());
    if (!visit(marker, begin <= end ? jpeg.subspan(begin, end - begin) : Bytes{})) return;
    // Steps by the declared length, not the cut one; past the end of the bytes, the next search
    // finds no marker and the walk ends.
    at = code + 1 + std::uint64_t{length};
  }
}

std::optional<Bytes> exif_block_of(Bytes payload) {
  // Fourteen bytes are the 6-byte signature and the 8-byte TIFF header, whose last four bytes hold
  // the first directory's offset.
  if (payload.size() < 14 || std::memcmp(payload.data(), "Exif\0\0", 6) != 0) return std::nullopt;
  return payload.subspan(6);
}

ExifBlock::ExifBlock(Bytes block) : block_{block, !(block.size() >= 2 && block[0] == 'I' && block[1] == 'I')} {}

std::optional<std::uint32_t> ExifBlock::u16(std::uint64_t at) const {
  const std::optional<std::uint64_t> value = block_.number(at, 2);
  return value ? std::optional(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> ExifBlock::u32(std::uint64_t at) const {
  const std::optional<std::uint64_t> value = block_.number(at, 4);
  return value ? std::optional(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::vector<TiffEntry>> ExifBlock::first_directory() const {
  const std::optional<std::uint64_t> directory = block_.number(4, 4);
  const std::optional<std::uint64_t> count = directory ? block_.entry_count(*directory) : std::nullopt;
  // An empty count covers both an unreadable directory offset and an unreadable count; a directory
  // of no entries is treated alike.
  if (!count || *count == 0) return std::nullopt;
  return block_.entries(*directory, *count);
}

}  // namespace ondarine::decoders
