// The codecs' rules on a TIFF's strips and tiles, one judge a rule.
//
// pieces_refusal walks the pieces the reader decodes and shows each to every judge of the file's
// compression; a judge refuses as soon as one piece breaks its rule, or gives its verdict once it
// has seen them all. Judges take no pixel memory: they run before the picture's is taken. A new
// rule is a new judge, made by piece_judges.
#pragma once

#include "input/decode.hpp"

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ondarine::decoders {

// A strip or tile as the judges see it: where its stored bytes lie and what its rows decode to.
struct PieceSeen {
  std::uint32_t plane = 0;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> stored;  // within the file, as much of it as libtiff reads
  std::uint64_t byte_count = 0;          // its byte count: past libtiff's limit, more than `stored`
  std::uint32_t width = 0;               // a tile's, or the picture's
  std::uint32_t rows = 0;                // a tile's, or the strip's rows within the picture
  std::uint64_t needed = 0;              // the bytes its rows decode to
  bool last_strip = false;               // the last strip of its plane
};

class PieceJudge {
 public:
  virtual ~PieceJudge() = default;
  // The fault of one piece, seen in the order the pieces are decoded.
  virtual std::optional<PictureFault> see(const PieceSeen& piece) = 0;
  // The fault of the pieces together, once every one has been seen.
  virtual std::optional<PictureFault> verdict() { return std::nullopt; }
};

// The judges of the pieces of the width x height picture that libtiff has opened from `file`, for
// its compression: how much its stored bytes can give (JPEG's own cost and decode, old-style
// JPEG's over its whole stream), and JBIG, LERC and Deflate streams as their libraries will read
// them. A judge that refuses with a reason gives it to libtiff's error handler; the JPEG judge
// puts in `words` a frame's size (subject) when it refuses it as too large, and why (detail) when it
// does not read a frame padded past the picture's foot or one whose data goes on past the bytes
// libtiff reads of its strip.
std::vector<std::unique_ptr<PieceJudge>> piece_judges(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t width,
                                                      std::uint32_t height, PictureFailure* words);

}  // namespace ondarine::decoders
