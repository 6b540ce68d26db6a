#include "input/jbig_header.hpp"

#include <tiffio.h>

#include <cstring>

namespace ondarine::decoders {

namespace {

// A stream's bytes as libjbig reads them.
struct JbigBytes {
  std::span<const std::uint8_t> stream;
  bool bits_reversed = false;

  std::uint8_t operator[](std::uint64_t at) const {
    const std::uint8_t byte = stream[static_cast<std::size_t>(at)];
    return bits_reversed ? TIFFGetBitRevTable(1)[byte] : byte;
  }
  std::uint32_t be32(std::uint64_t at) const {
    return (std::uint32_t{(*this)[at]} << 24) | (std::uint32_t{(*this)[at + 1]} << 16) |
           (std::uint32_t{(*this)[at + 2]} << 8) | (*this)[at + 3];
  }
};

// Marker segments: an escape byte and a code. Within coded data an escape is followed by a zero.
constexpr std::uint8_t escape = 0xFF, stuffed = 0x00, stripe_end = 0x02, stripe_reset = 0x03, abort_marker = 0x04,
                       new_length = 0x05, template_move = 0x06, comment = 0x07;

// The height of the first NEWLEN marker segment, found by walking the stream's stripes and marker
// segments from `at`; nothing when the walk ends without one, at the end of the stream, at an
// abort marker or at what is no marker libjbig knows.
std::optional<std::uint32_t> new_height(const JbigBytes& bytes, std::uint64_t at) {
  const std::uint64_t size = bytes.stream.size();
  while (at + 2 <= size) {
    if (bytes[at] != escape || bytes[at + 1] == stuffed) {
      // Coded data runs to the next escape that is not stuffing. An escape and a zero are their own
      // bit reversal: they are looked for in the stored bytes.
      const std::uint8_t* data = bytes.stream.data();
      for (at += bytes[at] == escape ? 2 : 1;; at += 2) {
        const void* found = at + 1 < size ? std::memchr(data + at, escape, static_cast<std::size_t>(size - at - 1)) : nullptr;
        if (found == nullptr) return std::nullopt;
        at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - data);
        if (data[at + 1] != stuffed) break;
      }
      continue;
    }
    switch (bytes[at + 1]) {
      case stripe_end:
      case stripe_reset:
        at += 2;
        break;
      case new_length:
        if (at + 6 > size) return std::nullopt;
        return bytes.be32(at + 2);
      case template_move:
        at += 8;
        break;
      case comment:
        if (at + 6 > size) return std::nullopt;
        at += 6 + std::uint64_t{bytes.be32(at + 2)};
        break;
      case abort_marker:
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<JbigPicture> jbig_declared_picture(std::span<const std::uint8_t> stream, bool bits_reversed) {
  // The header: lowest and highest resolution layers, planes, a zero byte, width, height (32 bits
  // each, big-endian), rows a stripe, template and order bytes, and the options byte.
  constexpr std::uint64_t header_size = 20;
  if (stream.size() < header_size) return std::nullopt;
  const JbigBytes bytes{stream, bits_reversed};
  JbigPicture picture{bytes.be32(4), bytes.be32(8), bytes[2]};
  // A table of deterministic prediction of the stream's own follows the header when the options
  // say so.
  constexpr std::uint8_t prediction_on = 0x04, own_table = 0x02, table_left_out = 0x01;
  const std::uint8_t options = bytes[19];
  const std::uint64_t table = (options & (prediction_on | own_table | table_left_out)) == (prediction_on | own_table) ? 1728 : 0;
  // libjbig lowers the height to a NEWLEN marker's only, never raises it.
  if (const auto lowered = new_height(bytes, header_size + table); lowered && *lowered <= picture.height) {
    picture.height = *lowered;
  }
  if (picture.height == 0xFFFFFFFFu) return std::nullopt;
  return picture;
}

}  // namespace ondarine::decoders
