/*
 * Checks how the animation settings in BatchParams become a phase, a value and finally changes to
 * ImgParams. Most cases start from linear_batch, whose linear easing keeps the expected numbers
 * simple enough to work out by hand. The later tests set a target, a stagger or tracks on top and
 * look at both the returned factor and the fields written.
 */
#include "app/animation.hpp"
#include "presets/easing.hpp"

#include <gtest/gtest.h>

namespace ondarine {
namespace {

BatchParams linear_batch(bool pingpong, float hold) {
  BatchParams b;
  b.anim_pingpong = pingpong;
  b.anim_hold = hold;
  b.anim_ease = "linear";
  return b;
}

// The hold is expected to be shared between both ends of the cycle: with 0.15, the phase rests at
// 0 up to x = 0.075 and at 1 from 0.925. Ping-pong reaches 1 at half the cycle and is back at 0 at
// its end.
TEST(AnimPhase, HoldPingPongAndWrap) {
  struct Case {
    bool pingpong;
    float hold, x, phase;
  };
  const Case cases[] = {
      {false, 0.15f, 0.0f, 0.0f},   {false, 0.15f, 0.075f, 0.0f}, {false, 0.15f, 0.925f, 1.0f},
      {false, 0.15f, 0.5f, 0.5f},   {false, 0.0f, 0.25f, 0.25f},  {false, 2.0f, 0.1f, 0.0f},  // hold 2 counts as 0.8
      {false, 2.0f, 0.5f, 0.5f},    {true, 0.0f, 0.5f, 1.0f},     {true, 0.0f, 0.0f, 0.0f},
      {true, 0.0f, 1.0f, 0.0f},     {true, 0.0f, 0.25f, 0.5f},    {false, 0.0f, 1.0f, 0.0f},  // 1 is like 0
      {false, 0.0f, 2.25f, 0.25f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(anim_phase(linear_batch(c.pingpong, c.hold), c.x), c.phase, 1e-6f)
        << "pingpong " << c.pingpong << " hold " << c.hold << " x " << c.x;
  }
}

TEST(AnimValue, EasingAndRange) {
  BatchParams b = linear_batch(false, 0.0f);
  b.anim_from = 2.0f;
  b.anim_to = 4.0f;
  EXPECT_FLOAT_EQ(anim_value_at(b, 0.25f), 2.5f);
  b.anim_ease = "no-such-easing";  // eases like "inout"
  EXPECT_FLOAT_EQ(anim_value_at(b, 0.25f), 2.0f + 2.0f * ease(parse_ease("inout"), 0.25f));
}

TEST(AnimApply, TargetsWriteTheirParameters) {
  struct Case {
    const char* target;
    float ImgParams::*field;
    float expected;
  };
  // The value 0.4 is expected unchanged in the first three fields, as a share of 360 degrees for
  // "rotate" (144) and multiplied by 20 for "echo" (8).
  const Case cases[] = {
      {"slices", &ImgParams::slice_pos, 0.4f}, {"zone", &ImgParams::zone_ratio, 0.4f},
      {"flow", &ImgParams::flow_phase, 0.4f},  {"rotate", &ImgParams::geom_angle, 144.0f},
      {"echo", &ImgParams::echo_rot, 8.0f},
  };
  for (const auto& c : cases) {
    ImgParams img;
    BatchParams b = linear_batch(false, 0.0f);
    b.anim_target = c.target;
    EXPECT_FLOAT_EQ(apply_anim_to_img(img, b, 0.4f, 0.3f), 1.0f) << c.target;
    EXPECT_FLOAT_EQ(img.*(c.field), c.expected) << c.target;
  }
  ImgParams img;
  BatchParams wave = linear_batch(false, 0.0f);
  wave.anim_target = "wave";
  apply_anim_to_img(img, wave, 0.7f, 0.7f);
  EXPECT_FLOAT_EQ(img.slice_pos, 0.7f);
  EXPECT_FLOAT_EQ(img.zone_ratio, 0.7f);
}

TEST(AnimApply, StaggerAndTracks) {
  ImgParams img;
  const ImgParams untouched;
  BatchParams b = linear_batch(false, 0.0f);
  b.anim_target = "stagger";
  EXPECT_FLOAT_EQ(apply_anim_to_img(img, b, 0.9f, 0.3f), 0.3f);
  EXPECT_EQ(img, untouched);  // "stagger" writes no image parameter

  b.anim_target = "none";
  b.anim_stagger = 0.5f;
  EXPECT_FLOAT_EQ(apply_anim_to_img(img, b, 0.9f, 0.6f), 0.6f);

  // Tracks move by the eased phase, not by the target value; unknown keys are skipped.
  b.anim_tracks = {{"contrast", "Contraste", 0.0f, 2.0f}, {"no_such_param", "x", 0.0f, 1.0f}};
  // The contrast track runs from 0 to 2, so phase 0.25 gives 0.5. The target value 123 is far off
  // on purpose: using it by mistake would show at once.
  apply_anim_to_img(img, b, 123.0f, 0.25f);
  EXPECT_FLOAT_EQ(img.contrast, 0.5f);
}

TEST(AnimSamples, CountAndDuration) {
  BatchParams b = linear_batch(false, 0.0f);
  // Both ends are sampled, so 160 steps give 161 values and index 80 is the exact middle of the
  // curve.
  EXPECT_EQ(anim_value_samples(b, 0, 160, 160).size(), 161u);
  const auto curve = anim_curve_samples(b, 0.0f, 0, 160, 160);
  EXPECT_FLOAT_EQ(curve[80], 0.5f);
  b.anim_dur = 0.0f;  // one cycle every 0.1 s
  // The position counts whole cycles too and is not wrapped to 0..1: 0.25 s at 0.1 s per cycle is
  // 2.5.
  EXPECT_FLOAT_EQ(anim_position(b, 0.25), 2.5f);
}

}  // namespace
}  // namespace ondarine
