// When a decoder reads a picture's coded data through once before it takes the picture's memory:
// the formats whose codes can give thousands of pixels a byte (LZW runs, VP8 macroblocks that
// skip their coefficients, lossless back-references) would otherwise let a few kilobytes cut short
// take the whole picture's memory before the cut is found.
#pragma once

#include <cstdint>

namespace ondarine::decoders {

// Pictures of this many RGBA bytes or fewer are made at once: at most 32 MiB.
inline constexpr std::uint64_t picture_bytes_made_at_once = std::uint64_t{32} << 20;

// Data that codes more than this many picture bytes a byte (a pixel for each bit) is read
// through first.
inline constexpr std::uint64_t picture_bytes_per_data_byte = 32;

// Lossy WebP data, which a photograph fills at a tenth of a bit a pixel and more, is read through
// first only below a bit for every 8 pixels: a photograph is decoded once, and lossy data cut short
// takes at most 256 times its size before libwebp reaches the cut.
inline constexpr std::uint64_t picture_bytes_per_lossy_data_byte = 256;

// Whether a picture of `picture_bytes` RGBA bytes coded in `data_bytes` is read through once
// before its memory is taken, so that the memory taken before the data is seen to fill the
// picture stays within 32 MiB or `bytes_per_data_byte` times the data.
constexpr bool read_through_first(std::uint64_t picture_bytes, std::uint64_t data_bytes,
                                  std::uint64_t bytes_per_data_byte = picture_bytes_per_data_byte) {
  return picture_bytes > picture_bytes_made_at_once && picture_bytes > data_bytes * bytes_per_data_byte;
}

}  // namespace ondarine::decoders
