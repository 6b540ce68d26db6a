// Whether the JPEG strips or tiles of a TIFF decode whole. libjpeg passes on to libtiff only the
// first warning of each piece, so a tolerated first warning (a few stray bytes) would hide the
// damage after it; and libtiff's text of a warning does not say whether its stray bytes came
// before any coded data. Each piece is decoded here with the JPEG reader's own handling of
// libjpeg, every warning judged by the one rule, before any pixel memory is taken.
#pragma once

#include "input/decode.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ondarine::decoders {

struct JpegPieceFault {
  PictureFault fault = PictureFault::Damaged;
  std::string detail;  // libjpeg's text, for damaged data or a failure
};

// The fault of the first piece, in the file's order, that does not decode whole: `tables` is the
// stream of the JPEGTables tag (empty when there is none), read before each piece as libtiff
// reads it; each piece is then decoded to its end marker at an eighth of its size, which costs its
// entropy decoding and little more (a progressive piece takes its coefficients, as any decode of
// it does). The pieces are decoded on the worker threads. Nothing when every piece decodes whole.
// The number and work of the pieces' scans must be bounded before (jpeg_stream_cost).
std::optional<JpegPieceFault> jpeg_pieces_fault(std::span<const std::uint8_t> tables,
                                                std::span<const std::span<const std::uint8_t>> pieces);

}  // namespace ondarine::decoders
