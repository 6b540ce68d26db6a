#include "codec/zlib_compress.hpp"

#include "codec/codec_stop.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace ondarine {

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) codec_detail::stop("zlib");

  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 32 * 1024> buffer{};
  const std::uint8_t* next = bytes.data();
  std::size_t remaining = bytes.size();
  int status = Z_OK;
  // The input is fed in pieces that fit zlib's 32-bit counters, then the stream is finished.
  do {
    if (stream.avail_in == 0 && remaining > 0) {
      const std::size_t piece = std::min<std::size_t>(remaining, 1u << 30);
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = static_cast<uInt>(piece);
      next += piece;
      remaining -= piece;
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&stream);
      codec_detail::stop("zlib");
    }
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
  } while (status != Z_STREAM_END);
  deflateEnd(&stream);
  return out;
}

}  // namespace ondarine
