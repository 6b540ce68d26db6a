// The orientation of an image's structure: a box-downsampled luminance grid, its structure
// tensor, and the direction of least luminance change at any output position, blended towards
// a fixed angle where the structure is weak.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// A grid of values, row after row.
struct FlowGrid {
  std::vector<float> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The mean of every whole factor x factor block (rows and columns past the last whole block are
// dropped); factor 1 (or 0) copies. `values` holds width * height floats.
FlowGrid downsample_box(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                        std::uint32_t factor);

// Separable Gaussian blur with clamped edges. A sigma of 0.01 or less (or NaN) copies. A kernel
// wider than the image is folded onto it, so the work per cell stays within the image's side;
// the caller bounds sigma for the kernel's own size.
std::vector<float> blur_clamp(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                              float sigma);

// Per grid cell: c = cos 2θ and s = sin 2θ of the line direction θ, and the coherence (0..1).
struct OrientationField {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> c;
  std::vector<float> s;
  std::vector<float> coherence;
};

// The smoothed structure tensor of the blurred grid, turned into line directions.
OrientationField orientation_field(std::span<const float> values, std::uint32_t width, std::uint32_t height,
                                   float blur_sigma, float smooth_sigma);

struct FlowDirection {
  float x;
  float y;
};

// Samples an orientation field of at least 2 x 2 cells at output positions. Where the coherence
// raised to `coh_pow` is weak the direction falls back to the angle alpha (radians).
class DirectionSampler {
 public:
  DirectionSampler(const OrientationField& field, float factor, float alpha, float coh_pow);
  // Unit direction (cos θ, sin θ) at output position (x, y).
  FlowDirection at(float x, float y) const;

 private:
  const OrientationField& field_;
  float factor_;
  float sin_2alpha_;
  float cos_2alpha_;
  float coh_pow_;
};

// One-off form of DirectionSampler::at.
FlowDirection sample_direction(const OrientationField& field, float factor, float x, float y, float alpha,
                               float coh_pow);

}  // namespace ondarine
