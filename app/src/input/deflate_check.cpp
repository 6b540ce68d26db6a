/*
 * Judges a batch of zlib streams by inflating each on the worker threads and discarding the
 * output. The threads share one flag that starts true and is only ever cleared, so after a failure
 * the streams not yet begun are skipped. An empty batch counts as whole.
 */
#include "input/deflate_check.hpp"

#include "base/parallel.hpp"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace ondarine::decoders {

namespace {

bool inflates_to_end(std::span<const std::uint8_t> stream, std::uint64_t most_inflated, bool bits_reversed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::uint8_t scratch[32768];
  // Reversed bytes are inflated from a copy, a chunk at a time.
  std::uint8_t reversed[32768];
  std::size_t left = stream.size();
  std::uint64_t inflated = 0;
  z.next_in = const_cast<Bytef*>(stream.data());
  bool whole = false;
  for (;;) {
    // Refilled only once zlib has used up the last chunk, so overwriting `reversed` loses nothing.
    // With nothing left to give, the stream was cut short, or empty, and is not whole.
    if (z.avail_in == 0) {
      if (left == 0) break;
      const std::uint8_t* next = stream.data() + (stream.size() - left);
      if (bits_reversed) {
        const std::size_t count = std::min(left, sizeof reversed);
        std::memcpy(reversed, next, count);
        TIFFReverseBits(reversed, static_cast<tmsize_t>(count));
        z.next_in = reversed;
        z.avail_in = static_cast<uInt>(count);
      } else {
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
      }
      left -= z.avail_in;
    }
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int status = inflate(&z, Z_NO_FLUSH);
    inflated += sizeof scratch - z.avail_out;
    // Tested before the end status, so a stream that passes the limit in its final call is refused
    // too.
    if (inflated > most_inflated) break;
    if (status == Z_STREAM_END) {
      whole = true;
      break;
    }
    // With room to write, Z_BUF_ERROR is input running out, which the loop answers.
    if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) break;
  }
  inflateEnd(&z);
  return whole;
}

}  // namespace

bool zlib_streams_whole(std::span<const std::span<const std::uint8_t>> streams, std::uint64_t most_inflated,
                        bool bits_reversed) {
  std::atomic<bool> whole{true};
  parallel_for(streams.size(), [&](std::size_t i) {
    // Relaxed order is enough: the flag guards no other data, and a stale true costs only one
    // needless inflation.
    if (whole.load(std::memory_order_relaxed) && !inflates_to_end(streams[i], most_inflated, bits_reversed)) {
      whole.store(false, std::memory_order_relaxed);
    }
  });
  return whole.load();
}

}  // namespace ondarine::decoders
