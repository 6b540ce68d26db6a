/*
 * Compresses a byte span into one finished zlib stream held in memory. Each pass tops up the input
 * through feed_zlib, lets deflate fill a fixed 32 KiB buffer and appends what came out, until
 * deflate reports the end of the stream.
 */
#include "codec/zlib_compress.hpp"

#include "codec/codec_stop.hpp"
#include "codec/zlib_feed.hpp"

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
    codec_detail::feed_zlib(stream, next, remaining);
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    // remaining drops to 0 as soon as the last piece is handed over, so that piece already runs
    // under Z_FINISH; empty input finishes the same way.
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
