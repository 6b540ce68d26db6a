// The TIFF layouts whose samples libtiff's RGBA reader packs wrongly or not at all, packed here
// instead, as it packs pixels (a 32-bit word each, red in the low byte, alpha in the high): 16-bit
// gray with alpha, whose alpha it drops; premultiplied 16-bit RGBA, which it cuts to 8 bits before
// it could be divided by alpha; min-is-white gray in separate planes, which it leaves unturned; and
// CMYK, whose alpha it drops and which it reads at 8 bits only, interleaved or in separate planes.
// The routines are handed to libtiff's reader in place of its own.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdint>

namespace ondarine::decoders {

// The sample of a CMYK pixel that is its alpha, or 0 for none: the first extra sample, when it
// follows the four inks and is alpha or of no declared kind, which libtiff takes as alpha.
std::uint16_t cmyk_alpha_sample(TIFF* tiff);

// Interleaved CMYK of 16 bits, or of 8 (any other `bits`), and its alpha (cmyk_alpha_sample):
// each colour what its ink and black leave of white, inks that come multiplied by alpha divided
// by it first when `premultiplied`, so that an opaque pixel reads as it would without alpha and a
// transparent one carries no ink. A 16-bit file must be declared RGB for libtiff to hand its
// samples over at 16 bits.
tileContigRoutine cmyk_packer(std::uint16_t bits, bool premultiplied);

// 16-bit gray (min-is-black or min-is-white) and its alpha, interleaved or in separate planes,
// which libtiff hands over as RGB with the gray plane as red, green and blue; the gray divided by
// alpha at 16 bits when it comes `premultiplied`.
tileContigRoutine gray_alpha_16_packer(bool premultiplied);
tileSeparateRoutine gray_alpha_16_planes_packer(bool premultiplied);

// Premultiplied 16-bit RGBA, interleaved or in separate planes, divided by alpha at 16 bits.
tileContigRoutine rgba_16_premultiplied_packer();
tileSeparateRoutine rgba_16_premultiplied_planes_packer();

// Min-is-white gray in separate planes, of 8 bits or of 16 (any other `bits`), turned, its alpha
// as stored.
tileSeparateRoutine white_planes_packer(std::uint16_t bits);

// CMYK in separate planes, of 16 bits or of 8 (any other `bits`), which libtiff's reader does not
// read (it hands four planes at most to its packing, and reads 8 bits only), packed as
// cmyk_packer packs interleaved samples: `rows` rows of `across` pixels from `planes`, the four
// inks then alpha (nullptr for none), `width` samples a row, into `out`, `stride` pixels a row.
void put_cmyk_planes(std::uint16_t bits, const std::array<const std::uint8_t*, 5>& planes, std::uint32_t width,
                     std::uint32_t across, std::uint32_t rows, bool premultiplied, std::uint32_t* out,
                     std::uint32_t stride);

}  // namespace ondarine::decoders
