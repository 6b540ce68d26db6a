// The picture that a JBIG stream declares, read from its 20-byte header before it is decoded.
// libjbig takes the memory of the whole declared picture and decodes every line of it before
// libtiff compares its size with the strip's, and it ends the program when that memory cannot be
// had: a 16 x 16 strip whose stream declares 32768 x 65536 costs 330 MB and seconds of decoding
// before it is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ondarine::decoders {

struct JbigPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t planes = 1;

  // The bytes libjbig decodes: each plane's rows, a bit a pixel, rounded up to whole bytes.
  std::uint64_t bytes() const { return std::uint64_t{planes} * ((std::uint64_t{width} + 7) / 8) * height; }
};

// The picture that the stream declares, its height lowered by the first NEWLEN marker segment
// that the stream holds, as libtiff lets libjbig lower it before decoding. With `bits_reversed`,
// each byte's bits are reversed first, as libtiff's JBIG codec does with a strip stored most
// significant bit first. Nothing for a stream shorter than its header, or one whose height
// stays provisional (all ones), which libjbig refuses before it takes any memory.
std::optional<JbigPicture> jbig_declared_picture(std::span<const std::uint8_t> stream, bool bits_reversed);

}  // namespace ondarine::decoders
