// Whether zlib streams are whole: each inflated to its end, where zlib checks its Adler-32. A
// reader that stops once its rows are full (libtiff's Deflate codec) leaves damage past what it
// used, and the wrong check value that would tell of damage before, unseen.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine::decoders {

// Whether every stream ends whole: no data error, no preset dictionary, its bytes lasting to its
// end (bytes after the end are not looked at) and its check value right. The streams are inflated
// on the worker threads, each into a small buffer of its own that is thrown away, so the check
// takes no memory beyond zlib's state; it stops at the first stream found wrong.
bool zlib_streams_whole(std::span<const std::span<const std::uint8_t>> streams);

}  // namespace ondarine::decoders
