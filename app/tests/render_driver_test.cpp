// The render driver end to end on a real Vulkan device (validation layer on): targets and
// formats per plate layout, the plain separation, the keyed error diffusion, where the final
// plates land, the flow hand-off and the early exits.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <cmath>

#include "dither/error_diffusion.hpp"
#include "engine/jobs.hpp"
#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"
#include "gpu/pass_timer.hpp"
#include "gpu/textures.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

class RenderDriver : public GpuTest {
 protected:

  static std::vector<std::uint8_t> read(const RenderTarget& t) {
    auto bytes = read_back_texture(gpu(), t);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes.value_or(std::vector<std::uint8_t>{});
  }

  // A flat picture of one colour.
  static SourceImage flat_picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
    std::vector<std::uint8_t> pixels(4u * w * h);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = rgb[0];
      pixels[i + 1] = rgb[1];
      pixels[i + 2] = rgb[2];
      pixels[i + 3] = 255;
    }
    return SourceImage::create(std::move(pixels), w, h, "flat.png");
  }

  // The ordered 4 x 4 tile as the document's motif, prepared for `requested_scale`; with a raw
  // pattern of `raw_scale` when that is above 0.
  static void install_ordered_tile(Doc& doc, float requested_scale = 1.0f, float raw_scale = 0.0f) {
    ThresholdTile tile;
    tile.width = tile.height = 4;
    tile.requested_scale = requested_scale;
    tile.thresholds = ranked_4x4();
    std::shared_ptr<PatternTile> raw;
    if (raw_scale > 0.0f) {
      raw = std::make_shared<PatternTile>();
      raw->width = raw->height = 4;
      raw->values.assign(16, 0.0f);
      raw->scale = raw_scale;
    }
    auto installed = install_motif(gpu(), doc, std::move(tile), std::move(raw), "am", false);
    ASSERT_TRUE(installed.has_value()) << installed.error();
  }

  static Doc screened_doc(const ImgParams& img, std::uint32_t w = 16, std::uint32_t h = 12,
                          std::array<std::uint8_t, 3> rgb = {128, 128, 128}) {
    State state;
    state.pat.mode = "am";
    state.img = img;
    Doc doc(state, "d");
    doc.image = flat_picture(w, h, rgb);
    install_ordered_tile(doc);
    return doc;
  }

  static RenderOutcome render(Doc& doc, const DitherOperation& dither = {}) {
    return render_frame(gpu(), doc, dither ? dither : dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
  }
};

TEST(RenderDriverBytes, ExpandAndExtractChannels) {
  const std::vector<std::uint8_t> one{7, 8, 9};
  EXPECT_EQ(expand_to_rgba(one, 3, 1, false), (std::vector<std::uint8_t>{7, 0, 0, 255, 8, 0, 0, 255, 9, 0, 0, 255}));
  EXPECT_EQ(expand_to_rgba(one, 3, 1, true), one);
  const std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(extract_channel(rgba, 0, 3), (std::vector<std::uint8_t>{1, 5, 9}));
  EXPECT_EQ(extract_channel(rgba, 1, 3), (std::vector<std::uint8_t>{5, 9}));
  EXPECT_TRUE(extract_channel(rgba, 2, 2).empty());
  EXPECT_EQ(extract_channel(rgba, 2, 9), (std::vector<std::uint8_t>{9}));  // cut to the pixels held
}

TEST(RenderDriverKeys, AnimationSettingsChangeTheDitherKey) {
  Doc doc(State{}, "d");
  const std::string base = dither_key(doc, 10, 10);
  EXPECT_EQ(dither_key(doc, 10, 10), base);
  doc.anim_progress = 0.5f;
  EXPECT_NE(dither_key(doc, 10, 10), base);
  doc.anim_progress = 1.0f;
  for (auto change : {+[](BatchParams& b) { b.anim_stagger = 0.3f; }, +[](BatchParams& b) { b.anim_order = "index"; },
                      +[](BatchParams& b) { b.anim_ease = "linear"; }}) {
    Doc changed(State{}, "d");
    change(changed.state.batch);
    EXPECT_NE(dither_key(changed, 10, 10), base);
  }
}

TEST_F(RenderDriver, NoPictureIsNotRendered) {
  Doc doc(State{}, "d");
  doc.render.rendered = true;
  const RenderOutcome outcome = render(doc);
  EXPECT_FALSE(outcome.flow_handoff);
  EXPECT_FALSE(outcome.retile);
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(doc.render.rendered);
  EXPECT_FALSE(doc.render.source_texture);
  EXPECT_FALSE(doc.render.resampled.valid());
}

TEST_F(RenderDriver, NoTileYetIsNotRendered) {
  State state;
  state.pat.mode = "rd";
  Doc doc(state, "d");
  doc.image = flat_picture(8, 8, {200, 200, 200});
  const RenderOutcome outcome = render(doc);
  EXPECT_FALSE(outcome.retile);
  EXPECT_FALSE(doc.render.rendered);
  EXPECT_TRUE(doc.render.source_texture);  // uploaded once, kept for the next render
  EXPECT_EQ(doc.render.source_texture_id, doc.image->id);
}

TEST_F(RenderDriver, PlateLayoutsAndTargetFormats) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    std::uint32_t plates;
    TextureFormat plates_format;
    TextureFormat resampled_format;
    bool table;
  };
  const Case cases[] = {
      {"k", 0, false, 1, TextureFormat::R8Unorm, TextureFormat::R8Unorm, false},
      {"k", 0, true, 2, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm, false},
      {"cmyk", 0, true, 4, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm, false},
      {"spot", 1, false, 1, TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, true},
      {"spot", 2, true, 3, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm, true},
      {"encres", 1, false, 1, TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, true},  // unknown: spot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " inks " + std::to_string(c.inks) + (c.under ? " under" : ""));
    ImgParams img;
    img.mode = c.mode;
    img.under = c.under;
    img.inks.resize(c.inks);
    Doc doc = screened_doc(img, 16, 12, {90, 140, 200});
    const RenderOutcome outcome = render(doc);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_TRUE(doc.render.rendered);
    EXPECT_EQ(doc.render.out_w, 16u);
    EXPECT_EQ(doc.render.out_h, 12u);
    EXPECT_EQ(doc.render.single_channel, c.plates == 1);
    EXPECT_EQ(doc.render.tone.format(), c.plates_format);
    EXPECT_EQ(doc.render.final_plates.first.format(), c.plates_format);
    EXPECT_EQ(doc.render.final_plates.second.format(), c.plates_format);
    EXPECT_EQ(doc.render.resampled.format(), c.resampled_format);
    EXPECT_EQ(doc.render.lut_key.has_value(), c.table);
    EXPECT_EQ(plate_count(doc.state.img), c.plates);
    auto bitmaps = read_back_plates(gpu(), doc.render.current_plates(), plate_count(doc.state.img));
    ASSERT_TRUE(bitmaps.has_value()) << bitmaps.error();
    ASSERT_TRUE(bitmaps->has_value());
    EXPECT_EQ((*bitmaps)->plates.size(), c.plates);
  }
}

TEST_F(RenderDriver, SwitchingToASingleSpotInkKeepsColourInTheResampledImage) {
  ImgParams img;  // ink mode "k": one-channel resampled image
  Doc doc = screened_doc(img);
  ASSERT_FALSE(render(doc).error);
  EXPECT_EQ(doc.render.resampled.format(), TextureFormat::R8Unorm);
  doc.state.img.mode = "spot";
  doc.state.img.inks.resize(1);
  ASSERT_FALSE(render(doc).error);
  EXPECT_EQ(doc.render.resampled.format(), TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(doc.render.rendered);
}

TEST_F(RenderDriver, WithEveryEffectOffTheToneIsThePlainSeparation) {
  {
    Doc doc = screened_doc(ImgParams{}, 8, 6, {100, 100, 100});
    ASSERT_FALSE(render(doc).error);
    for (std::uint8_t v : read(doc.render.tone)) EXPECT_NEAR(v, 155, 1);
  }
  {
    ImgParams img;
    img.mode = "cmyk";  // full black generation by default: gray goes on K alone
    Doc doc = screened_doc(img, 8, 6, {60, 60, 60});
    ASSERT_FALSE(render(doc).error);
    const std::vector<std::uint8_t> tone = read(doc.render.tone);
    ASSERT_EQ(tone.size(), 4u * 8 * 6);
    for (std::size_t i = 0; i < tone.size(); i += 4) {
      EXPECT_NEAR(tone[i], 0, 1);
      EXPECT_NEAR(tone[i + 1], 0, 1);
      EXPECT_NEAR(tone[i + 2], 0, 1);
      EXPECT_NEAR(tone[i + 3], 195, 1);
    }
  }
}

TEST_F(RenderDriver, FinalPlatesFollowTheSwaps) {
  struct Case {
    float clean;
    float choke;
    bool in_second;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, 2, true}, Case{1, 2, false}, Case{1, 0, true}}) {
    SCOPED_TRACE("clean " + std::to_string(c.clean) + " choke " + std::to_string(c.choke));
    ImgParams img;
    img.clean = c.clean;
    img.choke = c.choke;
    Doc doc = screened_doc(img);
    ASSERT_FALSE(render(doc).error);
    EXPECT_TRUE(doc.render.rendered);
    EXPECT_EQ(doc.render.final_plates.in_second, c.in_second);
    EXPECT_EQ(doc.render.current_plates(), &doc.render.final_plates.current());
  }
}

// A document read once and dropped (the gallery's) keeps only its finished plates on the GPU:
// the picture, the resampled and tone images and the spare plate target go, the plates read
// back as before, and a later render makes everything again.
TEST_F(RenderDriver, KeepingOnlyThePlatesFreesEveryOtherTarget) {
  for (const bool in_second : {false, true}) {
    SCOPED_TRACE(in_second ? "plates in second" : "plates in first");
    ImgParams img;
    img.mode = "cmyk";
    img.sharpen = 40.0f;
    img.choke = in_second ? 2.0f : 0.0f;
    Doc doc = screened_doc(img, 16, 12, {40, 160, 220});
    ASSERT_FALSE(render(doc).error);
    ASSERT_EQ(doc.render.final_plates.in_second, in_second);
    const std::vector<std::uint8_t> plates = read(*doc.render.current_plates());

    keep_only_plates(doc.render);
    EXPECT_FALSE(doc.render.source_texture.has_value());
    EXPECT_FALSE(doc.render.resampled.valid());
    EXPECT_FALSE(doc.render.sharp_h.has_value());
    EXPECT_FALSE(doc.render.sharp_v.has_value());
    EXPECT_FALSE(doc.render.tone.valid());
    EXPECT_FALSE((in_second ? doc.render.final_plates.first : doc.render.final_plates.second).valid());
    ASSERT_NE(doc.render.current_plates(), nullptr);
    EXPECT_EQ(read(*doc.render.current_plates()), plates);

    ASSERT_FALSE(render(doc).error);
    EXPECT_TRUE(doc.render.rendered);
    EXPECT_TRUE(doc.render.source_texture.has_value());
    EXPECT_TRUE(doc.render.tone.valid());
    EXPECT_EQ(read(*doc.render.current_plates()), plates);
  }
}

TEST_F(RenderDriver, ErrorDiffusionIsKeyed) {
  State state;
  state.pat.mode = "ed";
  Doc doc(state, "d");
  doc.image = flat_picture(12, 10, {100, 100, 100});
  int calls = 0;
  const DitherOperation counted = [&](std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t plates) {
    ++calls;
    return error_diffuse(rgba, w, h, plates, doc.state.pat.ed, static_cast<std::uint64_t>(doc.state.pat.seed));
  };
  ASSERT_FALSE(render(doc, counted).error);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(doc.render.rendered);
  // The dithered plates are what the GPU shows (no post-processing here).
  const std::vector<std::uint8_t> expected = extract_channel(doc.render.dither_plates, 0, 12 * 10);
  EXPECT_EQ(read(*doc.render.current_plates()), expected);

  ASSERT_FALSE(render(doc, counted).error);
  EXPECT_EQ(calls, 1);  // nothing changed: the cached plates are written again
  EXPECT_TRUE(doc.render.rendered);
  EXPECT_EQ(read(*doc.render.current_plates()), expected);

  doc.anim_progress = 0.5f;  // an animated frame: the tone pass may read differently
  ASSERT_FALSE(render(doc, counted).error);
  EXPECT_EQ(calls, 2);

  doc.state.img.bright = 10.0f;
  ASSERT_FALSE(render(doc, counted).error);
  EXPECT_EQ(calls, 3);
}

TEST_F(RenderDriver, ReadBackModesReportThePixelLimit) {
  // 300 x 300 at 1000 % is 9,000,000 output pixels.
  for (const char* mode : {"ed", "fl"}) {
    SCOPED_TRACE(mode);
    State state;
    state.pat.mode = mode;
    state.img.scale = 1000.0f;
    Doc doc(state, "d");
    doc.image = flat_picture(300, 300, {128, 128, 128});
    doc.flow_job = FlowJob{"old key", 9};
    int calls = 0;
    const RenderOutcome outcome = render(doc, [&](std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
                                                  std::uint32_t) {
      ++calls;
      return std::vector<std::uint8_t>{};
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.over_pixel_limit);
    EXPECT_FALSE(outcome.flow_handoff);
    EXPECT_FALSE(doc.render.rendered);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(doc.render.out_w * doc.render.out_h, 9'000'000u);
    if (std::string(mode) == "fl") {
      EXPECT_FALSE(doc.flow_job);  // a job for another key is dropped
    }
  }
}

TEST_F(RenderDriver, FlowModeHandsOffTheLuminanceOnce) {
  State state;
  state.pat.mode = "fl";
  state.img.mode = "spot";
  state.img.inks.resize(1);
  Doc doc(state, "d");
  doc.image = flat_picture(10, 6, {200, 100, 50});
  RenderOutcome outcome = render(doc);
  EXPECT_FALSE(outcome.over_pixel_limit);
  ASSERT_TRUE(outcome.flow_handoff);
  EXPECT_FALSE(doc.render.rendered);
  const FlowHandoff& handoff = *outcome.flow_handoff;
  EXPECT_EQ(handoff.width, 10u);
  EXPECT_EQ(handoff.height, 6u);
  EXPECT_EQ(handoff.key, flow_key(doc, 10, 6));
  ASSERT_EQ(handoff.luminance.size(), 60u);
  const float expected = (0.2126f * 200 + 0.7152f * 100 + 0.0722f * 50) / 255.0f;
  for (float v : handoff.luminance) EXPECT_NEAR(v, expected, 1.5f / 255.0f);

  // With a job running for this key nothing is handed off again, and without a flow tile there
  // is still nothing to screen with.
  doc.flow_job = FlowJob{handoff.key, 4};
  outcome = render(doc);
  EXPECT_FALSE(outcome.flow_handoff);
  EXPECT_FALSE(doc.render.rendered);
}

TEST_F(RenderDriver, RetileWhenTheTileWasMadeForAnotherCellScale) {
  ImgParams img;  // dpi 300, lpi 10: cell scale 300 / 72
  Doc doc = screened_doc(img);
  const float cell = screen_scale(img, 16).scale;
  install_ordered_tile(doc, 2.0f * cell, 2.0f);
  EXPECT_FALSE(render(doc).retile);
  doc.state.img.dpi = 600.0f;
  EXPECT_TRUE(render(doc).retile);
  install_ordered_tile(doc, 1.0f);  // no raw pattern (blue noise): nothing to prepare again
  EXPECT_FALSE(render(doc).retile);
}

// A new ruling leaves the installed tile stale. While nothing else changed, the render screens
// nothing: the plates it would make are those of the last render, which stay, and the caller
// starts the tile job. A twin document that renders the same stale state from scratch makes
// exactly those plates.
TEST_F(RenderDriver, ANewRulingWaitsForItsTileInsteadOfScreeningTheSamePlatesAgain) {
  ImgParams img;
  img.mode = "cmyk";
  const float cell = screen_scale(img, 16).scale;
  Doc doc = screened_doc(img, 16, 12, {40, 160, 220});
  install_ordered_tile(doc, 2.0f * cell, 2.0f);
  ASSERT_FALSE(render(doc).retile);
  ASSERT_TRUE(doc.render.rendered);
  const std::vector<std::uint8_t> before = read(*doc.render.current_plates());

  for (auto ruling : {+[](ImgParams& i) { i.lpi = 20.0f; }, +[](ImgParams& i) { i.dpi = 450.0f; },
                      +[](ImgParams& i) {
                        i.scale_mode = "rel";
                        i.ref_w = 8.0f;
                      }}) {
    // Back to the ruling the tile was made for: screened again, the same plates.
    doc.state.img = img;
    ASSERT_FALSE(render(doc).retile);
    ASSERT_EQ(read(*doc.render.current_plates()), before);
    ruling(doc.state.img);
    doc.state.img.press = "custom";
    PassTimer timer(gpu());
    EXPECT_TRUE(render(doc).retile);
    EXPECT_EQ(timer.runs(PassId::Resample), 0);
    EXPECT_EQ(timer.runs(PassId::Tone), 0);
    EXPECT_EQ(timer.runs(PassId::Half), 0);
    ASSERT_TRUE(doc.render.rendered);
    EXPECT_EQ(read(*doc.render.current_plates()), before);

    Doc twin = screened_doc(doc.state.img, 16, 12, {40, 160, 220});
    install_ordered_tile(twin, 2.0f * cell, 2.0f);
    EXPECT_TRUE(render(twin).retile);
    ASSERT_TRUE(twin.render.rendered);
    EXPECT_EQ(read(*twin.render.current_plates()), before);
  }
}

TEST_F(RenderDriver, ANewRulingScreensAgainWhenAnythingElseChangedToo) {
  ImgParams img;
  img.mode = "cmyk";
  const float cell = screen_scale(img, 16).scale;
  struct Case {
    const char* what;
    void (*change)(Doc&);
  };
  const Case cases[] = {
      {"brightness", [](Doc& d) { d.state.img.bright = 20.0f; }},
      {"rounding, whose width follows the cell scale", [](Doc& d) { d.state.img.round = 1.0f; }},
      {"screen angle", [](Doc& d) { d.state.img.angles[1] = 30.0f; }},
      {"animation progress", [](Doc& d) { d.anim_progress = 0.5f; }},
      {"pattern record", [](Doc& d) { d.state.pat.interp = "linear"; }},
      {"a new tile for the old ruling", [](Doc& d) { install_ordered_tile(d, 2.0f * screen_scale(ImgParams{}, 16).scale, 2.0f); }},
      {"a new picture", [](Doc& d) { d.image = flat_picture(16, 12, {40, 160, 220}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc doc = screened_doc(img, 16, 12, {40, 160, 220});
    install_ordered_tile(doc, 2.0f * cell, 2.0f);
    ASSERT_FALSE(render(doc).retile);
    doc.state.img.lpi = 20.0f;
    c.change(doc);
    PassTimer timer(gpu());
    EXPECT_TRUE(render(doc).retile);
    EXPECT_EQ(timer.runs(PassId::Half), 1);
    EXPECT_TRUE(doc.render.rendered);
  }
}

// A picture with something in it, for the tone image.
SourceImage gradient_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(4u * w * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[4u * (y * w + x)];
      p[0] = static_cast<std::uint8_t>(255 * x / w);
      p[1] = static_cast<std::uint8_t>(255 * y / h);
      p[2] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      p[3] = 255;
    }
  }
  return SourceImage::create(std::move(pixels), w, h, "gradient.png");
}

// A render that only screens anew (a new tile here) keeps the tone image the last one made, with
// the sharpening and echo passes behind it, and screens it: the same plates and tone as a twin
// document rendered from scratch. Whatever the tone passes read makes them run again.
TEST_F(RenderDriver, ANewTileScreensTheToneImageAlreadyMade) {
  ImgParams img;
  img.mode = "cmyk";
  img.sharpen = 50.0f;
  img.echo_on = true;
  img.echo_n = 1.0f;  // two tone passes, through the second plate target
  img.clean = 1.0f;   // which the clean-up then overwrites
  const auto make = [&](const ImgParams& with) {
    Doc doc = screened_doc(with, 24, 16);
    doc.image = gradient_picture(24, 16);
    return doc;
  };
  Doc doc = make(img);
  ASSERT_FALSE(render(doc).retile);
  install_ordered_tile(doc, 1.0f);
  {
    PassTimer timer(gpu());
    ASSERT_FALSE(render(doc).retile);
    EXPECT_EQ(timer.runs(PassId::Resample), 0);
    EXPECT_EQ(timer.runs(PassId::Blur), 0);
    EXPECT_EQ(timer.runs(PassId::Tone), 0);
    EXPECT_EQ(timer.runs(PassId::Half), 1);
    EXPECT_EQ(timer.runs(PassId::Clean), 1);
  }
  ASSERT_TRUE(doc.render.rendered);
  Doc twin = make(img);
  twin.image = doc.image;
  ASSERT_FALSE(render(twin).retile);
  EXPECT_EQ(read(doc.render.tone), read(twin.render.tone));
  EXPECT_EQ(read(*doc.render.current_plates()), read(*twin.render.current_plates()));

  struct Case {
    const char* what;
    void (*change)(Doc&);
  };
  const Case cases[] = {
      {"brightness", [](Doc& d) { d.state.img.bright = 20.0f; }},
      {"sharpening", [](Doc& d) { d.state.img.sharpen = 20.0f; }},
      {"tone curve", [](Doc& d) { d.state.img.curve = {{0.0f, 0.2f}, {1.0f, 1.0f}}; }},
      {"a new picture", [](Doc& d) { d.image = gradient_picture(24, 16); }},
      {"output size", [](Doc& d) { d.state.img.scale = 50.0f; }},
      {"ink mode", [](Doc& d) { d.state.img.mode = "spot"; }},
      {"animation progress", [](Doc& d) { d.anim_progress = 0.5f; }},
      {"animation stagger", [](Doc& d) { d.state.batch.anim_stagger = 0.4f; }},
      {"animation order", [](Doc& d) { d.state.batch.anim_order = "index"; }},
      {"animation easing", [](Doc& d) { d.state.batch.anim_ease = "linear"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc changed = make(img);
    ASSERT_FALSE(render(changed).retile);
    c.change(changed);
    PassTimer timer(gpu());
    render(changed);
    EXPECT_EQ(timer.runs(PassId::Resample), 1);
    EXPECT_EQ(timer.runs(PassId::Tone), changed.state.img.echo_on ? 2 : 1);
    EXPECT_TRUE(changed.render.rendered);
  }
}

}  // namespace
}  // namespace ondarine
