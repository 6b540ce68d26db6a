// The compiled variants of the Resample, Tone, Half and Display passes against the full shaders:
// for a table of settings covering every switch, a document rendered and viewed with the variants
// gives the same bytes as on a context that builds every pass in full, and the print looked up
// per plate value gives the bytes of the view pass over every pixel. The validation layer
// watches both contexts' calls.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <functional>

#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "engine/tone_pass.hpp"
#include "engine/view_pass.hpp"
#include "field/pattern_tile.hpp"
#include "field/threshold_tile.hpp"
#include "gpu/simple_passes.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {

constexpr std::uint32_t width = 53;
constexpr std::uint32_t height = 37;

// Colour gradients with a little grain, so every tone and channel differs across the picture.
SourceImage picture() {
  std::vector<std::uint8_t> pixels(4u * width * height);
  std::uint32_t grain = 99u;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = static_cast<int>(grain >> 28) - 8;
      std::uint8_t* p = &pixels[4u * (y * width + x)];
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 * x / width) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 * y / height) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 - 200 * x / width) + noise, 0, 255));
      p[3] = 255;
    }
  }
  return SourceImage::create(std::move(pixels), width, height, "variants.png");
}

struct Outputs {
  std::vector<std::uint8_t> plates;
  std::vector<std::vector<std::uint8_t>> views;
};

// Renders the document on `context` and draws it in several views; an empty result on failure.
Outputs render_and_view(GpuContext& context, const State& state, const SourceImage& image) {
  Outputs out;
  Doc doc(state, "variants");
  doc.image = image;
  std::optional<PatternTile> raw = pattern_tile(state.pat);
  EXPECT_TRUE(raw.has_value());
  if (!raw) return out;
  ThresholdTile tile = prepare_threshold_tile(*raw, state.pat, 1.0f, false, state.pat.mode);
  auto installed = install_motif(context, doc, std::move(tile), std::make_shared<const PatternTile>(std::move(*raw)),
                                 state.pat.mode, false);
  EXPECT_TRUE(installed.has_value()) << installed.error();
  const RenderOutcome outcome = render_frame(context, doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
  EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
  EXPECT_TRUE(doc.render.rendered);
  if (!doc.render.rendered) return out;
  out.plates = read_back_texture(context, *doc.render.current_plates()).value_or(std::vector<std::uint8_t>{});

  const ViewSources sources = view_sources(doc);
  auto print = render_view_rgb(context, doc.state.img, sources);
  EXPECT_TRUE(print && *print);
  if (print && *print) out.views.push_back((*print)->rgb);
  // The print is looked up from the view of each plate value: the pass over every pixel must
  // give the same bytes.
  auto full_size = create_target(context, width, height, TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(full_size.has_value());
  if (print && *print && full_size) {
    const ViewSetup setup = view_uniforms(doc.state.img, sources, static_cast<float>(width),
                                          static_cast<float>(height), 1.0f, 0.0f, 0.0f, ViewKind::Plates, false, Rgb{});
    EXPECT_TRUE(run_view_pass(context, setup.uniforms, *setup.texture, *full_size).has_value());
    const std::vector<std::uint8_t> rgba = read_back_texture(context, *full_size).value_or(std::vector<std::uint8_t>{});
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    EXPECT_EQ((*print)->rgb, rgb);
  }
  // The canvas's way: zoomed out (several samples per pixel), panned, sRGB-encoded target.
  auto canvas = create_target(context, 40, 30, TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(canvas.has_value());
  if (!canvas) return out;
  for (const ViewKind kind : {ViewKind::Plates, ViewKind::Tone, ViewKind::Source}) {
    for (const bool srgb : {true, false}) {
      const ViewSetup setup =
          view_uniforms(doc.state.img, sources, 40.0f, 30.0f, 0.6f, 3.0f, 2.0f, kind, srgb, Rgb{0.2f, 0.3f, 0.4f});
      auto ran = run_view_pass(context, setup.uniforms, *setup.texture, *canvas,
                               srgb ? TargetEncoding::Srgb : TargetEncoding::Stored);
      EXPECT_TRUE(ran.has_value()) << ran.error();
      out.views.push_back(read_back_texture(context, *canvas).value_or(std::vector<std::uint8_t>{}));
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::function<void(State&)> set;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"k, nothing on", [](State&) {}},
      {"k, every tone stage on",
       [](State& s) {
         s.img.sharpen = 40.0f;
         s.img.gamma = 1.4f;
         s.img.curve_on = true;
         s.img.curve = {{0.0f, 0.0f}, {0.4f, 0.6f}, {1.0f, 1.0f}};
         s.img.invert = true;
         s.img.auto_tone = true;
         s.img.contrast = 20.0f;
       }},
      {"k, bilinear tiles, one plate alone", [](State& s) {
         s.pat.interp = "linear";
         s.img.plate_view = 0;
       }},
      {"k with underbase", [](State& s) { s.img.under = true; }},
      {"cmyk", [](State& s) { s.img.mode = "cmyk"; }},
      {"cmyk on the press", [](State& s) {
         s.img.mode = "cmyk";
         s.img.press_on = true;
         s.img.grain = 60.0f;
         s.img.misreg = 2.0f;
       }},
      {"spot inks by colour table", [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "color";
       }},
      {"spot inks by tone bands, underbase", [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "tone";
         s.img.under = true;
       }},
      {"mirror and cells", [](State& s) {
         s.img.mirror_mode = "x";
         s.img.cells = true;
         s.img.cell_cols = 3.0f;
       }},
      {"slices and flowing noise", [](State& s) {
         s.img.slices = true;
         s.img.flow_on = true;
       }},
      {"echoes", [](State& s) {
         s.img.echo_on = true;
         s.img.echo_n = 2.0f;
       }},
  };
  return table;
}

class PassVariants : public GpuTest {};

TEST_F(PassVariants, EveryVariantGivesTheFullShadersBytes) {
  auto full = GpuContext::create(gpu().vulkan());
  ASSERT_TRUE(full.has_value()) << full.error();
  (*full)->use_full_shaders(true);
  const SourceImage image = picture();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    State state;
    state.pat.mode = "am";
    c.set(state);
    const Outputs variants = render_and_view(gpu(), state, image);
    const Outputs reference = render_and_view(**full, state, image);
    ASSERT_FALSE(reference.plates.empty());
    EXPECT_EQ(variants.plates, reference.plates);
    ASSERT_EQ(variants.views.size(), reference.views.size());
    for (std::size_t v = 0; v < reference.views.size(); ++v) EXPECT_EQ(variants.views[v], reference.views[v]) << v;
  }
  (*full)->wait_idle();
}

TEST(PassVariantBits, EachSwitchIsOffOnlyWhenTheBlockLeavesItsCodeOff) {
  // Resample: one sample per pixel, colour kept and an opaque picture turn the switches off.
  EXPECT_EQ(resample_variant(resample_uniforms(100, 100, 100, 100, "cmyk")), 0b111u);
  EXPECT_EQ(resample_variant(resample_uniforms(100, 100, 300, 300, "k")), 0b100u);
  EXPECT_EQ(resample_variant(resample_uniforms(100, 100, 300, 300, "k", true)), 0u);

  // Tone: a plain black render leaves everything off; each stage turns its own switch on.
  ImgParams img;
  ToneFrame frame;
  frame.width = frame.height = 10;
  const PassVariant plain = tone_variant(make_tone_uniforms(img, BatchParams{}, frame));
  EXPECT_EQ(plain, (1u << 12) - 1);
  const std::vector<std::pair<std::function<void(ImgParams&)>, std::uint32_t>> stages{
      {[](ImgParams& i) { i.mirror_mode = "y"; }, 0},  {[](ImgParams& i) { i.sharpen = 10.0f; }, 1},
      {[](ImgParams& i) { i.gamma = 2.0f; }, 2},       {[](ImgParams& i) { i.curve_on = true; }, 3},
      {[](ImgParams& i) { i.invert = true; }, 4},      {[](ImgParams& i) { i.under = true; }, 8},
  };
  for (const auto& [set, bit] : stages) {
    ImgParams changed;
    set(changed);
    EXPECT_EQ(tone_variant(make_tone_uniforms(changed, BatchParams{}, frame)), plain & ~(1u << bit)) << bit;
  }
  frame.source = ToneSource{Levels{}, false, true};
  EXPECT_EQ(tone_variant(make_tone_uniforms(img, BatchParams{}, frame)), plain & ~(1u << 11));
  frame.source.reset();
  ToneUniforms nan_gamma = make_tone_uniforms(img, BatchParams{}, frame);
  nan_gamma.gamma = std::nanf("");
  EXPECT_EQ(tone_variant(nan_gamma) & (1u << 2), 0u);

  // View: the sub-sample loop is kept below zoom 1; both encodings are never off together.
  ViewSources none;
  const ViewUniforms zoomed =
      view_uniforms(img, none, 10.0f, 10.0f, 0.5f, 0.0f, 0.0f, ViewKind::Plates, true, Rgb{}).uniforms;
  EXPECT_EQ(view_variant(zoomed) & 1u, 0u);
  for (const bool srgb : {true, false}) {
    const ViewUniforms u = view_uniforms(img, none, 10.0f, 10.0f, 1.0f, 0.0f, 0.0f, ViewKind::Plates, srgb, Rgb{}).uniforms;
    EXPECT_NE(view_variant(u) & (0b11u << 7), 0b11u << 7);
  }
}

}  // namespace
}  // namespace ondarine
