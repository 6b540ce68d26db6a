// Whether the strips or tiles of a TIFF that libtiff has opened can give its picture, checked
// before any pixel memory is taken, so that a header that promises a large picture over a few
// bytes, or pieces that cost out of proportion to the picture, cost nothing: each piece's stored
// bytes against what its compression can give, tiles against the picture they cover, pieces that
// share their bytes against the file, JPEG pieces by the JPEG reader's rules (jpeg_pieces_check),
// JBIG, LERC and Deflate streams as their libraries will read them.
#pragma once

#include "input/decode.hpp"

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ondarine::decoders {

// Why the strips or tiles cannot give the picture: a piece outside the file or with too few bytes
// to fill the rows it stands for (truncated), JPEG scans that pass over the picture too often (too
// many scans), tiles far beyond the picture, pieces that point at the same bytes far more often
// than the picture needs, interleaved samples thrown away at far more than the picture's cost or a
// LERC blob of another form than Lerc2 (unsupported), a JPEG frame whose coefficients would take
// more than the largest picture's (too large, its size in `subject`), a piece whose place libtiff
// cannot read, a JPEG frame that libtiff refuses for its piece, a JBIG stream that declares more
// than its strip or a Deflate stream that is not whole (damaged; a JPEG frame's or JBIG stream's
// reason given to libtiff's error handler). Pieces that point at the same bytes are checked once.
// Nothing when the pieces can give the width x height picture.
std::optional<PictureFault> pieces_refusal(TIFF* tiff, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height, std::string* subject);

}  // namespace ondarine::decoders
