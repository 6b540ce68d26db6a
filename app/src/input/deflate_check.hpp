// Whether zlib streams are whole: each inflated to its end, where zlib checks its Adler-32. A
// reader that stops once its rows are full (libtiff's Deflate codec) leaves damage past what it
// used, and the wrong check value that would tell of damage before, unseen.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine::decoders {

// Whether every stream ends whole: no data error, no preset dictionary, its bytes lasting to its
// end (bytes after the end are not looked at), its check value right, and no more than
// `most_inflated` bytes before its end, so that a stream far longer than its rows costs no more
// time than they do. The streams are inflated on the worker threads, each into a small buffer of
// its own that is thrown away, so the check takes no memory beyond zlib's state; it stops at the
// first stream found wrong. With `bits_reversed` each byte's bits are reversed before it is
// inflated, as a TIFF reader does with pieces whose fill order is least significant bit first.
bool zlib_streams_whole(std::span<const std::span<const std::uint8_t>> streams, std::uint64_t most_inflated,
                        bool bits_reversed = false);

}  // namespace ondarine::decoders
