// Uniform blocks of the Resample, Blur, Clean and Morph passes, byte for byte as their shaders
// read them (std140), and the values the render driver writes into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/pass_id.hpp"

namespace ondarine {

struct ResampleUniforms {
  float size[2];         // output width and height
  float src[2];          // source width and height (not read by the shader)
  std::int32_t gray;     // 1: luminance in all three channels
  std::int32_t samples;  // samples per axis, 1..8
  std::int32_t alpha;    // 1: the picture has alpha below 1, filtered premultiplied
  std::int32_t pad1 = 0;
};
static_assert(sizeof(ResampleUniforms) == 32 && offsetof(ResampleUniforms, src) == 8 &&
              offsetof(ResampleUniforms, gray) == 16 && offsetof(ResampleUniforms, samples) == 20 &&
              offsetof(ResampleUniforms, alpha) == 24);

struct BlurUniforms {
  float size[2];        // target width and height
  float dir[2];         // (1,0) horizontal, (0,1) vertical
  float sigma;
  std::int32_t r;       // taps from -r to r
  std::int32_t thresh;  // 1: each channel cut at one half
  std::int32_t pad0 = 0;
};
static_assert(sizeof(BlurUniforms) == 32 && offsetof(BlurUniforms, dir) == 8 && offsetof(BlurUniforms, sigma) == 16 &&
              offsetof(BlurUniforms, r) == 20 && offsetof(BlurUniforms, thresh) == 24);

struct CleanUniforms {
  float size[2];
  std::int32_t n;  // square radius
  std::int32_t pad0 = 0;
};
static_assert(sizeof(CleanUniforms) == 16 && offsetof(CleanUniforms, n) == 8);

struct MorphUniforms {
  float size[2];
  float pad0[2] = {0.0f, 0.0f};
  std::int32_t r[4];  // per channel: positive dilates, negative erodes, 0 keeps
};
static_assert(sizeof(MorphUniforms) == 32 && offsetof(MorphUniforms, r) == 16);

// Samples per axis: ceil(source width / output width) in 32-bit floats, held to 1..8; gray in
// ink mode "k" only; alpha for a picture with some alpha below 255, whose resampled image then
// holds premultiplied colour and alpha.
ResampleUniforms resample_uniforms(std::uint32_t out_width, std::uint32_t out_height, std::uint32_t source_width,
                                   std::uint32_t source_height, std::string_view ink_mode,
                                   bool transparent = false);

// The resample shader compiled without what the block leaves off: the sub-sample loop at one
// sample per pixel, the luminance when gray is not 1, the premultiplied filter when alpha is not 1.
PassVariant resample_variant(const ResampleUniforms& uniforms);

// The two runs (horizontal, then vertical) of the blurred copy for sharpening:
// sigma = max(sharpR, 0.3), r = ceil(3 sigma) at most 30. Run them only when sharpen > 0.
std::array<BlurUniforms, 2> sharpen_blur_runs(std::uint32_t width, std::uint32_t height, float sharp_radius);

// The two runs that round the screened plates, the second thresholded:
// sigma = max(cell x round x 0.6 x 0.5, 0.35), r = ceil(3 sigma) at most 24. Only when round > 0.
std::array<BlurUniforms, 2> round_blur_runs(std::uint32_t width, std::uint32_t height, float cell_scale,
                                            float round_strength);

// n = `clean` rounded, held to the panel's 0..3. Run only when clean > 0.
CleanUniforms clean_uniforms(std::uint32_t width, std::uint32_t height, float clean);

// Every channel gets `choke` rounded (held to the panel's -6..6); the underbase channel, when
// there is one, gets -(`underChoke` rounded, held to 0..10) instead.
MorphUniforms morph_uniforms(std::uint32_t width, std::uint32_t height, float choke,
                             std::optional<std::size_t> underbase_channel, float under_choke);

// The morphology pass runs only when some radius is not 0.
bool morph_needed(const MorphUniforms& uniforms);

}  // namespace ondarine
