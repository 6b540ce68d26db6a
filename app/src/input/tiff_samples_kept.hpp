// The samples of a TIFF's pixels that libtiff's RGBA reader keeps: colours and alpha, four at most.
// Samples stored interleaved are all decoded, those it throws away too, so a file that declares
// thousands of samples a pixel over a few bytes of a strong compression would cost its decoding
// thousands of times over the picture that comes of it.
#pragma once

#include <cstdint>

namespace ondarine::decoders {

// The part of `decoded` bytes of interleaved samples, `samples` of them a pixel, that belongs to
// the samples the reader keeps.
std::uint64_t kept_part(std::uint64_t decoded, std::uint16_t samples);

// Whether decoding `decoded` bytes of interleaved samples costs out of proportion to the
// width x height picture the reader keeps of them: the bytes of the samples it throws away beyond
// 32 times the picture's RGBA bytes (a picture editor keeps at most 56 channels, 52 of them
// extra samples of 16 bits, 26 times), or beyond a quarter of the largest picture's bytes for a
// small picture, whose tiles may cover far more than it.
bool unkept_samples_beyond_picture(std::uint64_t decoded, std::uint16_t samples, std::uint32_t width,
                                   std::uint32_t height);

}  // namespace ondarine::decoders
