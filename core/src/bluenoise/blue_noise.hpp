// Void-and-cluster blue noise on a torus: a threshold tile whose inked cells stay evenly and
// randomly scattered at every tone. The values are final thresholds; no ranking follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// Bounds of the Gaussian width. Below the lower one the kernel degenerates (0 / 0 at its
// centre); above the upper one the splat cost grows without improving the noise.
inline constexpr float blue_noise_min_sigma = 0.5f;
inline constexpr float blue_noise_max_sigma = 16.0f;

// Unnormalised Gaussian of radius R = ceil(3 sigma): (2R + 1)^2 weights, row dy = -R first.
struct EnergyKernel {
  int radius = 0;
  std::vector<float> weights;
};

// The kernel for a sigma already bounded by the caller (a NaN sigma gives radius 0).
EnergyKernel energy_kernel(float sigma);

// Adds the kernel, centred on `cell`, times `sign` into the energy field of a width x height
// torus. Entries are added in kernel order, so a kernel wider than the tile lands on some cells
// several times, exactly as the sequential definition does.
void splat_energy(std::span<float> energy, std::uint32_t width, std::uint32_t height,
                  const EnergyKernel& kernel, std::size_t cell, float sign);

// width x height thresholds, row after row, a permutation of (rank + 0.5) / n. The seed's low
// 32 bits start the shuffle stream; sigma is bounded to [blue_noise_min_sigma,
// blue_noise_max_sigma] (NaN counts as the minimum). The work is quadratic in the cell count:
// the caller keeps each side within 160. A zero side gives an empty list.
std::vector<float> blue_noise_tile(std::uint32_t width, std::uint32_t height, std::int64_t seed,
                                   float sigma);

}  // namespace ondarine
