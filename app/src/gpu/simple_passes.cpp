/*
 * Works out the uniform blocks of four small passes with plain arithmetic and touches no GPU
 * state. Each builder starts from a block, stores the target size and holds radii and sample
 * counts to fixed limits, which bounds the work per pixel. Two helpers then read a finished block:
 * resample_variant picks the shader variant, and morph_needed tells whether that pass has anything
 * to do.
 */
#include "gpu/simple_passes.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"

namespace ondarine {

namespace {

void set_size(float (&size)[2], std::uint32_t width, std::uint32_t height) {
  size[0] = static_cast<float>(width);
  size[1] = static_cast<float>(height);
}

// NaN or anything below the floor gives the floor.
float at_least(float value, float floor) { return value > floor ? value : floor; }

BlurUniforms blur(std::uint32_t width, std::uint32_t height, float sigma, std::int32_t max_radius, bool horizontal,
                  bool thresh) {
  BlurUniforms u{};
  set_size(u.size, width, height);
  u.dir[0] = horizontal ? 1.0f : 0.0f;
  u.dir[1] = horizontal ? 0.0f : 1.0f;
  u.sigma = sigma;
  // Sigma 2.5 gives ceil(7.5) = 8 taps to each side. The cap cuts the radius only and leaves sigma
  // as it is.
  u.r = std::min(sat_cast<std::int32_t>(std::ceil(3.0f * sigma)), max_radius);
  u.thresh = thresh ? 1 : 0;
  return u;
}

}  // namespace

ResampleUniforms resample_uniforms(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                                   std::uint32_t source_height, std::string_view ink_mode, bool transparent) {
  ResampleUniforms u{};
  set_size(u.size, out_width, out_height);
  set_size(u.src, source_width, source_height);
  u.gray = ink_mode == "k" ? 1 : 0;
  // Only the widths count: 3000 to 1000 gives 3 samples, enlarging gives 1.
  const float ratio = static_cast<float>(source_width) / static_cast<float>(out_width);
  u.samples = std::clamp(sat_cast<std::int32_t>(std::ceil(ratio)), 1, 8);
  u.alpha = transparent ? 1 : 0;
  return u;
}

PassVariant resample_variant(const ResampleUniforms& uniforms) {
  // One sample, gray on and no alpha set bits 0 and 2, so the variant is 5.
  return variant_of({uniforms.samples <= 1, uniforms.gray != 1, uniforms.alpha != 1});
}

std::array<BlurUniforms, 2> sharpen_blur_runs(std::uint32_t width, std::uint32_t height, float sharp_radius) {
  const float sigma = at_least(sharp_radius, 0.3f);
  return {blur(width, height, sigma, 30, true, false), blur(width, height, sigma, 30, false, false)};
}

std::array<BlurUniforms, 2> round_blur_runs(std::uint32_t width, std::uint32_t height, float cell_scale,
                                            float round_strength) {
  // Cell 8 at strength 0.5 gives sigma 1.2 and radius 4.
  const float sigma = at_least(((cell_scale * round_strength) * 0.6f) * 0.5f, 0.35f);
  return {blur(width, height, sigma, 24, true, false), blur(width, height, sigma, 24, false, true)};
}

CleanUniforms clean_uniforms(std::uint32_t width, std::uint32_t height, float clean) {
  CleanUniforms u{};
  set_size(u.size, width, height);
  u.n = std::clamp(round_to<std::int32_t>(clean), 0, 3);
  return u;
}

MorphUniforms morph_uniforms(std::uint32_t width, std::uint32_t height, float choke,
                             std::optional<std::size_t> underbase_channel, float under_choke) {
  MorphUniforms u{};
  set_size(u.size, width, height);
  const std::int32_t radius = std::clamp(round_to<std::int32_t>(choke), -6, 6);
  for (std::int32_t& r : u.r) r = radius;
  // With choke 2, channel 3 and under choke 3 the radii are 2, 2, 2, -3. An index above 3 changes
  // nothing.
  if (underbase_channel && *underbase_channel < 4)
    u.r[*underbase_channel] = -std::clamp(round_to<std::int32_t>(under_choke), 0, 10);
  return u;
}

bool morph_needed(const MorphUniforms& uniforms) {
  return std::any_of(std::begin(uniforms.r), std::end(uniforms.r), [](std::int32_t r) { return r != 0; });
}

}  // namespace ondarine
