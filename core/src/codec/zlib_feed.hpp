// Feeding a large input to zlib, whose counters hold 32 bits: the next piece of at most 1 GiB
// whenever the stream has taken the last one. Shared by the zlib compressor and the PNG encoder.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ondarine::codec_detail {

inline void feed_zlib(z_stream& stream, const std::uint8_t*& next, std::size_t& remaining) {
  if (stream.avail_in != 0 || remaining == 0) return;
  const std::size_t piece = std::min<std::size_t>(remaining, std::size_t{1} << 30);
  stream.next_in = const_cast<Bytef*>(next);
  stream.avail_in = static_cast<uInt>(piece);
  next += piece;
  remaining -= piece;
}

}  // namespace ondarine::codec_detail
