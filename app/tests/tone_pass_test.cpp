// The tone pass: its uniform block as the driver fills it, and the pass itself on a real Vulkan
// device with the validation layer watching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/tone_pass.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {

TEST(ToneUniforms, NeutralRecordGivesNeutralBlock) {
  ToneFrame frame;
  frame.width = 300;
  frame.height = 200;
  const ToneUniforms u = make_tone_uniforms(ImgParams{}, BatchParams{}, frame);
  EXPECT_EQ(u.size[0], 300.0f);
  EXPECT_EQ(u.size[1], 200.0f);
  EXPECT_FLOAT_EQ(u.contrast, 1.0f);
  EXPECT_EQ(u.gamma, 1.0f);
  EXPECT_EQ(u.mode, tone_mode_black);
  EXPECT_EQ(u.under_ch, -1);
  EXPECT_EQ(u.auto_lo, 0.0f);
  EXPECT_EQ(u.auto_scale, 1.0f);
  EXPECT_EQ(u.auto_gamma, 1.0f);
  EXPECT_EQ(u.slice[0], -1.0f);  // slices off
  EXPECT_EQ(u.cell[0], 0.0f);    // cells off
  EXPECT_EQ(u.flow[0], 0.0f);    // flowing noise off
  EXPECT_EQ(u.geom[0], 0.0f);    // no mirror
  EXPECT_EQ(u.geom[3], 0.0f);    // no polar mapping
  EXPECT_EQ(u.echo[0], 0.0f);
  EXPECT_EQ(u.anim[0], 1.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.band_a[i], 0.0f);
    EXPECT_EQ(u.band_b[i], 1.0f);
  }
  EXPECT_EQ(tone_pass_count(ImgParams{}), 1u);
}

TEST(ToneUniforms, ContrastGammaAndClamps) {
  ImgParams img;
  img.contrast = -100.0f;
  img.gamma = 0.0f;
  img.echo_decay = 3.0f;
  img.kaleido_n = 0.0f;
  img.cells = true;
  img.cell_cols = 0.0f;
  img.cell_rows = 2.5f;
  ToneUniforms u = make_tone_uniforms(img, BatchParams{}, ToneFrame{});
  EXPECT_NEAR(u.contrast, 0.0f, 1e-6f);
  EXPECT_EQ(u.gamma, 0.05f);
  EXPECT_EQ(u.echo[3], 1.0f);
  EXPECT_EQ(u.geom[1], 2.0f);
  EXPECT_EQ(u.cell[0], 1.0f);
  EXPECT_EQ(u.cell[1], 3.0f);  // halves away from zero
  img.contrast = 100.0f;
  u = make_tone_uniforms(img, BatchParams{}, ToneFrame{});
  EXPECT_NEAR(u.contrast, 127.3f, 0.5f);
}

TEST(ToneUniforms, SeparationModeByInkModeAndSource) {
  const ToneSource gray{Levels{}, true};
  const ToneSource colour{Levels{}, false};
  struct Case {
    const char* mode;
    const char* sep;
    std::optional<ToneSource> source;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"k", "auto", colour, tone_mode_black},          {"cmyk", "tone", gray, tone_mode_process},
      {"spot", "tone", colour, tone_mode_spot_bands},  {"spot", "color", gray, tone_mode_spot_table},
      {"spot", "auto", gray, tone_mode_spot_bands},    {"spot", "auto", colour, tone_mode_spot_table},
      {"spot", "auto", std::nullopt, tone_mode_spot_table}, {"riso", "auto", gray, tone_mode_spot_bands},
      {"CMYK", "color", gray, tone_mode_spot_table},
  };
  for (const Case& c : cases) {
    ImgParams img;
    img.mode = c.mode;
    img.sep = c.sep;
    EXPECT_EQ(tone_separation_mode(img, c.source), c.expected) << c.mode << " " << c.sep;
  }
}

TEST(ToneUniforms, LevelsOnlyWithAutoToneAndAnImage) {
  ImgParams img;
  ToneFrame frame;
  frame.source = ToneSource{Levels{0.1f, 1.25f, 1.3f}, false};
  ToneUniforms u = make_tone_uniforms(img, BatchParams{}, frame);
  EXPECT_EQ(u.auto_scale, 1.0f);
  img.auto_tone = true;
  u = make_tone_uniforms(img, BatchParams{}, frame);
  EXPECT_EQ(u.auto_lo, 0.1f);
  EXPECT_EQ(u.auto_scale, 1.25f);
  EXPECT_EQ(u.auto_gamma, 1.3f);
  frame.source.reset();
  u = make_tone_uniforms(img, BatchParams{}, frame);
  EXPECT_EQ(u.auto_lo, 0.0f);
  EXPECT_EQ(u.auto_gamma, 1.0f);
}

TEST(ToneUniforms, TextCodesAndBands) {
  ImgParams img;
  img.mode = "spot";
  img.sep = "tone";
  img.inks = {{"Pink", "#FF48B0", 45.0f}, {"Black", "#000000", 75.0f}};
  img.under = true;
  img.mirror_mode = "kaleido";
  img.polar_mode = "unwrap";
  img.cell_edge = "paper";
  img.slice_dir = "g";
  img.slice_law = "zigzag";
  img.echo_mode = "add";
  img.echo_on = true;
  img.echo_n = 100.0f;
  img.warp_order = {"flow", "cells", "mirror"};
  BatchParams batch;
  batch.anim_order = "random";
  batch.anim_ease = "bounce";
  batch.anim_stagger = 0.4f;
  ToneFrame frame;
  frame.echo_pass = true;
  frame.anim_progress = 0.25f;
  const ToneUniforms u = make_tone_uniforms(img, batch, frame);
  EXPECT_EQ(u.mode, tone_mode_spot_bands);
  EXPECT_EQ(u.under_ch, 2);
  // The lighter pink takes the light band, black the deep one; missing inks the full band.
  EXPECT_LT(u.band_a[0], u.band_a[1]);
  EXPECT_LT(u.band_b[0], u.band_b[1]);
  EXPECT_EQ(u.band_a[3], 0.0f);
  EXPECT_EQ(u.band_b[3], 1.0f);
  EXPECT_EQ(u.geom[0], 4.0f);
  EXPECT_EQ(u.geom[3], 2.0f);
  EXPECT_EQ(u.cell3[3], 2.0f);
  EXPECT_EQ(u.slice2[1], 2.0f);
  EXPECT_EQ(u.slice2[2], 2.0f);
  EXPECT_EQ(u.echo2[2], 1.0f);
  EXPECT_EQ(u.echo[0], 1.0f);
  EXPECT_EQ(u.anim[0], 0.25f);
  EXPECT_EQ(u.anim[1], 0.4f);
  EXPECT_EQ(u.anim[2], 2.0f);
  EXPECT_EQ(u.anim[3], 6.0f);
  EXPECT_EQ(tone_pass_count(img), 33u);
  // flow, cells, mirror, then the missing polar and slices in default order.
  const std::array<float, 5> expected{4.0f, 2.0f, 0.0f, 1.0f, 3.0f};
  EXPECT_EQ(warp_op_codes(img), expected);
  EXPECT_EQ(u.order[0], 4.0f);
  EXPECT_EQ(u.order[3], 1.0f);
  EXPECT_EQ(u.order2[0], 3.0f);
}

}  // namespace
}  // namespace ondarine
