// What a picture with alpha costs against the same picture opaque: the measures taken when it
// arrives (levels, gray test and the scan for alpha below 255), and a whole render with the
// plate readback at the picture's size and shrunk to a quarter, where the premultiplied
// resampling takes 4 x 4 samples of four texels each.
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "bench.hpp"
#include "doc/doc.hpp"
#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"
#include "field/pattern_tile.hpp"
#include "field/threshold_tile.hpp"
#include "gpu/textures.hpp"
#include "levels/picture_traits.hpp"
#include "presets/plates.hpp"

namespace {

using namespace ondarine;

constexpr std::uint32_t side_x = 4000;
constexpr std::uint32_t side_y = 3000;

// Colour gradients; with `alpha`, a soft-edged oval on a transparent ground that hides black.
std::vector<std::uint8_t> picture(bool alpha) {
  std::vector<std::uint8_t> pixels(4ull * side_x * side_y);
  for (std::uint32_t y = 0; y < side_y; ++y) {
    for (std::uint32_t x = 0; x < side_x; ++x) {
      const float u = static_cast<float>(x) / side_x, v = static_cast<float>(y) / side_y;
      std::uint8_t* p = &pixels[4ull * (static_cast<std::size_t>(y) * side_x + x)];
      const float r2 = (u - 0.5f) * (u - 0.5f) * 4.0f + (v - 0.5f) * (v - 0.5f) * 4.0f;
      const float a = alpha ? std::clamp((1.0f - r2) * 4.0f, 0.0f, 1.0f) : 1.0f;
      const bool hidden = a == 0.0f;
      p[0] = hidden ? 0 : static_cast<std::uint8_t>(255.0f * u);
      p[1] = hidden ? 0 : static_cast<std::uint8_t>(255.0f * v);
      p[2] = hidden ? 0 : static_cast<std::uint8_t>(255.0f * (1.0f - u * v));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  }
  return pixels;
}

const std::vector<std::uint8_t>& pixels_of(bool alpha) {
  static const std::vector<std::uint8_t> opaque = picture(false);
  static const std::vector<std::uint8_t> with_alpha = picture(true);
  return alpha ? with_alpha : opaque;
}

std::string measure_case(bool alpha) {
  const SourceImage image = SourceImage::create(pixels_of(alpha), side_x, side_y, "bench.png");
  return std::string(image.has_transparency ? "alpha" : "opaque") + (image.gray ? ", gray" : ", colour");
}

std::shared_ptr<GpuContext> gpu(std::string& error) {
  static auto context = GpuContext::create_headless();
  if (!context) {
    error = context.error();
    return nullptr;
  }
  return *context;
}

std::string render_case(bool alpha, float scale) {
  std::string error;
  std::shared_ptr<GpuContext> context = gpu(error);
  if (!context) return "no GPU: " + error;
  static std::map<std::pair<bool, float>, std::unique_ptr<Doc>> docs;
  std::unique_ptr<Doc>& doc = docs[{alpha, scale}];
  if (!doc) {
    State state;
    state.pat.mode = "am";
    state.img.scale = scale;
    doc = std::make_unique<Doc>(state, "bench.png");
    doc->image = SourceImage::create(pixels_of(alpha), side_x, side_y, "bench.png");
    const float cell = doc->screen_scale(context->max_texture_side()).scale;
    std::optional<PatternTile> raw = pattern_tile(state.pat);
    if (!raw) return "no pattern";
    auto tile = std::make_shared<ThresholdTile>(prepare_threshold_tile(*raw, state.pat, cell, false, "am"));
    auto texture = upload_tile_texture(*context, *tile);
    if (!texture) return texture.error();
    MotifSlot motif;
    motif.mode = "am";
    motif.texture = std::move(*texture);
    motif.tile = tile;
    motif.raw = std::make_shared<const PatternTile>(std::move(*raw));
    doc->motif = std::move(motif);
  }
  // Every run screens again from the resampling on, as after a change of the picture's tone.
  doc->render.tone_key.reset();
  const RenderOutcome outcome = render_frame(*context, *doc, dither_with_ed(doc->state.pat.ed, doc->state.pat.seed));
  if (outcome.error) return *outcome.error;
  auto plates = read_back_plates(*context, doc->render.current_plates(), plate_count(doc->state.img));
  if (!plates || !*plates) return "not rendered";
  return std::to_string((*plates)->width) + "x" + std::to_string((*plates)->height) +
         (doc->image->has_transparency ? ", alpha" : ", opaque");
}

// The scan alone over an opaque picture, its worst case: every pixel is looked at.
const bench::Register scan_opaque("alpha", "any_pixel_transparent 4000x3000 opaque", [] {
  return std::string(any_pixel_transparent(pixels_of(false), side_x, side_y) ? "alpha" : "opaque");
});
// These include the copy of the 48 MB of pixels that SourceImage::create takes over.
const bench::Register measure_opaque("alpha", "SourceImage::create 4000x3000 opaque", [] { return measure_case(false); });
const bench::Register measure_alpha("alpha", "SourceImage::create 4000x3000 with alpha", [] { return measure_case(true); });
const bench::Register render_opaque("alpha", "render + readback am k 100 % opaque", [] { return render_case(false, 100.0f); }, 3);
const bench::Register render_alpha("alpha", "render + readback am k 100 % with alpha", [] { return render_case(true, 100.0f); }, 3);
const bench::Register shrunk_opaque("alpha", "render + readback am k 25 % opaque", [] { return render_case(false, 25.0f); }, 3);
const bench::Register shrunk_alpha("alpha", "render + readback am k 25 % with alpha", [] { return render_case(true, 25.0f); }, 3);

}  // namespace
