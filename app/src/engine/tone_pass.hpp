// The tone pass: moves each output pixel's reading point through the image-moving effects, then
// turns the source colour into the ink density of every plate (levels, sharpening, contrast,
// gamma, tone curve, inversion, separation with dot gain, white underbase, echoes).
//
// `ToneUniforms` is the pass's uniform block byte for byte as tone.frag reads it (std140);
// `make_tone_uniforms` fills it from the document's records and the values the render driver
// decides per render; `run_tone_pass` runs one pass of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "gpu/gpu_context.hpp"
#include "levels/auto_levels.hpp"
#include "params/img_params.hpp"
#include "params/records.hpp"

namespace ondarine {

// Separation codes of the `mode` field.
inline constexpr std::int32_t tone_mode_black = 0;       // one black plate
inline constexpr std::int32_t tone_mode_process = 1;     // process inks with black generation
inline constexpr std::int32_t tone_mode_spot_table = 2;  // spot inks by the separation table
inline constexpr std::int32_t tone_mode_spot_bands = 3;  // spot inks by tone bands

struct ToneUniforms {
  float size[2];            // output width and height in pixels
  float bright;             // bright / 100
  float contrast;           // slope of the contrast around one half
  float gamma;              // max(gamma, 0.05)
  float sharp;              // sharpen / 100
  float shadow;             // shadows / 100
  float high;               // highlights / 100
  float gcr;                // gcr / 100
  float lut_n;              // grid size of the bound separation table
  float under_lo;
  float under_hi;
  std::int32_t mode;        // tone_mode_*
  std::int32_t invert;      // 1: negative
  std::int32_t curve_on;    // 1: tone curve applied
  std::int32_t under_ch;    // channel of the white underbase, -1 without one
  float auto_lo;            // automatic levels: black point,
  float auto_scale;         // stretch
  float auto_gamma;         // and gamma (0, 1, 1 when off)
  std::int32_t zero;        // always 0: the shader reads its effects' switches at this index
  float band_a[4];          // tone bands: lower ends per ink (0 without ink)
  float band_b[4];          // upper ends per ink (1 without ink)
  float slice[4];           // amplitude (-1: off), thickness, wave position, wave width
  float slice2[4];          // seed, direction, law, wave zoom
  float cell[4];            // columns, rows (0, 0: off), tile content, seed
  float cell2[4];           // staircase x, staircase y, touched share, jitter
  float cell3[4];           // zoom, squeeze, skew, edge
  float anim[4];            // progress, stagger, order, easing
  float geom[4];            // mirror code, kaleidoscope segments, axis angle (radians), polar code
  float geom2[4];           // centre x, centre y, polar twist, polar zoom
  float flow[4];            // amplitude (0: off), scale in pixels, seed, phase
  float flow2[4];           // swirl, 0, 0, 0
  float echo[4];            // 1 in the echo passes, zoom, rotation (radians), persistence
  float echo2[4];           // shift x, shift y, blend, 0
  float order[4];           // first four operation codes of the effect chain
  float order2[4];          // fifth operation code, 0, 0, 0
  float picture[4];         // 1 when the picture has alpha below 1 (its resampled image is then
                            // premultiplied), else 0; 0, 0, 0
};
static_assert(std::is_trivially_copyable_v<ToneUniforms>);
static_assert(offsetof(ToneUniforms, size) == 0 && offsetof(ToneUniforms, bright) == 8 &&
              offsetof(ToneUniforms, contrast) == 12 && offsetof(ToneUniforms, gamma) == 16 &&
              offsetof(ToneUniforms, sharp) == 20 && offsetof(ToneUniforms, shadow) == 24 &&
              offsetof(ToneUniforms, high) == 28 && offsetof(ToneUniforms, gcr) == 32 &&
              offsetof(ToneUniforms, lut_n) == 36 && offsetof(ToneUniforms, under_lo) == 40 &&
              offsetof(ToneUniforms, under_hi) == 44 && offsetof(ToneUniforms, mode) == 48 &&
              offsetof(ToneUniforms, invert) == 52 && offsetof(ToneUniforms, curve_on) == 56 &&
              offsetof(ToneUniforms, under_ch) == 60 && offsetof(ToneUniforms, auto_lo) == 64 &&
              offsetof(ToneUniforms, auto_scale) == 68 && offsetof(ToneUniforms, auto_gamma) == 72 &&
              offsetof(ToneUniforms, zero) == 76);
static_assert(offsetof(ToneUniforms, band_a) == 80 && offsetof(ToneUniforms, band_b) == 96 &&
              offsetof(ToneUniforms, slice) == 112 && offsetof(ToneUniforms, slice2) == 128 &&
              offsetof(ToneUniforms, cell) == 144 && offsetof(ToneUniforms, cell2) == 160 &&
              offsetof(ToneUniforms, cell3) == 176 && offsetof(ToneUniforms, anim) == 192 &&
              offsetof(ToneUniforms, geom) == 208 && offsetof(ToneUniforms, geom2) == 224 &&
              offsetof(ToneUniforms, flow) == 240 && offsetof(ToneUniforms, flow2) == 256 &&
              offsetof(ToneUniforms, echo) == 272 && offsetof(ToneUniforms, echo2) == 288 &&
              offsetof(ToneUniforms, order) == 304 && offsetof(ToneUniforms, order2) == 320 &&
              offsetof(ToneUniforms, picture) == 336);
static_assert(sizeof(ToneUniforms) == 352);

// What the document's source image contributes.
struct ToneSource {
  Levels levels;      // its automatic levels, used when autoTone is on
  bool gray = false;  // its gray flag: spot separation "auto" then goes by tone bands
  bool transparent = false;  // some alpha below 255: the ink is scaled by the alpha
};

// The values the render driver decides for one tone pass.
struct ToneFrame {
  std::uint32_t width = 1;   // output size in pixels
  std::uint32_t height = 1;
  std::optional<ToneSource> source;  // absent when the document has no image
  std::uint32_t lut_n = 24;  // grid size of the bound separation table (24 when none is bound)
  bool echo_pass = false;    // false in the first pass of a render, true in every echo pass
  float anim_progress = 1.0f;  // the document's animation progress, 1 outside an animation
};

// Operation codes of the effect chain: the normalised effect order (the five names once each),
// "mirror" 0, "polar" 1, "cells" 2, "slices" 3, any other name 4; always a permutation of 0..4.
std::array<float, 5> warp_op_codes(const ImgParams& img);

// The separation code for the ink mode: "k" black; "cmyk" process inks; "spot", and every other
// text (which makes spot plates from the ink list), by `sep` ("tone" bands, "color" table,
// otherwise bands for a gray source and the table for a colour one or none).
std::int32_t tone_separation_mode(const ImgParams& img, const std::optional<ToneSource>& source);

// Number of tone passes of one render: 1, or with echoes round(echoN) held to 1..32, plus 1.
std::uint32_t tone_pass_count(const ImgParams& img);

ToneUniforms make_tone_uniforms(const ImgParams& img, const BatchParams& batch, const ToneFrame& frame);

// Runs one tone pass into `target` with the linear clamping sampler. `blur` is read only when
// sharpening, `lut` only in separation mode 2 and `prev` only in echo passes; bind any texture
// (the source, say) where one is not read. `target` must differ from every input.
// The tone shader compiled without the stages and effects the block leaves off. The tests here
// are the shader's own, so a stage left out is one the shader would have skipped.
PassVariant tone_variant(const ToneUniforms& uniforms);

std::expected<void, std::string> run_tone_pass(GpuContext& context, const ToneUniforms& uniforms,
                                               const RenderTarget& src, const RenderTarget& blur,
                                               const RenderTarget& lut, const RenderTarget& curve,
                                               const RenderTarget& prev, const RenderTarget& target);

}  // namespace ondarine
