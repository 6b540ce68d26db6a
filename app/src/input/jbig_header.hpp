// The picture libjbig takes memory for, read from a JBIG stream's header before it is decoded.
//
// libjbig takes the memory of the whole declared picture as it reads the header, ends the program
// (abort) when it cannot have it, and decodes every line before libtiff compares the size with the
// strip's: a stream must be judged by what it declares, as libjbig reads it, before it is decoded.
// A 16 x 16 strip declaring 32768 x 65536 costs 330 MB and seconds; billions of rows end the
// program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ondarine::decoders {

struct JbigPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t planes = 1;

  // The bytes of one plane as libjbig decodes it: rows of a bit a pixel, rounded up to whole
  // bytes. libjbig takes this for each plane, and half as many rows of half the width besides.
  // Below 2^61, so that it never wraps.
  std::uint64_t plane_bytes() const { return std::uint64_t{height} * ((std::uint64_t{width} + 7) / 8); }
};

// The bytes of a strip of `stored_size` bytes that libtiff hands its JBIG codec: a strip over 1 MiB
// and more than ten times `strip_bytes` (what its rows take) and 4096 bytes is cut to that.
std::uint64_t jbig_bytes_read(std::uint64_t stored_size, std::uint64_t strip_bytes);

// The picture whose memory libjbig takes for the stream: its header's, the height lowered by the
// NEWLEN marker segment that libjbig's own search finds (the first it comes to past the first
// marker segment or coded data after the header and its table of deterministic prediction, when
// it lowers the height), as libtiff has that search applied before decoding. With
// `bits_reversed`, each byte's bits are reversed first, as libtiff's JBIG codec does with a strip
// stored most significant bit first. Nothing for a stream shorter than its header, or one whose
// header libjbig refuses before it takes any memory (a height left provisional, all ones, among
// others).
std::optional<JbigPicture> jbig_declared_picture(std::span<const std::uint8_t> stream, bool bits_reversed);

}  // namespace ondarine::decoders
