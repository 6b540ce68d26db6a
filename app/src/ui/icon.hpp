#pragma once
// The window icon: the embedded 512 x 512 PNG, resized for the window system.

#include <cstdint>
#include <vector>

#include "codec/rgba_image.hpp"

namespace ondarine {

// The Lanczos-3 kernel: sinc(x) sinc(x / 3) inside |x| < 3, else 0.
double lanczos3(double x);

// Resizes an RGBA picture with a separable Lanczos-3 filter. Source pixel centres map onto
// destination pixel centres; when shrinking, the kernel widens by the reduction factor so every
// source pixel contributes. Colours are filtered premultiplied by alpha, so transparent pixels
// lend no colour to the edges; weights are normalised per output pixel and results rounded and
// clamped to 0..255. An empty source or a non-positive size gives an empty picture.
RgbaImage lanczos3_resize(const RgbaImage& source, int width, int height);

// The icon as RGBA, side x side pixels, rows top to bottom (256 for the window).
std::vector<std::uint8_t> window_icon_rgba(int side);

}  // namespace ondarine
