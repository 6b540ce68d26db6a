// A whole render of a 4000 x 3000 photo-like picture plus the plate readback, per pattern mode
// and ink mode, on whatever Vulkan device the machine offers.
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
#include "presets/plates.hpp"

namespace {

using namespace ondarine;

// At four bytes a pixel the picture takes 48,000,000 bytes, so it is made once and shared by the
// cases.
constexpr std::uint32_t picture_width = 4000;
constexpr std::uint32_t picture_height = 3000;

// Smooth colour gradients with soft shapes and a little grain, so resampling, separation and
// screening see photo-like content rather than flat areas.
std::vector<std::uint8_t> photo_like_pixels() {
  std::vector<std::uint8_t> pixels(4ull * picture_width * picture_height);
  // The fixed seed gives the same grain on every run, so timings of different runs compare the
  // same picture.
  std::uint32_t grain = 12345;
  for (std::uint32_t y = 0; y < picture_height; ++y) {
    for (std::uint32_t x = 0; x < picture_width; ++x) {
      const float u = static_cast<float>(x) / picture_width, v = static_cast<float>(y) / picture_height;
      // A round highlight: 1 at (0.6, 0.4), falling to exp(-3), about 0.05, at a distance of 0.5.
      const float blob = std::exp(-((u - 0.6f) * (u - 0.6f) + (v - 0.4f) * (v - 0.4f)) * 12.0f);
      const float ripple = 0.5f + 0.5f * std::sin(u * 31.0f + std::cos(v * 17.0f) * 3.0f);
      // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Only the top byte
      // is used below, as the low bits of such a sequence repeat after short periods.
      grain = grain * 1664525u + 1013904223u;
      const float noise = static_cast<float>(grain >> 24) / 255.0f - 0.5f;
      const float r = 0.2f + 0.6f * u * ripple + 0.3f * blob + 0.05f * noise;
      const float g = 0.15f + 0.5f * v + 0.2f * blob * ripple + 0.05f * noise;
      const float b = 0.7f - 0.5f * u * v + 0.2f * ripple + 0.05f * noise;
      std::uint8_t* p = &pixels[4ull * (static_cast<std::size_t>(y) * picture_width + x)];
      // Converting a float outside the byte's range is undefined, hence the clamp first. The cast
      // truncates: 0.5 becomes 127.
      p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0f, 1.0f) * 255.0f);
      p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0f, 1.0f) * 255.0f);
      p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0f, 1.0f) * 255.0f);
      p[3] = 255;
    }
  }
  return pixels;
}

// A smooth periodic field standing in for a grown reaction-diffusion pattern.
PatternTile rd_like_tile() {
  PatternTile tile;
  tile.width = tile.height = 256;
  tile.values.resize(256 * 256);
  constexpr float two_pi = 6.2831853f;
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      const float a = two_pi * x / 256.0f, b = two_pi * y / 256.0f;
      // The factors 7, 3, 5 and 4 must stay whole numbers: x = 256 then lands on the same phase as
      // x = 0, and the tile repeats without a seam. Values lie within -1 to 1.
      tile.values[y * 256 + x] = std::sin(7 * a + std::sin(3 * b)) * std::cos(5 * b + std::cos(4 * a));
    }
  return tile;
}

// Either gpu and pixels are both set, or both are null and error says why.
struct Shared {
  std::shared_ptr<GpuContext> gpu;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::string error;
};

// Built on the first call and kept, failure included: without a device, later cases report the
// same error and the picture is never computed.
Shared& shared() {
  static Shared s = [] {
    Shared made;
    auto gpu = GpuContext::create_headless();
    if (!gpu) {
      made.error = gpu.error();
      return made;
    }
    made.gpu = *gpu;
    made.pixels = std::make_shared<const std::vector<std::uint8_t>>(photo_like_pixels());
    return made;
  }();
  return s;
}

// One document per case, made on the case's first run.
std::unique_ptr<Doc> make_doc(const std::string& pattern_mode, const std::string& ink_mode, std::string& error) {
  // The caller must have checked s.gpu, since both it and s.pixels are dereferenced here
  // unchecked.
  Shared& s = shared();
  State state;
  state.pat.mode = pattern_mode;
  state.img.mode = ink_mode;
  auto doc = std::make_unique<Doc>(state, "bench.png");
  doc->image = SourceImage::create(*s.pixels, picture_width, picture_height, "bench.png");
  if (pattern_mode == "ed") {
    // 12 megapixels are beyond what error diffusion reads back; 80 % gives 3200 x 2400.
    doc->state.img.scale = 80.0f;
    return doc;
  }
  const float cell = doc->screen_scale(s.gpu->max_texture_side()).scale;
  // The "rd" branch always yields a tile, so only pattern_tile can leave raw empty.
  std::optional<PatternTile> raw = pattern_mode == "rd" ? rd_like_tile() : pattern_tile(state.pat);
  if (!raw) {
    error = "no pattern for " + pattern_mode;
    return nullptr;
  }
  auto tile = std::make_shared<ThresholdTile>(prepare_threshold_tile(*raw, state.pat, cell, false, pattern_mode));
  auto texture = upload_tile_texture(*s.gpu, *tile);
  if (!texture) {
    error = texture.error();
    return nullptr;
  }
  MotifSlot motif;
  motif.mode = pattern_mode;
  motif.texture = std::move(*texture);
  motif.tile = tile;
  // The raw tile is moved from only here, after prepare_threshold_tile has read it.
  motif.raw = std::make_shared<const PatternTile>(std::move(*raw));
  doc->motif = std::move(motif);
  return doc;
}

std::string render_case(const std::string& pattern_mode, const std::string& ink_mode) {
  // Calling shared() before docs is first constructed means docs is destroyed first at exit, so
  // the documents' textures go while the device is still held.
  Shared& s = shared();
  if (!s.gpu) return "no GPU: " + s.error;
  static std::map<std::string, std::unique_ptr<Doc>> docs;
  // A new key starts as a null pointer. If make_doc fails it stays null, and the next run tries
  // again.
  std::unique_ptr<Doc>& doc = docs[pattern_mode + "/" + ink_mode];
  std::string error;
  if (!doc) doc = make_doc(pattern_mode, ink_mode, error);
  if (!doc) return error;
  // Every run dithers again, as after a parameter change; otherwise mode "ed" would time the cache.
  doc->render.dither_key.reset();
  const RenderOutcome outcome =
      render_frame(*s.gpu, *doc, dither_with_ed(doc->state.pat.ed, doc->state.pat.seed));
  if (outcome.error) return *outcome.error;
  auto plates = read_back_plates(*s.gpu, doc->render.current_plates(), plate_count(doc->state.img));
  // Two levels of failure: the outer result carries a readback error, the inner one is empty when
  // there were no plates to read.
  if (!plates) return plates.error();
  if (!*plates) return "not rendered";
  return std::to_string((*plates)->width) + "x" + std::to_string((*plates)->height) + ", " +
         std::to_string((*plates)->plates.size()) + " plate(s)";
}

// The arguments are bare tokens, both pasted into the object's name and turned into strings: (am,
// k) defines render_am_k and calls render_case("am", "k"). They must therefore be the exact mode
// strings.
#define RENDER_CASE(pattern, ink)                                                                   \
  const bench::Register render_##pattern##_##ink("render", "render_frame + readback " #pattern " " #ink, \
                                                 [] { return render_case(#pattern, #ink); }, 3)

RENDER_CASE(am, k);
RENDER_CASE(am, cmyk);
RENDER_CASE(rd, k);
RENDER_CASE(rd, cmyk);
RENDER_CASE(ln, k);
RENDER_CASE(ln, cmyk);
RENDER_CASE(ed, k);
RENDER_CASE(ed, cmyk);

}  // namespace
