// The view pass: what the user looks at. The screened plates as a simulated print (inks on paper
// in linear light, optional white underbase, paper grain, uneven ink and misregistration), one
// plate alone as black on white, the tone image or the source picture, at any zoom and pan, with
// up to 8 x 8 samples per screen pixel when zoomed out.
//
// `ViewUniforms` is the pass's uniform block byte for byte as display.frag reads it (std140);
// `view_uniforms` fills it and picks the texture to show; `run_view_pass` runs it;
// `render_view_rgb` renders the simulated print at output size for exports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "inks/color.hpp"
#include "params/img_params.hpp"

namespace ondarine {

// The view asked for, numbered as the document's view mode.
enum class ViewKind : std::uint8_t { Plates = 0, Tone = 1, Source = 2 };

// The shader's own kind numbers.
inline constexpr std::int32_t view_shader_plates = 0;
inline constexpr std::int32_t view_shader_source = 1;
inline constexpr std::int32_t view_shader_tone = 2;

struct ViewUniforms {
  float canvas[2];          // the caller's canvas size (not read by the shader)
  float img[2];             // size of the shown texture; (1, 1) without one
  float pan[2];             // canvas position of the image's top-left corner
  float zoom;               // canvas pixels per image pixel
  std::int32_t samples;     // sub-samples per axis, 1..8
  std::int32_t kind;        // view_shader_*
  std::int32_t plate_view;  // plateView in the plate view, else -1
  std::int32_t n_inks;      // ink plates
  std::int32_t under_ch;    // channel of the underbase, -1 without one
  std::int32_t srgb_out;    // 1 when the target encodes sRGB itself
  std::int32_t source_alpha;  // 1 when the source shown has alpha below 1: laid over the paper
  std::int32_t pad1;
  std::int32_t pad2;
  float bg[4];              // background, sRGB-encoded, alpha 1
  float paper[4];
  float ink0[4];            // ink plates 1..4, sRGB-encoded; (0, 0, 0, 1) past the last ink
  float ink1[4];
  float ink2[4];
  float ink3[4];
  float press[4];           // paper grain, uneven ink, press seed, 0
  float off12[4];           // misregistration of plates 2 and 3 in image pixels
  float off3[4];            // misregistration of plate 4, 0, 0
};
static_assert(std::is_trivially_copyable_v<ViewUniforms>);
static_assert(offsetof(ViewUniforms, canvas) == 0 && offsetof(ViewUniforms, img) == 8 &&
              offsetof(ViewUniforms, pan) == 16 && offsetof(ViewUniforms, zoom) == 24 &&
              offsetof(ViewUniforms, samples) == 28 && offsetof(ViewUniforms, kind) == 32 &&
              offsetof(ViewUniforms, plate_view) == 36 && offsetof(ViewUniforms, n_inks) == 40 &&
              offsetof(ViewUniforms, under_ch) == 44 && offsetof(ViewUniforms, srgb_out) == 48 &&
              offsetof(ViewUniforms, source_alpha) == 52 && offsetof(ViewUniforms, pad1) == 56 &&
              offsetof(ViewUniforms, pad2) == 60 && offsetof(ViewUniforms, bg) == 64 &&
              offsetof(ViewUniforms, paper) == 80 && offsetof(ViewUniforms, ink0) == 96 &&
              offsetof(ViewUniforms, ink1) == 112 && offsetof(ViewUniforms, ink2) == 128 &&
              offsetof(ViewUniforms, ink3) == 144 && offsetof(ViewUniforms, press) == 160 &&
              offsetof(ViewUniforms, off12) == 176 && offsetof(ViewUniforms, off3) == 192);
static_assert(sizeof(ViewUniforms) == 208);

// What a view reads of a document's render state; the targets are borrowed for the draw.
struct ViewSources {
  bool rendered = false;                   // the document's last render went through
  const RenderTarget* plates = nullptr;    // its current plates (second when in_second, else first)
  const RenderTarget* tone = nullptr;      // its tone image
  const RenderTarget* source = nullptr;    // its source texture
  std::uint32_t source_width = 0;          // width of its source picture, 0 without one
  std::uint32_t out_width = 0;             // output size of the render
  std::uint32_t out_height = 0;
  bool source_transparent = false;         // the source texture's picture has alpha below 255
};

// The block and the texture it shows (null when there is none: bind a 1 x 1 opaque black one).
struct ViewSetup {
  ViewUniforms uniforms{};
  const RenderTarget* texture = nullptr;
};

// Sub-samples per axis for a zoom: ceil(1 / zoom) held to 1..8 below zoom 1, else 1.
std::int32_t view_samples(float zoom);

// Misregistration of plates 2, 3 and 4 in image pixels, (x2, y2, x3, y3, x4, y4); all zero
// unless the press simulation is on and `misreg` is above 0.
std::array<float, 6> misregistration(const ImgParams& img);

ViewSetup view_uniforms(const ImgParams& img, const ViewSources& sources, float canvas_width, float canvas_height,
                        float zoom, float pan_x, float pan_y, ViewKind view, bool srgb_out, Rgb background);

// The view shader compiled without what the block leaves off: the sub-sample loop at one sample
// per pixel, the inks past the first, misregistration fetches when no plate moves, uneven ink,
// paper grain, the underbase, the views other than the composite, the target encoding the
// block does not ask for, and the source laid over the paper when it has no alpha.
PassVariant view_variant(const ViewUniforms& uniforms);

// Runs the view pass into `target` with `shown` at binding 1 and the nearest clamping sampler.
// Srgb encoding needs an rgba8unorm target; `shown` must not be the target.
std::expected<void, std::string> run_view_pass(GpuContext& context, const ViewUniforms& uniforms,
                                               const RenderTarget& shown, const RenderTarget& target,
                                               TargetEncoding encoding = TargetEncoding::Stored);

// The simulated print at output size, 3 bytes per pixel, rows from the top, gamma-encoded by
// the power 1 / 2.2.
struct ViewRgb {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Nothing when the document is not rendered or has no current plates; an error text when the
// GPU work fails.
std::expected<std::optional<ViewRgb>, std::string> render_view_rgb(GpuContext& context, const ImgParams& img,
                                                                   const ViewSources& sources);

}  // namespace ondarine
