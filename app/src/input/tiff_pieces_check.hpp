// Whether the strips or tiles of a TIFF that libtiff has opened can give its picture.
//
// Checked before any pixel memory is taken, so that a header that promises a large picture over a
// few bytes, or pieces that cost out of proportion to the picture, cost nothing. The bounds on the
// layout (offsets and byte counts for every piece, tiles against the picture they cover, samples
// thrown away, pieces that share their bytes) are kept here; each codec's rule is a judge of its
// own (tiff_piece_judges).
#pragma once

#include "input/decode.hpp"

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ondarine::decoders {

// Why the strips or tiles of the width x height picture cannot give it at a cost in proportion to
// it and the file, or nothing when they can.
//
// Every piece the reader decodes is checked, once for each stream and shape it shares with others,
// and the check takes memory only for libjpeg's and zlib's own decodes. Fewer offsets or byte
// counts in the directory than pieces are damaged, a piece outside the file truncated; each judge
// then gives its own fault. The one strip of an old-style JPEG file without StripOffsets holds no
// bytes of its own: libtiff reads it from the JPEG interchange stream, which its judge weighs. A
// reason goes to libtiff's error handler; a JPEG frame refused as too large gives its size as the
// subject of `words`, one padded past the picture's foot further than the reader takes says why in
// its detail.
std::optional<PictureFault> pieces_refusal(TIFF* tiff, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height, PictureFailure* words);

}  // namespace ondarine::decoders
