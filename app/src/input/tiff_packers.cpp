#include "input/tiff_packers.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace ondarine::decoders {

namespace {

// A 16-bit sample as 8 bits, rounded.
std::uint32_t eight_bits(std::uint32_t sample) { return (sample * 255 + 32767) / 65535; }

// A 16-bit premultiplied colour divided by its 16-bit alpha, then rounded to 8 bits: cut to 8 bits
// first, a colour under a low alpha would lose the precision the division needs.
std::uint32_t straight_eight_bits(std::uint32_t colour, std::uint32_t alpha) {
  if (alpha == 0) return eight_bits(colour);
  const std::uint64_t scaled = (std::uint64_t{colour} * 255 * 2 + alpha) / (std::uint64_t{alpha} * 2);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, 255));
}

std::uint32_t packed(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// libtiff drops the alpha of 16-bit gray: its samples, gray then alpha, packed here instead, the
// gray divided by alpha at 16 bits when it comes premultiplied.
template <bool premultiplied>
void put_gray_alpha_16(TIFFRGBAImage* reader, std::uint32_t* out, std::uint32_t, std::uint32_t, std::uint32_t width,
                       std::uint32_t height, std::int32_t from_skew, std::int32_t to_skew, unsigned char* from) {
  const std::size_t samples = reader->samplesperpixel;
  const bool white_is_zero = reader->photometric == PHOTOMETRIC_MINISWHITE;
  const auto* in = reinterpret_cast<const std::uint16_t*>(from);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, in += samples) {
      std::uint32_t gray = premultiplied ? straight_eight_bits(in[0], in[1]) : eight_bits(in[0]);
      if (white_is_zero) gray = 255 - gray;
      *out++ = packed(gray, gray, gray, eight_bits(in[1]));
    }
    out += to_skew;
    in += static_cast<std::ptrdiff_t>(from_skew) * static_cast<std::ptrdiff_t>(samples);
  }
}

// The same in separate planes, which libtiff hands over as RGB with the gray plane as red, green
// and blue.
template <bool premultiplied>
void put_gray_alpha_16_planes(TIFFRGBAImage* reader, std::uint32_t* out, std::uint32_t, std::uint32_t,
                              std::uint32_t width, std::uint32_t height, std::int32_t from_skew, std::int32_t to_skew,
                              unsigned char* grays, unsigned char*, unsigned char*, unsigned char* alphas) {
  const bool white_is_zero = reader->photometric == PHOTOMETRIC_MINISWHITE;
  const auto* in = reinterpret_cast<const std::uint16_t*>(grays);
  const auto* a = reinterpret_cast<const std::uint16_t*>(alphas);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, ++in, ++a) {
      std::uint32_t gray = premultiplied ? straight_eight_bits(*in, *a) : eight_bits(*in);
      if (white_is_zero) gray = 255 - gray;
      *out++ = packed(gray, gray, gray, eight_bits(*a));
    }
    out += to_skew;
    in += from_skew, a += from_skew;
  }
}

// libtiff hands gray in separate planes over as RGB, the gray plane as red, green and blue, which
// leaves gray stored as min-is-white unturned: turned here, alpha as stored.
template <typename Sample>
void put_white_planes(TIFFRGBAImage* reader, std::uint32_t* out, std::uint32_t, std::uint32_t, std::uint32_t width,
                      std::uint32_t height, std::int32_t from_skew, std::int32_t to_skew, unsigned char* grays,
                      unsigned char*, unsigned char*, unsigned char* alphas) {
  auto eight = [](std::uint32_t sample) { return sizeof(Sample) == 1 ? sample : eight_bits(sample); };
  const auto* in = reinterpret_cast<const Sample*>(grays);
  const auto* a = reader->alpha != 0 ? reinterpret_cast<const Sample*>(alphas) : nullptr;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t gray = 255 - eight(*in++);
      *out++ = packed(gray, gray, gray, a ? eight(*a++) : 255);
    }
    out += to_skew;
    in += from_skew;
    if (a) a += from_skew;
  }
}

// libtiff cuts premultiplied 16-bit RGBA to 8 bits before it could be divided by alpha: the
// division is made here at 16 bits, samples interleaved.
void put_rgba_16_premultiplied(TIFFRGBAImage* reader, std::uint32_t* out, std::uint32_t, std::uint32_t,
                               std::uint32_t width, std::uint32_t height, std::int32_t from_skew,
                               std::int32_t to_skew, unsigned char* from) {
  const std::size_t samples = reader->samplesperpixel;
  const auto* in = reinterpret_cast<const std::uint16_t*>(from);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, in += samples) {
      const std::uint32_t alpha = in[3];
      *out++ = packed(straight_eight_bits(in[0], alpha), straight_eight_bits(in[1], alpha),
                      straight_eight_bits(in[2], alpha), eight_bits(alpha));
    }
    out += to_skew;
    in += static_cast<std::ptrdiff_t>(from_skew) * static_cast<std::ptrdiff_t>(samples);
  }
}

// The same in separate planes.
void put_rgba_16_premultiplied_planes(TIFFRGBAImage*, std::uint32_t* out, std::uint32_t, std::uint32_t,
                                      std::uint32_t width, std::uint32_t height, std::int32_t from_skew,
                                      std::int32_t to_skew, unsigned char* red, unsigned char* green,
                                      unsigned char* blue, unsigned char* alphas) {
  const auto* r = reinterpret_cast<const std::uint16_t*>(red);
  const auto* g = reinterpret_cast<const std::uint16_t*>(green);
  const auto* b = reinterpret_cast<const std::uint16_t*>(blue);
  const auto* a = reinterpret_cast<const std::uint16_t*>(alphas);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t alpha = *a++;
      *out++ = packed(straight_eight_bits(*r++, alpha), straight_eight_bits(*g++, alpha),
                      straight_eight_bits(*b++, alpha), eight_bits(alpha));
    }
    out += to_skew;
    r += from_skew, g += from_skew, b += from_skew, a += from_skew;
  }
}

// CMYK: each colour is what its ink and black leave of white, (1 - C) (1 - K) for red, at 8 bits
// cut down as libtiff turns CMYK into RGB, at 16 bits (which libtiff reads at 8 bits only) rounded.
template <typename Sample>
std::uint32_t left_of_white(std::uint64_t ink, std::uint64_t black) {
  constexpr std::uint64_t full = std::numeric_limits<Sample>::max(), scale = full * full;
  if constexpr (full == 255) return static_cast<std::uint32_t>((full - ink) * (full - black) / full);
  return static_cast<std::uint32_t>(((full - ink) * (full - black) * 255 + scale / 2) / scale);
}

// A CMYK pixel of `Sample`s packed as libtiff packs RGBA. Inks that come multiplied by alpha are
// divided by it first, as the colours of RGB are, so that an opaque pixel reads as it would
// without alpha and a transparent one carries no ink.
template <typename Sample>
std::uint32_t cmyk_packed(std::uint32_t cyan, std::uint32_t magenta, std::uint32_t yellow, std::uint32_t black,
                          std::uint32_t alpha, bool premultiplied) {
  constexpr std::uint32_t full = std::numeric_limits<Sample>::max();
  if (premultiplied && alpha != 0 && alpha != full) {
    for (std::uint32_t* ink : {&cyan, &magenta, &yellow, &black}) {
      *ink = static_cast<std::uint32_t>(std::min<std::uint64_t>(full, (std::uint64_t{*ink} * full + alpha / 2) / alpha));
    }
  }
  return packed(left_of_white<Sample>(cyan, black), left_of_white<Sample>(magenta, black),
                left_of_white<Sample>(yellow, black), full == 255 ? alpha : eight_bits(alpha));
}

// Interleaved CMYK and its alpha, which libtiff drops (and 16-bit CMYK, which it reads at 8 bits
// only).
template <typename Sample, bool premultiplied>
void put_cmyk(TIFFRGBAImage* reader, std::uint32_t* out, std::uint32_t, std::uint32_t, std::uint32_t width,
              std::uint32_t height, std::int32_t from_skew, std::int32_t to_skew, unsigned char* from) {
  const std::size_t samples = reader->samplesperpixel, alpha = cmyk_alpha_sample(reader->tif);
  const auto* in = reinterpret_cast<const Sample*>(from);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, in += samples) {
      const std::uint32_t opacity = alpha != 0 ? in[alpha] : std::numeric_limits<Sample>::max();
      *out++ = cmyk_packed<Sample>(in[0], in[1], in[2], in[3], opacity, premultiplied);
    }
    out += to_skew;
    in += static_cast<std::ptrdiff_t>(from_skew) * static_cast<std::ptrdiff_t>(samples);
  }
}

template <typename Sample>
void put_cmyk_planes_of(const std::array<const std::uint8_t*, 5>& planes, std::uint32_t width, std::uint32_t across,
                        std::uint32_t rows, bool premultiplied, std::uint32_t* out, std::uint32_t stride) {
  const Sample* samples[5] = {};
  for (std::size_t i = 0; i < 5; ++i) samples[i] = reinterpret_cast<const Sample*>(planes[i]);
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::uint32_t* row = out + std::size_t{y} * stride;
    const std::size_t from = std::size_t{y} * width;
    for (std::size_t x = from; x < from + across; ++x) {
      const std::uint32_t opacity = samples[4] != nullptr ? samples[4][x] : std::numeric_limits<Sample>::max();
      *row++ = cmyk_packed<Sample>(samples[0][x], samples[1][x], samples[2][x], samples[3][x], opacity, premultiplied);
    }
  }
}

}  // namespace

std::uint16_t cmyk_alpha_sample(TIFF* tiff) {
  std::uint16_t samples = 4, count = 0;
  const std::uint16_t* kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || samples < 4 + count) return 0;
  if (kinds[0] != EXTRASAMPLE_UNSPECIFIED && kinds[0] != EXTRASAMPLE_ASSOCALPHA && kinds[0] != EXTRASAMPLE_UNASSALPHA) {
    return 0;
  }
  return static_cast<std::uint16_t>(samples - count);
}

tileContigRoutine cmyk_packer(std::uint16_t bits, bool premultiplied) {
  if (bits == 16) return premultiplied ? put_cmyk<std::uint16_t, true> : put_cmyk<std::uint16_t, false>;
  return premultiplied ? put_cmyk<std::uint8_t, true> : put_cmyk<std::uint8_t, false>;
}

tileContigRoutine gray_alpha_16_packer(bool premultiplied) {
  return premultiplied ? put_gray_alpha_16<true> : put_gray_alpha_16<false>;
}

tileSeparateRoutine gray_alpha_16_planes_packer(bool premultiplied) {
  return premultiplied ? put_gray_alpha_16_planes<true> : put_gray_alpha_16_planes<false>;
}

tileContigRoutine rgba_16_premultiplied_packer() { return put_rgba_16_premultiplied; }

tileSeparateRoutine rgba_16_premultiplied_planes_packer() { return put_rgba_16_premultiplied_planes; }

tileSeparateRoutine white_planes_packer(std::uint16_t bits) {
  return bits == 8 ? put_white_planes<std::uint8_t> : put_white_planes<std::uint16_t>;
}

void put_cmyk_planes(std::uint16_t bits, const std::array<const std::uint8_t*, 5>& planes, std::uint32_t width,
                     std::uint32_t across, std::uint32_t rows, bool premultiplied, std::uint32_t* out,
                     std::uint32_t stride) {
  if (bits == 16) put_cmyk_planes_of<std::uint16_t>(planes, width, across, rows, premultiplied, out, stride);
  else put_cmyk_planes_of<std::uint8_t>(planes, width, across, rows, premultiplied, out, stride);
}

}  // namespace ondarine::decoders
