// Which LERC blobs may reach liblerc. libtiff hands liblerc each LERC strip or tile (inflated or
// zstd-decoded first when the file's LERC parameters add that compression) to read its header
// before it compares the blob's size with the piece's. A blob that is not of the Lerc2 form that
// TIFF files hold is read by liblerc as its older form, Lerc1, whose reader trusts the blob: 222
// bytes that declare no rows of tiles end the program with a division by zero, and a blob that
// declares 20000 x 20000 takes 3.2 GB and minutes before its reading runs past its bytes.
#pragma once

#include <cstdint>
#include <span>

namespace ondarine::decoders {

// Whether the blob that libtiff hands liblerc for a LERC strip or tile of `stored` bytes does not
// start as a Lerc2 blob does: its bits reversed first with `bits_reversed` (a fill order of least
// significant bit first), then inflated or zstd-decoded as `added_compression` (libtiff's
// LERC_ADD_COMPRESSION_*) says, as far as its first bytes. False for an added compression libtiff
// does not know, which it refuses before liblerc sees any of it.
bool lerc_blob_not_lerc2(std::span<const std::uint8_t> stored, int added_compression, bool bits_reversed);

}  // namespace ondarine::decoders
