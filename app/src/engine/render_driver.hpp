// The render driver: turns a document's picture and parameters into its tone image and its
// screened plates on the GPU. The passes run again on every call; the CPU stages (separation
// table, tone-curve table, flow hand-off, error diffusion) run only when their change key, a
// text of everything they depend on, differs from the key of their last run.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/doc.hpp"
#include "engine/view_pass.hpp"
#include "gpu/gpu_context.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// Above this many output pixels the read-back stages (flow hand-off, error diffusion) do not run.
inline constexpr std::uint64_t cpu_stage_pixel_limit = 8'000'000;

// Grid size of the spot-ink separation table.
inline constexpr std::uint32_t separation_grid = 24;

// The luminance of the resampled picture, for a flow job.
struct FlowHandoff {
  std::vector<float> luminance;  // width x height values in 0..1, rows from the top
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string key;  // the flow key of the render
};

struct RenderOutcome {
  // Pattern mode "fl" only: a new flow tile is needed; the caller starts a flow job.
  std::optional<FlowHandoff> flow_handoff;
  // The installed tile was prepared for another cell scale; the caller starts a tile job.
  bool retile = false;
  // Pattern mode "fl" or "ed" at an output above cpu_stage_pixel_limit: the render cannot
  // complete (or, in "fl", screens with a flow tile traced for another size) until the output
  // shrinks, so the caller shows an error rather than waiting for it.
  bool over_pixel_limit = false;
  // A GPU operation (or the dithering) failed; the render stopped with `rendered` false.
  std::optional<std::string> error;
};

// The caller's dithering of mode "ed": (RGBA bytes, width, height, plate count) -> RGBA bytes
// of the same length, plates dithered to 0 or 255 in their channels.
using DitherOperation = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>, std::uint32_t,
                                                                std::uint32_t, std::uint32_t)>;

// Error diffusion with copies of the document's `ed` settings and seed.
DitherOperation dither_with_ed(const DitherParams& params, std::int64_t seed);

// Brings the document's source texture up to date with its picture: dropped without one,
// uploaded once per picture id. A failed upload is kept in the cache's `source_failure` and
// given again, without a new try, until the picture changes or the cache is made anew.
std::expected<void, std::string> sync_source_texture(GpuContext& context, Doc& doc);

// True when a GPU error text tells of an allocation that failed (host or device memory short,
// a mapping refused, or the C++ allocator's bad_alloc), not of a fault of the GPU.
bool is_allocation_failure(std::string_view gpu_error);

RenderOutcome render_frame(GpuContext& context, Doc& doc, const DitherOperation& dither);

// Four-channel bytes as they are; one-channel bytes v become (v, 0, 0, 255).
std::vector<std::uint8_t> expand_to_rgba(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                         std::uint32_t height, bool four_channel);

// The first channel of RGBA pixels start..end-1 (cut to the pixels the bytes hold).
std::vector<std::uint8_t> extract_channel(std::span<const std::uint8_t> rgba, std::size_t start, std::size_t end);

// The luminance of resampled texels of the format, for the flow hand-off, in 0..1. Premultiplied
// texels (a picture with alpha) give the luminance of the picture laid over white.
std::vector<float> luminance_of(std::span<const std::uint8_t> texels, TextureFormat format, std::size_t pixels,
                                bool premultiplied);

// What the view pass and the exports read of the document's render.
ViewSources view_sources(const Doc& doc);

// Frees what only a new render reads (the picture's texture, the resampled and tone images, the
// plate target that does not hold the plates), keeping the finished plates for their readback
// and the print. For a document that is read once and then dropped; the next render of one
// makes everything again.
void keep_only_plates(RenderCache& cache);

// Change keys of the CPU stages, for a document whose output is width x height.
std::string separation_key(const ImgParams& img);
std::string curve_key(const ImgParams& img);
std::string flow_key(const Doc& doc, std::uint32_t width, std::uint32_t height);
std::string dither_key(const Doc& doc, std::uint32_t width, std::uint32_t height);
// Every input of the tone image: the picture, the output size, the image record but the screen
// ruling (`lpi`, `dpi`, `press`, `scaleMode`, `refW`, which no tone pass reads), and the
// animation values the tone pass reads.
std::string tone_key(const Doc& doc, std::uint32_t width, std::uint32_t height);
// Every input of the screened plates but the ruling and the tiles: the tone key and the pattern
// record.
std::string screening_key(const Doc& doc, std::uint32_t width, std::uint32_t height);

// The ink-mode rule shared by every stage: any text but "k" and "cmyk" is spot. The tone pass
// separates such a text as spot inks (by the table for a colour picture), so the table must be
// there for it too.
bool is_spot_mode(const ImgParams& img);

}  // namespace ondarine
