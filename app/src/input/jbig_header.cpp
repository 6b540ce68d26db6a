#include "input/jbig_header.hpp"

#include <tiffio.h>

#include <cstring>

namespace ondarine::decoders {

namespace {

// A stream's bytes as libjbig reads them.
struct JbigBytes {
  std::span<const std::uint8_t> stream;
  bool bits_reversed = false;

  std::uint64_t size() const { return stream.size(); }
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
// An escape and a zero are their own bit reversal: they are looked for in the stored bytes.
constexpr std::uint8_t escape = 0xFF, stuffed = 0x00, stripe_end = 0x02, stripe_reset = 0x03, abort_marker = 0x04,
                       new_length = 0x05, template_move = 0x06, comment = 0x07;

// Where the marker segment or run of coded data at `at` ends, as libjbig steps over it in its
// search for NEWLEN: a marker segment has its length, coded data runs to the next escape that is
// no stuffing (an escape in the last byte not counting). Nothing when the stream ends first or at
// a marker libjbig does not know.
std::optional<std::uint64_t> segment_end(const JbigBytes& bytes, std::uint64_t at) {
  const std::uint64_t size = bytes.size();
  if (size - at < 2) return std::nullopt;
  const std::uint8_t* data = bytes.stream.data();
  if (data[at] == escape && data[at + 1] != stuffed) {
    const std::uint64_t left = size - at;
    switch (bytes[at + 1]) {
      case stripe_end:
      case stripe_reset:
      case abort_marker:
        return at + 2;
      case new_length:
        return left >= 6 ? std::optional(at + 6) : std::nullopt;
      case template_move:
        return left >= 8 ? std::optional(at + 8) : std::nullopt;
      case comment:
        if (left < 6 || left - 6 < bytes.be32(at + 2)) return std::nullopt;
        return at + 6 + bytes.be32(at + 2);
      default:
        return std::nullopt;
    }
  }
  for (;;) {
    if (data[at] == escape && data[at + 1] == stuffed) {
      at += 2;
      if (size - at < 2) return std::nullopt;
      continue;
    }
    const void* found = std::memchr(data + at, escape, static_cast<std::size_t>(size - at - 1));
    if (found == nullptr) return std::nullopt;
    at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[at + 1] != stuffed) return at;
  }
}

// The height that libjbig's search for NEWLEN leaves in the header: from `at`, each marker
// segment or run of coded data is stepped over and what follows it looked at. The first NEWLEN
// looked at ends the search, its height taken when it is no greater than the header's; an abort
// marker, a marker libjbig does not know or the stream's end ends it with the header's height.
// So a NEWLEN straight after the header (or its table) is stepped over, never looked at.
std::uint32_t searched_height(const JbigBytes& bytes, std::uint64_t at, std::uint32_t height) {
  const std::uint64_t size = bytes.size();
  if (at >= size) return height;
  while (const std::optional<std::uint64_t> next = segment_end(bytes, at)) {
    at = *next;
    if (size - at < 2 || bytes.stream[static_cast<std::size_t>(at)] != escape) continue;
    const std::uint8_t code = bytes[at + 1];
    if (code == new_length) {
      if (size - at < 6) return height;
      const std::uint32_t lowered = bytes.be32(at + 2);
      return lowered <= height ? lowered : height;
    }
    if (code == abort_marker) return height;
  }
  return height;
}

}  // namespace

std::uint64_t jbig_bytes_read(std::uint64_t stored_size, std::uint64_t strip_bytes) {
  constexpr std::uint64_t large = std::uint64_t{1} << 20, margin = 4096;
  if (stored_size > large && strip_bytes != 0 && (stored_size - margin) / 10 > strip_bytes) return strip_bytes * 10 + margin;
  return stored_size;
}

std::optional<JbigPicture> jbig_declared_picture(std::span<const std::uint8_t> stream, bool bits_reversed) {
  // The header: lowest and highest resolution layers, planes, a zero byte, width, height and rows
  // a stripe in the lowest layer (32 bits each, big-endian), template moves, the order byte and
  // the options byte.
  constexpr std::uint64_t header_size = 20;
  if (stream.size() < header_size) return std::nullopt;
  const JbigBytes bytes{stream, bits_reversed};
  const std::uint32_t lowest_layer = bytes[0], highest_layer = bytes[1], stripe_rows = bytes.be32(12);
  const std::uint8_t order = bytes[18], options = bytes[19];
  // A table of deterministic prediction of the stream's own follows the header when the options
  // say so.
  constexpr std::uint8_t prediction_on = 0x04, own_table = 0x02, table_left_out = 0x01;
  const std::uint64_t table = (options & (prediction_on | own_table | table_left_out)) == (prediction_on | own_table) ? 1728 : 0;
  const JbigPicture picture{bytes.be32(4), searched_height(bytes, header_size + table, bytes.be32(8)), bytes[2]};
  // What libjbig refuses before it takes memory: a stream that continues another (its lowest layer
  // not 0), bits it reserves set, a provisional height, no planes, pixels or rows a stripe, more
  // than 31 layers or stripes so tall their highest layer's rows pass 32 bits, a template moved
  // past 127, the two orders of its loops it does not know (the middle-resolution bit alone or with
  // both the others), and the sequential or highest-first orders over several layers.
  constexpr std::uint8_t middle_first = 0x01, all_three = 0x07, sequential_or_high_first = 0x0C;
  const std::uint8_t loops = order & 0x07;
  if (lowest_layer != 0 || bytes[3] != 0 || (order & 0xF0) != 0 || (options & 0x80) != 0) return std::nullopt;
  if (picture.height == 0xFFFFFFFFu || picture.planes == 0 || picture.width == 0 || picture.height == 0 || stripe_rows == 0) {
    return std::nullopt;
  }
  if (highest_layer > 31 || (highest_layer != 0 && stripe_rows >= (std::uint64_t{1} << (32 - highest_layer)))) return std::nullopt;
  if (bytes[16] > 127 || loops == middle_first || loops == all_three) return std::nullopt;
  if (highest_layer != 0 && (order & sequential_or_high_first) != 0) return std::nullopt;
  return picture;
}

}  // namespace ondarine::decoders
