// Error diffusion of a tone image: each plate's ink density is dithered straight to ink or
// paper, the rounding error passed on to the neighbours by one of seven classic kernels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "params/pat_params.hpp"

namespace ondarine {

// One neighbour of a kernel: column and row offset (the row never negative) and its weight.
struct DiffusionTap {
  int dx;
  int dy;
  float weight;
};

struct DiffusionKernel {
  std::span<const DiffusionTap> taps;
  float divisor;
};

// The kernel named by `algo` ("fs", "jjn", "stucki", "burkes", "sierra", "sierralite",
// "atkinson"); any other text, the empty one included, gives "fs".
DiffusionKernel diffusion_kernel(std::string_view algo);

// Dithers the first min(channels, 4) channels of an RGBA8 image (W x H pixels, 4 bytes each,
// rows top to bottom) to 255 (ink) or 0. Other colour channels are 0; alpha is 255 unless four
// channels were dithered, when it holds the fourth plate. `serpentine` runs odd rows right to
// left with the kernel mirrored; `strength` scales the error passed on, and below 1 the
// threshold is jittered by a xorshift stream started from the seed's low 32 bits (0 or 1 start
// at 1). Returns W * H * 4 bytes; an empty list when W or H is 0 or when `rgba` holds fewer than
// W * H * 4 bytes.
std::vector<std::uint8_t> error_diffuse(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t channels,
                                        const DitherParams& params, std::uint64_t seed);

}  // namespace ondarine
