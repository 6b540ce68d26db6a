// The tone pass: its uniform block as the driver fills it, and the pass itself on a real Vulkan
// device with the validation layer watching.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/playback.hpp"
#include "doc/doc.hpp"
#include "engine/tone_pass.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {

// Checks the tone pass in two stages: first the numbers make_tone_uniforms derives from the
// settings, then the pixels run_tone_pass draws from those numbers. The uniform tests need no
// device; they fill ImgParams, BatchParams and ToneFrame and compare fields of the block. The
// TonePass tests upload small pictures, draw into a target, read it back and compare bytes with
// densities worked out on the CPU. Read-back bytes are ink amounts, so 255 is solid ink and 0 is
// bare paper. Later tests lean on ChainModel, which repeats the tone arithmetic from the same
// uniform block the pass was given.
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
  // -1 means no channel carries an underbase; an index of 0 or more names the channel it
  // overwrites.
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
  // A band of 0 to 1 lets an ink respond to the whole tone range, which is the neutral state of
  // all four slots.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.band_a[i], 0.0f);
    EXPECT_EQ(u.band_b[i], 1.0f);
  }
  EXPECT_EQ(tone_pass_count(ImgParams{}), 1u);
}

TEST(ToneUniforms, ContrastGammaAndClamps) {
  ImgParams img;
  // These settings sit at or beyond the edge of what the pass can use. Gamma is applied as the
  // exponent 1/gamma, so 0 has to be raised (to 0.05, an exponent of 20) before it reaches the
  // shader.
  img.contrast = -100.0f;
  img.gamma = 0.0f;
  img.echo_decay = 3.0f;
  img.kaleido_n = 0.0f;
  img.cells = true;
  // Zero columns become 1 and 2.5 rows become 3, so the block holds whole cell counts of at least
  // one here.
  img.cell_cols = 0.0f;
  img.cell_rows = 2.5f;
  ToneUniforms u = make_tone_uniforms(img, BatchParams{}, ToneFrame{});
  // A factor of 0 flattens all tones to the middle, since contrast scales the distance from 0.5.
  EXPECT_NEAR(u.contrast, 0.0f, 1e-6f);
  EXPECT_EQ(u.gamma, 0.05f);
  EXPECT_EQ(u.echo[3], 1.0f);
  EXPECT_EQ(u.geom[1], 2.0f);
  EXPECT_EQ(u.cell[0], 1.0f);
  EXPECT_EQ(u.cell[1], 3.0f);  // halves away from zero
  img.contrast = 100.0f;
  u = make_tone_uniforms(img, BatchParams{}, ToneFrame{});
  // The top of the range gives a steep but finite factor; the wide tolerance pins its size, not
  // its last digits.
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
  // Modes "k" and "cmyk" ignore the separation setting. For spot inks "tone" and "color" decide
  // outright, while "auto" looks at the source: gray goes to tone bands, colour or no source at
  // all to the table. Mode names are case-sensitive, so "CMYK" is not process and ends up with the
  // spot inks.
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
  // A source with measured levels is present, but auto_tone is still off, so the scale must stay
  // at 1.
  ToneUniforms u = make_tone_uniforms(img, BatchParams{}, frame);
  EXPECT_EQ(u.auto_scale, 1.0f);
  img.auto_tone = true;
  u = make_tone_uniforms(img, BatchParams{}, frame);
  EXPECT_EQ(u.auto_lo, 0.1f);
  EXPECT_EQ(u.auto_scale, 1.25f);
  EXPECT_EQ(u.auto_gamma, 1.3f);
  // With auto_tone still on, taking the source away must bring back the neutral levels rather than
  // keep the last ones.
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
  // Two inks fill channels 0 and 1, so the underbase lands on the next free one, channel 2.
  img.under = true;
  img.mirror_mode = "kaleido";
  img.polar_mode = "unwrap";
  img.cell_edge = "paper";
  img.slice_dir = "g";
  img.slice_law = "zigzag";
  img.echo_mode = "add";
  img.echo_on = true;
  img.echo_n = 100.0f;
  // Only three of the five effects are named; the block must still list all five, because the
  // shader gets a complete order.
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
  // An echo count of 100 is capped: the total is 33, the first pass plus 32 echo passes. With echo
  // off the count is 1.
  EXPECT_EQ(tone_pass_count(img), 33u);
  // flow, cells, mirror, then the missing polar and slices in default order.
  const std::array<float, 5> expected{4.0f, 2.0f, 0.0f, 1.0f, 3.0f};
  EXPECT_EQ(warp_op_codes(img), expected);
  // The five codes are split over two vectors: the first four go in order, the fifth in order2[0].
  // Here order[3] is polar (1) and order2[0] is slices (3).
  EXPECT_EQ(u.order[0], 4.0f);
  EXPECT_EQ(u.order[3], 1.0f);
  EXPECT_EQ(u.order2[0], 3.0f);
}

// The shader reads its effects' switches at the word after the automatic levels: that word of
// the block as it is uploaded must be 0 whatever the settings, the echo pass and the point of
// the animation, or every effect would switch on together.
TEST(ToneUniforms, TheZeroWordIsZeroForEverySettingAndAnimationPosition) {
  // Default settings form the quiet end of the sweep; the other three records start from
  // every_effect and differ from it in a few fields.
  ImgParams plain;
  ImgParams every_effect;
  every_effect.mode = "spot";
  every_effect.sep = "tone";
  every_effect.inks = {{"Pink", "#FF48B0", 45.0f}, {"Black", "#000000", 75.0f}};
  every_effect.under = true;
  every_effect.invert = true;
  every_effect.curve_on = true;
  every_effect.auto_tone = true;
  every_effect.slices = true;
  every_effect.cells = true;
  every_effect.flow_on = true;
  every_effect.echo_on = true;
  every_effect.echo_n = 6.0f;
  every_effect.mirror_mode = "kaleido";
  every_effect.polar_mode = "wrap";
  ImgParams process = every_effect;
  process.mode = "cmyk";
  // Infinity, NaN, huge and negative settings must not disturb the zero word either, whatever they
  // do to their own fields.
  ImgParams extreme = every_effect;
  extreme.bright = -1e30f;
  extreme.contrast = std::numeric_limits<float>::infinity();
  extreme.gamma = std::numeric_limits<float>::quiet_NaN();
  extreme.slice_amp = 1e30f;
  extreme.cell_cols = -5.0f;

  // The animated parameters move over the loop as playback writes them.
  std::vector<AnimTrack> tracks;
  for (const char* key : {"flow_phase", "echo_rot", "slice_pos", "geom_angle", "cell_seed", "polar_twist"}) {
    tracks.push_back({key, key, -3.0f, 400.0f});
  }
  // The offset comes from the struct itself, so the test follows the word if fields are added
  // before it.
  const std::size_t zero_at = offsetof(ToneUniforms, zero);
  const ToneSource source{Levels{0.1f, 1.25f, 1.3f}, false};
  std::size_t blocks = 0;
  for (const ImgParams& img : {plain, every_effect, process, extreme}) {
    for (const char* target : {"wave", "slices", "zone", "stagger", "flow", "rotate", "echo", "none"}) {
      State state;
      state.img = img;
      state.batch.anim_target = target;
      state.batch.anim_ease = "elastic";
      state.batch.anim_stagger = 0.6f;
      state.batch.anim_tracks = tracks;
      // A new document per setting and target keeps values written at one animation position from
      // leaking into the next combination.
      Doc doc(state, "zero");
      // Nine positions, 0/8 to 8/8, so both ends of the loop are included.
      for (int step = 0; step <= 8; ++step) {
        // This must run before the block is built: it moves the document to the position, and both
        // the settings and the progress below are read back from the document, not from the local
        // state.
        apply_anim_position(doc, static_cast<float>(step) / 8.0f, MonotonicClock::now());
        for (const bool echo_pass : {false, true}) {
          ToneFrame frame;
          frame.width = 640;
          frame.height = 480;
          frame.source = source;
          frame.echo_pass = echo_pass;
          frame.anim_progress = doc.anim_progress;
          const ToneUniforms block = make_tone_uniforms(doc.state.img, doc.state.batch, frame);
          // The check is on raw bytes, not on a float value: -0.0 compares equal to 0 but has a
          // bit set, which a shader reading the word as bits would see.
          const std::span<const std::uint8_t> bytes = uniform_bytes(block);
          // Stops the test before the indexing below if the upload is not the whole struct.
          ASSERT_EQ(bytes.size(), sizeof(ToneUniforms));
          // The OR of the four bytes is 0 only if each of them is 0.
          EXPECT_EQ(bytes[zero_at] | bytes[zero_at + 1] | bytes[zero_at + 2] | bytes[zero_at + 3], 0)
              << target << " at " << step << "/8";
          ++blocks;
        }
      }
    }
  }
  // 4 settings, 8 targets, 9 positions and 2 pass kinds make 576 blocks; the count shows that no
  // loop was cut short.
  EXPECT_EQ(blocks, 4u * 8u * 9u * 2u);
}

// The codes are mirror 0, polar 1, cells 2, slices 3 and flow 4, and the result must hold each
// exactly once. Effects absent from the list follow in that default order, so a list of nothing
// but "flow" gives 4, 0, 1, 2, 3, even with more than five entries.
TEST(ToneUniforms, EffectOrderWithRepeatsAppliesEachEffectOnce) {
  struct Case {
    std::vector<std::string> order;
    std::array<float, 5> codes;
  };
  const Case cases[] = {
      {{"mirror", "polar", "cells", "slices", "flow"}, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}},
      {{"slices", "flow", "polar", "cells", "mirror"}, {3.0f, 4.0f, 1.0f, 2.0f, 0.0f}},
      // A repeated name keeps its first place; the effect it would have pushed out stays.
      {{"cells", "mirror", "cells", "polar", "slices"}, {2.0f, 0.0f, 1.0f, 3.0f, 4.0f}},
      {{"flow", "flow", "flow", "flow", "flow", "flow"}, {4.0f, 0.0f, 1.0f, 2.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    ImgParams img;
    img.warp_order = c.order;
    EXPECT_EQ(warp_op_codes(img), c.codes) << c.order.size();
  }
}


// ---- The pass on the GPU ----


using Rgba = std::vector<std::uint8_t>;

// Gray pixels (v, v, v, 255) with v given per position.
template <typename Fn>
Rgba gray_image(std::uint32_t w, std::uint32_t h, Fn value) {
  // Filling with 255 first sets the alpha bytes, which the loop over three channels leaves alone.
  // Values from the callback must lie in 0 to 255, since the cast to a byte wraps anything larger.
  Rgba bytes(4 * w * h, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) bytes[4 * (y * w + x) + c] = static_cast<std::uint8_t>(value(x, y));
  return bytes;
}

// Rounds to the nearest byte, halves up: 0.5 becomes 127.5 and then 128. Values outside 0 to 1 are
// clamped first.
int to_byte(float x) { return static_cast<int>(std::floor(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f)); }

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Inputs a test binds in place of the stand-ins (the picture, an identity curve).
struct Inputs {
  const RenderTarget* lut = nullptr;
  const RenderTarget* curve = nullptr;
  const RenderTarget* prev = nullptr;
};

// Fixture for the device tests, with helpers that turn bytes into textures and a picture into
// read-back densities. The helpers return values, so they use EXPECT and an early return: ASSERT
// works only in functions returning void.
class TonePass : public GpuTest {
 protected:

  // The byte count must match the format, one byte per pixel for R8 and four for RGBA8. A failed
  // creation is recorded and yields an empty target; a failed upload is recorded but the target is
  // still returned.
  static RenderTarget filled(std::uint32_t w, std::uint32_t h, TextureFormat format, const Rgba& bytes) {
    auto t = create_target(gpu(), w, h, format);
    EXPECT_TRUE(t.has_value()) << t.error();
    if (!t) return {};
    auto written = write_texture(gpu(), *t, bytes);
    EXPECT_TRUE(written.has_value()) << written.error();
    // The target sits inside the result wrapper, so the return would not move it without being
    // told to.
    return std::move(*t);
  }
  // The identity tone curve, 256 entries in one row.
  static RenderTarget identity_curve() {
    // One byte per entry, although the type is named for four-channel pixels: the curve texture
    // has a single channel.
    Rgba table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    return filled(256, 1, TextureFormat::R8Unorm, table);
  }

  // Runs one tone pass over the picture into a fresh target and reads it back.
  static Rgba tone(const Rgba& picture, std::uint32_t w, std::uint32_t h, const ImgParams& img,
                   ToneFrame frame = {}, Inputs inputs = {},
                   TextureFormat format = TextureFormat::Rgba8Unorm) {
    const RenderTarget src = filled(w, h, TextureFormat::Rgba8Unorm, picture);
    const RenderTarget curve = identity_curve();
    auto target = create_target(gpu(), w, h, format);
    EXPECT_TRUE(target.has_value()) << target.error();
    if (!target) return {};
    // The size in the frame is overwritten with the picture's, so callers need not set it.
    frame.width = w;
    frame.height = h;
    const ToneUniforms u = make_tone_uniforms(img, BatchParams{}, frame);
    // The picture also serves as its own blurred version here, which leaves sharpening nothing to
    // add; a test of sharpening has to call run_tone_pass itself.
    auto ran = run_tone_pass(gpu(), u, src, src, inputs.lut ? *inputs.lut : src,
                             inputs.curve ? *inputs.curve : curve, inputs.prev ? *inputs.prev : src, *target);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    auto bytes = read_back_texture(gpu(), *target);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    // A failed read gives an empty vector, which is why callers assert the size before they index.
    return bytes.value_or(Rgba{});
  }
};

TEST_F(TonePass, WithEffectsOffTheToneIsThePlainSeparation) {
  // Sixteen gray levels from black to white.
  constexpr std::uint32_t w = 16, h = 2;
  // Steps of 17 cover the byte range exactly, as 15 * 17 = 255.
  auto level = [](std::uint32_t x, std::uint32_t) { return x == 15 ? 255u : x * 17u; };
  const Rgba picture = gray_image(w, h, level);

  // A two-level curve: everything below the middle becomes black, the rest white.
  Rgba two_level(256);
  for (int i = 0; i < 256; ++i) two_level[i] = i < 128 ? 0 : 255;
  const RenderTarget posterise = filled(256, 1, TextureFormat::R8Unorm, two_level);

  struct Case {
    const char* name;
    // Plain function pointers: the lambdas in the table cannot capture, so a case that needs a
    // texture names it in its own field.
    void (*setup)(ImgParams&);
    std::array<int, 4> (*expected)(int v);
    int tolerance;
    const RenderTarget* curve;
  };
  // Expected values are the four channels for gray level v. In plain black, v = 51 gives 255 - 51
  // = 204. Tolerance 0 marks results that land exactly on a byte; cases with a smooth ramp, a
  // power or a division allow one step.
  const Case cases[] = {
      {"k", [](ImgParams&) {}, [](int v) { return std::array{255 - v, 0, 0, 0}; }, 0, nullptr},
      {"k inverted", [](ImgParams& img) { img.invert = true; },
       [](int v) { return std::array{v, 0, 0, 0}; }, 0, nullptr},
      {"cmyk full gcr",
       [](ImgParams& img) { img.mode = "cmyk"; },
       [](int v) { return std::array{0, 0, 0, 255 - v}; }, 0, nullptr},
      {"cmyk no gcr",
       [](ImgParams& img) {
         img.mode = "cmyk";
         // Without black generation, gray is built from equal parts of the three colour inks and
         // the black channel stays empty. At full strength the opposite holds: black takes
         // everything.
         img.gcr = 0.0f;
       },
       [](int v) { return std::array{255 - v, 255 - v, 255 - v, 0}; }, 0, nullptr},
      {"spot one ink by tone bands",
       [](ImgParams& img) {
         img.mode = "spot";
         img.sep = "tone";
         img.inks = {Ink{"Black", "#000000", 45.0f}};
       },
       [](int v) {
         // One ink spans the whole band, and so do the slots without ink.
         const int d = to_byte(smooth(0.0f, 1.0f, 1.0f - static_cast<float>(v) / 255.0f));
         // Level 51 is darkness 0.8, which smoothstep turns into 0.896, stored as 228 in all four
         // slots.
         return std::array{d, d, d, d};
       },
       1, nullptr},
      {"k with underbase",
       [](ImgParams& img) { img.under = true; },
       [](int v) {
         // The underbase takes the channel after the black plate and runs the other way: it grows
         // with lightness while the black falls.
         return std::array{255 - v, to_byte(smooth(0.1f, 0.95f, static_cast<float>(v) / 255.0f)), 0, 0};
       },
       1, nullptr},
      {"contrast -100 leaves one half", [](ImgParams& img) { img.contrast = -100.0f; },
       [](int) { return std::array{to_byte(0.5f), 0, 0, 0}; }, 1, nullptr},
      {"gamma 0 acts as 0.05", [](ImgParams& img) { img.gamma = 0.0f; },
       [](int v) { return std::array{to_byte(1.0f - std::pow(static_cast<float>(v) / 255.0f, 20.0f)), 0, 0, 0}; },
       1, nullptr},
      {"shadows 10 makes the darkest tenth solid", [](ImgParams& img) { img.shadows = 10.0f; },
       [](int v) {
         // Tones below 0.1 become solid and the rest is stretched over the full range. Level 17
         // (0.067) gives 255; level 34 (0.133) gives 1 - 0.033 / 0.9 = 0.963, or 246.
         return std::array{to_byte(1.0f - std::max(0.0f, static_cast<float>(v) / 255.0f - 0.1f) / 0.9f), 0, 0, 0};
       },
       1, nullptr},
      {"highlights 10 inks the whites", [](ImgParams& img) { img.highlights = 10.0f; },
       [](int v) { return std::array{to_byte(1.0f - 0.9f * static_cast<float>(v) / 255.0f), 0, 0, 0}; }, 1,
       nullptr},
      {"shadows 100 is solid everywhere", [](ImgParams& img) { img.shadows = 100.0f; },
       [](int) { return std::array{255, 0, 0, 0}; }, 0, nullptr},
      {"highlights -100 is paper but for black", [](ImgParams& img) { img.highlights = -100.0f; },
       [](int v) { return std::array{v == 0 ? 255 : 0, 0, 0, 0}; }, 0, nullptr},
      {"k through a two-level curve",
       [](ImgParams& img) { img.curve_on = true; },
       [](int v) { return std::array{v < 128 ? 255 : 0, 0, 0, 0}; }, 0, &posterise},
  };
  for (const Case& c : cases) {
    ImgParams img;
    c.setup(img);
    const Rgba got = tone(picture, w, h, img, {}, {.curve = c.curve});
    // An empty read-back must end the test here, before the loops index into it.
    ASSERT_EQ(got.size(), picture.size()) << c.name;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const auto want = c.expected(static_cast<int>(level(x, y)));
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_NEAR(got[4 * (y * w + x) + ch], want[ch], c.tolerance)
              << c.name << " level " << level(x, y) << " channel " << ch;
      }
  }
}

TEST_F(TonePass, OnePlateTargetKeepsTheBlackDensity) {
  constexpr std::uint32_t w = 5, h = 3;
  // The largest level is 30 * 4 + 40 * 2 = 200, so nothing wraps. Different steps in x and y make
  // swapped axes show.
  auto level = [](std::uint32_t x, std::uint32_t y) { return 30 * x + 40 * y; };
  const Rgba got = tone(gray_image(w, h, level), w, h, ImgParams{}, {}, {}, TextureFormat::R8Unorm);
  // A one-channel target reads back one byte per pixel, so only the first density, the black, is
  // kept.
  ASSERT_EQ(got.size(), w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(got[y * w + x], 255 - level(x, y)) << x << "," << y;
}

TEST_F(TonePass, SpotTableIsReadTrilinearlyAcrossBlueBlocks) {
  // A 4-level table whose inks are the red, green and blue of the grid point: reading it at any
  // colour must give that colour back.
  constexpr std::uint32_t n = 4;
  Rgba table(4 * n * n * n, 0);
  for (std::uint32_t g = 0; g < n; ++g)
    for (std::uint32_t b = 0; b < n; ++b)
      for (std::uint32_t r = 0; r < n; ++r) {
        // Red runs across a block, blue picks the block and green picks the row. Grid point r = 1,
        // g = 2, b = 3 is texel 1 + 12 + 32 = 45, at x = 13, y = 2, and holds (85, 170, 255).
        const std::size_t at = 4 * (r + n * b + n * n * g);
        table[at + 0] = static_cast<std::uint8_t>(85 * r);
        table[at + 1] = static_cast<std::uint8_t>(85 * g);
        table[at + 2] = static_cast<std::uint8_t>(85 * b);
      }
  const RenderTarget lut = filled(n * n, n, TextureFormat::Rgba8Unorm, table);
  // Most of these fall between grid points. Blue 220 is 220 / 85 = 2.59 steps, so the result mixes
  // blocks 2 and 3, which are not neighbouring texels for the same red.
  const std::array<std::array<std::uint8_t, 3>, 6> colours{
      {{40, 130, 220}, {255, 0, 128}, {0, 0, 0}, {255, 255, 255}, {17, 201, 99}, {128, 64, 190}}};
  Rgba picture;
  for (const auto& c : colours) picture.insert(picture.end(), {c[0], c[1], c[2], 255});
  ImgParams img;
  img.mode = "spot";
  img.sep = "color";
  img.inks = {Ink{"A", "#FF0000", 0.0f}, Ink{"B", "#00FF00", 0.0f}, Ink{"C", "#0000FF", 0.0f}};
  ToneFrame frame;
  frame.lut_n = n;
  const Rgba got = tone(picture, 6, 1, img, frame, {.lut = &lut});
  ASSERT_EQ(got.size(), picture.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[4 * i + ch], colours[i][ch], 2) << i << " channel " << ch;
    // The table's fourth channel is 0 throughout, so the slot without an ink must stay empty.
    EXPECT_EQ(got[4 * i + 3], 0) << i;
  }
}

TEST_F(TonePass, MirrorShowsTheOtherHalfTurnedOver) {
  constexpr std::uint32_t w = 8, h = 4;
  // Every pixel has its own level: y adds at most 15, less than one step of 25 in x. A sample
  // taken from the wrong place therefore shows, and the largest level, 200, fits a byte.
  auto level = [](std::uint32_t x, std::uint32_t y) { return 10 + 25 * x + 5 * y; };
  const Rgba picture = gray_image(w, h, level);
  struct Case {
    const char* name;
    float angle;
    std::uint32_t (*from_x)(std::uint32_t x);
    std::uint32_t (*from_y)(std::uint32_t y);
  };
  // The right half is kept and shown reversed on the left. Pixel x = 1 takes x = 6, so in row 0
  // its level is 160 and its ink 95. Turning the axis by 90 degrees does the same with rows: y = 0
  // takes y = 3.
  const Case cases[] = {
      {"vertical axis", 0.0f, [](std::uint32_t x) { return x < 4 ? 7 - x : x; }, [](std::uint32_t y) { return y; }},
      {"axis turned to horizontal", 90.0f, [](std::uint32_t x) { return x; },
       [](std::uint32_t y) { return y < 2 ? 3 - y : y; }},
  };
  for (const Case& c : cases) {
    ImgParams img;
    img.mirror_mode = "x";
    img.geom_angle = c.angle;
    const Rgba got = tone(picture, w, h, img);
    ASSERT_EQ(got.size(), picture.size());
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        EXPECT_NEAR(got[4 * (y * w + x)], 255 - static_cast<int>(level(c.from_x(x), c.from_y(y))), 1)
            << c.name << " at " << x << "," << y;
  }
}

TEST_F(TonePass, PointsMovedOffTheImageArePaper) {
  // Rows shifted by a whole image width: with the "paper" edge they land outside.
  constexpr std::uint32_t w = 4, h = 4;
  ImgParams img;
  img.cells = true;
  img.cell_cols = 1.0f;
  // Four rows of cells on a picture four pixels high make each cell row exactly one pixel row.
  img.cell_rows = 4.0f;
  img.cell_content = "piece";
  img.cell_shift_x = 100.0f;
  img.cell_edge = "paper";
  // An all-black picture gives full ink wherever a point still lands inside, so a 0 can only come
  // from the paper edge.
  const Rgba got = tone(gray_image(w, h, [](std::uint32_t, std::uint32_t) { return 0u; }), w, h, img);
  ASSERT_EQ(got.size(), 4u * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      // Row 0 stays put (black, full ink); every lower row is shifted off the image.
      EXPECT_EQ(got[4 * (y * w + x)], y == 0 ? 255 : 0) << x << "," << y;
}

TEST_F(TonePass, EchoPassesBlendThePreviousOutput) {
  constexpr std::uint32_t w = 4, h = 4;
  const Rgba white = gray_image(w, h, [](std::uint32_t, std::uint32_t) { return 255u; });
  Rgba earlier(4 * w * h);
  // Successive bytes run 11, 48, 85 and so on, all different over these 64 bytes, so a shifted
  // pixel or swapped channel cannot pass unnoticed.
  for (std::size_t i = 0; i < earlier.size(); ++i) earlier[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  const RenderTarget prev = filled(w, h, TextureFormat::Rgba8Unorm, earlier);

  struct Case {
    const char* name;
    bool echo_pass;
    const char* blend;
    float decay;
    int (*expected)(int pv);
  };
  // The white picture contributes density 0, so what remains is the previous output after
  // blending. At half persistence a previous byte of 200 adds 100; at zero persistence nothing is
  // left. The first pass must give 0 even though the previous output is bound.
  const Case cases[] = {
      {"first pass ignores prev", false, "max", 1.0f, [](int) { return 0; }},
      {"max", true, "max", 1.0f, [](int pv) { return pv; }},
      {"max without persistence", true, "max", 0.0f, [](int) { return 0; }},
      {"add at half persistence", true, "add", 0.5f, [](int pv) { return to_byte(pv / 255.0f * 0.5f); }},
      {"picture in picture", true, "nest", 1.0f, [](int pv) { return pv; }},
  };
  for (const Case& c : cases) {
    ImgParams img;  // white paper in ink mode "k": density 0 before the echo
    img.echo_on = true;
    // Zoom 1 and no rotation lay the previous output exactly over itself, so bytes can be compared
    // place by place.
    img.echo_zoom = 1.0f;
    img.echo_rot = 0.0f;
    img.echo_mode = c.blend;
    img.echo_decay = c.decay;
    ToneFrame frame;
    frame.echo_pass = c.echo_pass;
    const Rgba got = tone(white, w, h, img, frame, {.prev = &prev});
    ASSERT_EQ(got.size(), earlier.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected(earlier[i]), 1) << c.name << " byte " << i;
  }
}

// The tone chain from source colour to ink densities, written out on the CPU from the pass's
// rules, for colour pixels and every tone setting at once.
struct ChainModel {
  // Both members are references: the block and the curve must outlive the model.
  const ToneUniforms& u;
  const std::vector<float>& curve;  // 256 entries

  // Clamping comes before the power because a negative base would give NaN. With the levels used
  // below (0.08, 1.3, 1.4), inputs up to 0.08 become 0 and those from about 0.85 become 1.
  float levels(float x) const {
    return std::pow(std::clamp((x - u.auto_lo) * u.auto_scale, 0.0f, 1.0f), 1.0f / u.auto_gamma);
  }
  // Works on tone, where 0 is solid and 1 is paper. A positive shadow turns the darkest tones
  // solid and a negative high turns the lightest to paper; the opposite signs narrow the output
  // range instead. Shadow 0.04 with high -0.05 takes 0.5 to 0.46 / 0.96 = 0.479, then to 0.504.
  // Shadow must stay below 1 and high above -1, or a division fails.
  float dot_gain(float t) const {
    const float s = u.shadow, h = u.high;
    if (s > 0.0f) t = std::max(0.0f, t - s) / (1.0f - s);
    if (h < 0.0f) t = std::min(1.0f, t / (1.0f + h));
    const float lo = s < 0.0f ? -s : 0.0f;
    const float hi = h > 0.0f ? 1.0f - h : 1.0f;
    return lo + t * (hi - lo);
  }
  // Reads the curve as a linear sampler does, with entry centres half a texel in: x = 0.5 is
  // position 127.5, the mean of entries 127 and 128. Capping the index at 254 keeps i + 1 inside
  // the table; at x = 1 the weight is 1 and the last entry is returned.
  float curve_at(float x) const {
    const float t = std::clamp(x * 256.0f - 0.5f, 0.0f, 255.0f);
    const int i = std::min(static_cast<int>(t), 254);
    return curve[i] + (curve[i + 1] - curve[i]) * (t - static_cast<float>(i));
  }
  // The order matters, as most steps do not commute: levels, sharpening, contrast and brightness,
  // gamma, curve, inversion, then separation into inks, dot gain and last the underbase. Colour
  // steps run per channel; ink steps run per plate.
  std::array<float, 4> densities(std::array<float, 3> src, std::array<float, 3> blur) const {
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i) {
      c[i] = levels(src[i]);
      // The blurred colour goes through the same levels first, so the difference is taken between
      // values on one scale and vanishes where both agree.
      if (u.sharp > 0.0f) c[i] = c[i] + u.sharp * (c[i] - levels(blur[i]));
      // Sharpening can overshoot the range; the clamp brings the value back to 0 to 1 before the
      // power.
      c[i] = std::clamp((c[i] - 0.5f) * u.contrast + 0.5f + u.bright, 0.0f, 1.0f);
      c[i] = std::pow(c[i], 1.0f / u.gamma);
      if (u.curve_on == 1) c[i] = curve_at(c[i]);
      if (u.invert == 1) c[i] = 1.0f - c[i];
    }
    // Rec. 709 luminance weights, which add up to 1, so a gray pixel keeps its value.
    const float lum = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    std::array<float, 4> ink{};
    std::array<float, 4> r4{};
    if (u.mode == tone_mode_black) {
      // The black plate reads the first channel alone, not the luminance, so on coloured pixels
      // green and blue have no effect.
      r4 = {1.0f - dot_gain(c[0]), 0.0f, 0.0f, 0.0f};
    } else {
      if (u.mode == tone_mode_spot_bands) {
        for (int i = 0; i < 4; ++i) ink[i] = smooth(u.band_a[i], u.band_b[i], 1.0f - lum);
      } else {
        // The common part of the three inks moves to black, scaled by gcr. Colour (0.8, 0.4, 0.6)
        // at gcr 0.5 gives k = 0.1 and inks 0.111, 0.556 and 0.333. The lower limit on the divisor
        // covers solid black, where k reaches 1. The spot table is not modelled, so cases using it
        // do not belong with this model.
        const float k = std::min({1.0f - c[0], 1.0f - c[1], 1.0f - c[2]}) * u.gcr;
        for (int i = 0; i < 3; ++i) ink[i] = std::clamp((1.0f - c[i] - k) / std::max(0.0001f, 1.0f - k), 0.0f, 1.0f);
        ink[3] = k;
      }
      // Dot gain is defined on tone, so each ink is turned into tone and back around the call.
      for (int i = 0; i < 4; ++i) r4[i] = std::clamp(1.0f - dot_gain(1.0f - ink[i]), 0.0f, 1.0f);
    }
    // Written last, the underbase replaces whatever its channel held and is itself untouched by
    // dot gain.
    if (u.under_ch >= 0) r4[u.under_ch] = smooth(u.under_lo, u.under_hi, u.mode == tone_mode_black ? c[0] : lum);
    return r4;
  }
};

TEST_F(TonePass, ToneChainFollowsItsRulesOnColourPixels) {
  const std::vector<std::array<std::uint8_t, 3>> colours = {
      {0, 0, 0},     {255, 255, 255}, {200, 30, 90},  {12, 140, 230},
      {128, 128, 128}, {240, 220, 10}, {60, 90, 40},   {170, 200, 250}};
  // These are independent colours, not a true blur of the row above, so reading the wrong texture
  // changes the result clearly.
  const std::vector<std::array<std::uint8_t, 3>> blurred = {
      {20, 10, 5},   {230, 240, 200}, {150, 60, 100}, {40, 120, 200},
      {100, 140, 160}, {200, 200, 60}, {80, 80, 80},   {190, 180, 230}};
  const auto w = static_cast<std::uint32_t>(colours.size());
  Rgba picture, blur_picture;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    picture.insert(picture.end(), {colours[i][0], colours[i][1], colours[i][2], 255});
    blur_picture.insert(blur_picture.end(), {blurred[i][0], blurred[i][1], blurred[i][2], 255});
  }
  // A bowed tone curve, so that reading it per channel and between entries shows.
  Rgba bowed(256);
  std::vector<float> bowed_values(256);
  for (int i = 0; i < 256; ++i) {
    bowed[i] = static_cast<std::uint8_t>(std::lround(std::sqrt(i / 255.0) * 255.0));
    // The model takes the rounded byte, not the exact square root, so it sees the same curve the
    // texture holds. Entry 64, for example, is stored as 128.
    bowed_values[i] = bowed[i] / 255.0f;
  }
  const RenderTarget src = filled(w, 1, TextureFormat::Rgba8Unorm, picture);
  const RenderTarget blur = filled(w, 1, TextureFormat::Rgba8Unorm, blur_picture);
  const RenderTarget curve = filled(256, 1, TextureFormat::R8Unorm, bowed);

  struct Case {
    const char* name;
    void (*setup)(ImgParams&);
    bool levels;
  };
  const Case cases[] = {
      {"process inks with levels, brightness, contrast and gamma",
       [](ImgParams& img) {
         img.mode = "cmyk";
         img.gcr = 50.0f;
         img.bright = 8.0f;
         img.contrast = 30.0f;
         img.gamma = 1.6f;
       },
       true},
      {"sharpening against the blurred picture, both through the levels",
       [](ImgParams& img) {
         img.mode = "cmyk";
         img.gcr = 0.0f;
         img.sharpen = 60.0f;
       },
       true},
      {"curve per channel, inverted, with dot gain",
       [](ImgParams& img) {
         img.mode = "cmyk";
         img.gcr = 0.0f;  // black generation would magnify the sampler's rounding in the light inks
         img.curve_on = true;
         img.invert = true;
         img.shadows = -6.0f;
         img.highlights = 7.0f;
       },
       false},
      {"three spot inks by tone bands over an underbase",
       [](ImgParams& img) {
         img.mode = "spot";
         img.sep = "tone";
         // Three inks leave the fourth slot free for the underbase.
         img.inks = {Ink{"Rose", "#FF48B0", 0.0f}, Ink{"Noir", "#101010", 0.0f}, Ink{"Jaune", "#F0D000", 0.0f}};
         img.under = true;
         img.under_lo = 0.2f;
         img.under_hi = 0.8f;
         img.shadows = 4.0f;
         img.highlights = -5.0f;
       },
       false},
      {"black plate with levels and dot gain", [](ImgParams& img) {
         img.shadows = 12.0f;
         img.highlights = 9.0f;
         img.contrast = -40.0f;
       },
       true},
  };
  for (const Case& c : cases) {
    ImgParams img;
    c.setup(img);
    // The frame below carries measured levels in all cases; those without this switch also check
    // that the levels are then ignored.
    if (c.levels) img.auto_tone = true;
    ToneFrame frame;
    frame.width = w;
    frame.height = 1;
    frame.source = ToneSource{Levels{0.08f, 1.3f, 1.4f}, false};
    // Pass and model share this block, so the comparison tests the shader's arithmetic and not how
    // settings become uniforms.
    const ToneUniforms u = make_tone_uniforms(img, BatchParams{}, frame);
    auto target = create_target(gpu(), w, 1, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(target.has_value());
    // Called directly because tone() has no way to supply a separate blurred picture. The picture
    // fills the table and previous-output slots as a placeholder: no case here selects the spot
    // table or turns echo on.
    ASSERT_TRUE(run_tone_pass(gpu(), u, src, blur, src, curve, src, *target).has_value());
    const auto got = read_back_texture(gpu(), *target);
    ASSERT_TRUE(got.has_value() && got->size() == 4u * w) << c.name;
    const ChainModel model{u, bowed_values};
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto want = model.densities({colours[x][0] / 255.0f, colours[x][1] / 255.0f, colours[x][2] / 255.0f},
                                        {blurred[x][0] / 255.0f, blurred[x][1] / 255.0f, blurred[x][2] / 255.0f});
      // The model's value is not rounded to a byte, so half a step of the 1.5 is used up by
      // storage and the rest is left for sampling precision.
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR((*got)[4 * x + ch], want[ch] * 255.0f, 1.5f) << c.name << " pixel " << x << " channel " << ch;
    }
  }
}

}  // namespace
}  // namespace ondarine
