// The screening pass: its uniform block from the records, and exact screens on a real Vulkan
// device (flat densities, angle 0, even sizes, power-of-two ranked tiles) with the validation
// layer watching.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/half_pass.hpp"
#include "engine/plate_readback.hpp"
#include "gpu/textures.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

constexpr float degree = 0.017453292f;

HalfFrame frame_with_main(std::uint32_t w, std::uint32_t h, HalfTile main) {
  HalfFrame frame;
  frame.width = w;
  frame.height = h;
  frame.main_tile = main;
  return frame;
}

TEST(HalfUniforms, PlatesUseTheirOwnTileOnlyWhenItExists) {
  ImgParams img;
  img.mode = "cmyk";
  img.off_x = 3.0f;
  img.off_y = -2.0f;
  img.plate_pat[1] = PatParams{};
  img.plate_pat[1]->interp = "linear";
  PatParams pat;
  pat.interp = "nearest";
  HalfFrame frame = frame_with_main(640, 480, {64, 32, 1.25f});
  frame.plate_tiles[1] = HalfTile{16, 8, 0.5f};
  const HalfUniforms u = make_half_uniforms(img, pat, BatchParams{}, frame);

  EXPECT_EQ(u.size[0], 640.0f);
  EXPECT_EQ(u.size[1], 480.0f);
  EXPECT_EQ(u.plates, 4);
  EXPECT_EQ(u.plate_count, 4);
  EXPECT_EQ(u.sz0[0], 64.0f);
  EXPECT_EQ(u.sz0[1], 32.0f);
  EXPECT_EQ(u.sz1[0], 16.0f);
  EXPECT_EQ(u.sz1[1], 8.0f);
  EXPECT_EQ(u.sz3[0], 64.0f);
  const float expected_scale[4] = {1.25f, 0.5f, 1.25f, 1.25f};
  const std::int32_t expected_interp[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.scale[i], expected_scale[i]) << i;
    EXPECT_EQ(u.interp[i], expected_interp[i]) << i;
    EXPECT_FLOAT_EQ(u.ang[i], -img.angles[i] * degree) << i;
    EXPECT_EQ(u.offx[i], 3.0f);
    EXPECT_EQ(u.offy[i], -2.0f);
  }
  // Zones off: pattern B is the main tile at its scale, sampled nearest.
  EXPECT_EQ(u.zone_mode, 0);
  EXPECT_EQ(u.szb[0], 64.0f);
  EXPECT_EQ(u.zone2[2], 1.25f);
  EXPECT_EQ(u.zone2[3], 0.0f);
}

TEST(HalfUniforms, OnePlateDocumentAndUnderbase) {
  ImgParams img;  // mode "k"
  img.angle = 30.0f;
  HalfFrame frame = frame_with_main(10, 10, {8, 8, 1.0f});
  // A tile in slot 1 is not an ink plate's in mode "k": the underbase uses the main tile.
  frame.plate_tiles[1] = HalfTile{4, 4, 2.0f};
  HalfUniforms u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
  EXPECT_EQ(u.plates, 1);
  EXPECT_EQ(u.plate_count, 1);
  EXPECT_FLOAT_EQ(u.ang[0], -30.0f * degree);
  EXPECT_EQ(u.ang[1], 0.0f);
  EXPECT_EQ(u.sz1[0], 8.0f);

  img.under = true;
  u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
  EXPECT_EQ(u.plates, 4);
  EXPECT_EQ(u.plate_count, 2);
  EXPECT_FLOAT_EQ(u.ang[1], -img.under_angle * degree);
  EXPECT_EQ(u.scale[1], 1.0f);
}

TEST(HalfUniforms, FlowTileIsCentredUnrotatedAndTurnsZonesOff) {
  ImgParams img;
  img.mode = "cmyk";
  img.off_x = 5.0f;
  img.zone_mode = "bands";
  HalfFrame frame = frame_with_main(300, 200, {300, 200, 1.0f});
  frame.main_from_flow = true;
  frame.zone_tile = HalfTile{8, 8, 1.0f};
  const HalfUniforms u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.scale[i], 1.0f);
    EXPECT_EQ(u.ang[i], 0.0f);
    EXPECT_EQ(u.offx[i], 150.0f);
    EXPECT_EQ(u.offy[i], 100.0f);
  }
  EXPECT_FALSE(half_zones_active(img, frame));
  EXPECT_EQ(u.zone_mode, 0);
  EXPECT_EQ(u.szb[0], 300.0f);
}

TEST(HalfUniforms, ZoneValues) {
  const std::pair<const char*, std::int32_t> codes[] = {{"slices", 1}, {"bands", 2}, {"tones", 3}, {"split", 4},
                                                        {"radial", 5}, {"wave", 6},  {"off", 0},   {"Bands", 0}};
  ImgParams img;
  for (const auto& [text, code] : codes) {
    img.zone_mode = text;
    EXPECT_EQ(zone_rule_code(img), code) << text;
  }
  img.zone_mode = "radial";
  img.zone_size = 0.2f;
  img.zone_zoom = 1.005f;
  img.zone_dir = "v";
  img.zone_invert = true;
  img.zone_width = 0.25f;
  HalfFrame frame = frame_with_main(100, 100, {32, 32, 1.5f});
  EXPECT_FALSE(half_zones_active(img, frame));  // no zone tile yet
  EXPECT_EQ(make_half_uniforms(img, PatParams{}, BatchParams{}, frame).zone_mode, 0);

  frame.zone_tile = HalfTile{16, 16, 2.0f};
  HalfUniforms u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
  EXPECT_EQ(u.zone_mode, 5);
  EXPECT_EQ(u.szb[0], 16.0f);
  EXPECT_EQ(u.zone[0], img.zone_ratio);
  EXPECT_EQ(u.zone[1], img.zone_soft);
  EXPECT_EQ(u.zone[3], 1.0f);                 // size below 1 counts as 1
  EXPECT_FLOAT_EQ(u.zone2[2], 1.005f * 2.0f);  // zoom times B's stretch
  EXPECT_EQ(u.zone2[3], 0.0f);                 // 1.005 keeps nearest sampling
  EXPECT_EQ(u.zflags[0], 1);
  EXPECT_EQ(u.zflags[1], 1);
  EXPECT_EQ(u.zone3[0], 0.25f);

  img.zone_zoom = 1.02f;
  img.zone_pat = PatParams{};  // asks for "nearest"
  EXPECT_EQ(make_half_uniforms(img, PatParams{}, BatchParams{}, frame).zone2[3], 1.0f);
  img.zone_zoom = 0.5f;
  img.zone_pat->interp = "linear";
  u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
  EXPECT_EQ(u.zone2[2], 2.0f);
  EXPECT_EQ(u.zone2[3], 1.0f);
}

class HalfPass : public GpuTest {
 protected:
  static RenderTarget tile(std::uint32_t w, std::uint32_t h, const std::vector<float>& values) {
    auto t = upload_tile_texture(gpu(), w, h, values);
    EXPECT_TRUE(t.has_value()) << t.error();
    return std::move(*t);
  }
  // Screens the tone with `main` in every slot and as pattern B (or `second` when given).
  static PlateBitmaps screen(const ImgParams& img, const HalfFrame& frame, const RenderTarget& tone,
                             const RenderTarget& main, const RenderTarget* second = nullptr) {
    const HalfUniforms u = make_half_uniforms(img, PatParams{}, BatchParams{}, frame);
    auto out = create_target(gpu(), frame.width, frame.height, tone.format());
    EXPECT_TRUE(out.has_value());
    auto ran = run_half_pass(gpu(), u, tone, {&main, &main, &main, &main}, second ? *second : main, *out);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    auto plates = read_back_plates(gpu(), &*out, plate_count(img));
    EXPECT_TRUE(plates.has_value() && plates->has_value());
    return plates.value_or(std::nullopt).value_or(PlateBitmaps{});
  }
};

std::size_t ink_count(const std::vector<std::uint8_t>& plate) {
  return static_cast<std::size_t>(std::count(plate.begin(), plate.end(), std::uint8_t{0}));
}

TEST_F(HalfPass, FlatGrayInksItsShareExactly) {
  // Density of a gray byte g in mode "k" is 1 - g / 255: gray 128 inks half, gray 64 three quarters.
  const RenderTarget main = tile(4, 4, ranked_4x4());
  const ImgParams img;  // mode "k", angle 0
  struct Case {
    std::uint8_t gray;
    std::size_t ink_per_16;
  };
  for (const Case c : {Case{128, 8}, Case{64, 12}, Case{255, 0}, Case{0, 16}}) {
    const std::uint32_t w = 16, h = 8;
    const RenderTarget tone =
        filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, static_cast<std::uint8_t>(255 - c.gray)));
    const PlateBitmaps plates = screen(img, frame_with_main(w, h, {4, 4, 1.0f}), tone, main);
    ASSERT_EQ(plates.plates.size(), 1u);
    EXPECT_EQ(ink_count(plates.plates[0]), c.ink_per_16 * w * h / 16) << int(c.gray);
    // Every 4 x 4 cell of the image holds the same share.
    for (std::uint32_t y0 = 0; y0 < h; y0 += 4)
      for (std::uint32_t x0 = 0; x0 < w; x0 += 4) {
        std::size_t cell = 0;
        for (std::uint32_t y = y0; y < y0 + 4; ++y)
          for (std::uint32_t x = x0; x < x0 + 4; ++x) cell += plates.plates[0][y * w + x] == 0;
        EXPECT_EQ(cell, c.ink_per_16) << int(c.gray) << " at " << x0 << "," << y0;
      }
  }
}

TEST_F(HalfPass, FourPlatesAreScreenedInTheirOwnChannels) {
  const RenderTarget main = tile(4, 4, ranked_4x4());
  ImgParams img;
  img.mode = "cmyk";
  img.angles = {0.0f, 0.0f, 0.0f, 0.0f};
  const std::uint32_t w = 8, h = 8;
  // Densities 0.5, 0.25, 0 and 1 by byte: 128/255 > 7.5/16, 64/255 > 3.5/16.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {128, 64, 0, 255});
  const RenderTarget tone = filled(w, h, TextureFormat::Rgba8Unorm, bytes);
  const PlateBitmaps plates = screen(img, frame_with_main(w, h, {4, 4, 1.0f}), tone, main);
  ASSERT_EQ(plates.plates.size(), 4u);
  EXPECT_EQ(ink_count(plates.plates[0]), 32u);
  EXPECT_EQ(ink_count(plates.plates[1]), 16u);
  EXPECT_EQ(ink_count(plates.plates[2]), 0u);
  EXPECT_EQ(ink_count(plates.plates[3]), 64u);
}

TEST_F(HalfPass, InkOnlyWhereTheDensityIsStrictlyGreater) {
  struct Case {
    std::uint8_t density;
    float threshold;
    bool ink;
  };
  const ImgParams img;
  // 0.5, 0 and 1 are exact in half precision; 127/255 < 0.5 < 128/255.
  for (const Case c : {Case{255, 1.0f, false}, Case{0, 0.0f, false}, Case{128, 0.5f, true}, Case{127, 0.5f, false}}) {
    const RenderTarget flat = tile(2, 2, std::vector<float>(4, c.threshold));
    const RenderTarget tone = filled(4, 4, TextureFormat::R8Unorm, std::vector<std::uint8_t>(16, c.density));
    EXPECT_EQ(ink_count(screen(img, frame_with_main(4, 4, {2, 2, 1.0f}), tone, flat).plates[0]), c.ink ? 16u : 0u)
        << int(c.density) << " vs " << c.threshold;
  }
}

TEST_F(HalfPass, FlowTileIsReadBottomRowFirstWhateverTheAngle) {
  const std::uint32_t w = 6, h = 4;
  // A tile of output size: ink (threshold 0) only at column x = row index y.
  std::vector<float> values(w * h, 1.0f);
  for (std::uint32_t y = 0; y < h; ++y) values[y * w + y] = 0.0f;
  const RenderTarget flow = tile(w, h, values);
  ImgParams img;
  img.angle = 45.0f;
  img.off_x = 2.0f;
  HalfFrame frame = frame_with_main(w, h, {w, h, 1.0f});
  frame.main_from_flow = true;
  const RenderTarget tone = filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, 128));
  const PlateBitmaps plates = screen(img, frame, tone, flow);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      EXPECT_EQ(plates.plates[0][y * w + x] == 0, x == h - 1 - y) << x << "," << y;
}

TEST_F(HalfPass, ZoneRules) {
  // Pattern A never inks a density of one half, pattern B always does.
  const RenderTarget a = tile(2, 2, std::vector<float>(4, 0.99f));
  const RenderTarget b = tile(2, 2, std::vector<float>(4, 0.01f));
  const std::uint32_t w = 8, h = 8;
  const RenderTarget tone = filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, 128));
  HalfFrame frame = frame_with_main(w, h, {2, 2, 1.0f});
  frame.zone_tile = HalfTile{2, 2, 1.0f};
  ImgParams img;
  img.zone_mode = "bands";
  img.zone_ratio = 0.5f;
  img.zone_size = 2.0f;

  auto inked = [&](const ImgParams& params, std::uint32_t x, std::uint32_t y) {
    return screen(params, frame, tone, a, &b).plates[0][y * w + x] == 0;
  };
  // Bands of 2 rows, B first in each pair counted from the top.
  PlateBitmaps plates = screen(img, frame, tone, a, &b);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      EXPECT_EQ(plates.plates[0][y * w + x] == 0, (y / 2) % 2 == 0) << x << "," << y;
  // Side by side with "v", and swapped by zoneInvert.
  img.zone_dir = "v";
  img.zone_invert = true;
  plates = screen(img, frame, tone, a, &b);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      EXPECT_EQ(plates.plates[0][y * w + x] == 0, (x / 2) % 2 == 1) << x << "," << y;

  // "tones" weighs only the document's own plate: a one-channel tone reads alpha as 1, which
  // must not count as a dense plate. Density 0.5 lies below a ratio of 0.8: pattern A.
  ImgParams tones;
  tones.zone_mode = "tones";
  tones.zone_ratio = 0.8f;
  tones.zone_soft = 0.0f;
  EXPECT_FALSE(inked(tones, 3, 3));
  tones.zone_ratio = 0.2f;
  EXPECT_TRUE(inked(tones, 3, 3));

  // "split" along the height with a hard edge at one half: B below the middle.
  ImgParams split;
  split.zone_mode = "split";
  split.zone_ratio = 0.5f;
  split.zone_soft = 0.0f;
  plates = screen(split, frame, tone, a, &b);
  for (std::uint32_t y = 0; y < h; ++y) EXPECT_EQ(plates.plates[0][y * w + 1] == 0, y >= h / 2) << y;
}

// Share of pattern B by the zone rules without a random draw, written out from their geometry;
// -1 inside the soft edge, where the per-pixel draw decides.
float zone_share(const ImgParams& img, float w, float h, float x, float y) {
  const float ux = x / w, uy = y / h;
  const bool across = img.zone_dir == "v";
  const float along = across ? ux : uy;
  // Wider than the pass's own edge, so that a pixel counted here is far from it on the GPU too.
  const float soft = std::max(img.zone_soft, 0.004f);
  auto step = [&](float edge, float v) { return v <= edge - soft ? 0.0f : v >= edge + soft ? 1.0f : -1.0f; };
  float m = 0.0f;
  if (img.zone_mode == "split") {
    m = step(img.zone_ratio, along);
  } else if (img.zone_mode == "radial") {
    m = step(img.zone_ratio, std::hypot((ux - img.zone_cx) * (w / h), uy - img.zone_cy));
  } else if (img.zone_mode == "wave") {
    const float edge = step(std::max(img.zone_width, 0.01f) * 0.5f, std::fabs(along - img.zone_ratio));
    m = edge < 0.0f ? edge : 1.0f - edge;
  } else if (img.zone_mode == "slices") {
    m = img.zone_ratio >= 1.0f ? 1.0f : 0.0f;  // only the certain ratios 0 and 1
  }
  return m < 0.0f || !img.zone_invert ? m : 1.0f - m;
}

TEST_F(HalfPass, ZoneRuleGeometry) {
  const RenderTarget a = tile(2, 2, std::vector<float>(4, 0.99f));
  const RenderTarget b = tile(2, 2, std::vector<float>(4, 0.01f));
  const std::uint32_t w = 64, h = 32;  // 2:1, so that "radial" measures in image heights
  const RenderTarget tone = filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, 128));
  HalfFrame frame = frame_with_main(w, h, {2, 2, 1.0f});
  frame.zone_tile = HalfTile{2, 2, 1.0f};
  struct Case {
    const char* mode;
    float ratio;
    const char* dir;
    bool invert;
    float cx;
    float size;
  };
  const Case cases[] = {
      {"radial", 0.5f, "h", false, 0.5f, 40.0f},  // touches the top and bottom edges
      {"radial", 0.3f, "h", true, 0.25f, 40.0f},  {"wave", 0.4f, "v", false, 0.5f, 40.0f},
      {"wave", 0.7f, "h", true, 0.5f, 40.0f},     {"split", 0.25f, "v", false, 0.5f, 40.0f},
      {"slices", 1.0f, "h", false, 0.5f, 0.2f},   {"slices", 0.0f, "v", true, 0.5f, 3.0f},
  };
  for (const Case& c : cases) {
    ImgParams img;
    img.zone_mode = c.mode;
    img.zone_ratio = c.ratio;
    img.zone_soft = 0.0f;
    img.zone_dir = c.dir;
    img.zone_invert = c.invert;
    img.zone_cx = c.cx;
    img.zone_size = c.size;
    const PlateBitmaps plates = screen(img, frame, tone, a, &b);
    std::size_t checked = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float m = zone_share(img, float(w), float(h), float(x) + 0.5f, float(y) + 0.5f);
        if (m < 0.0f) continue;
        ++checked;
        EXPECT_EQ(plates.plates[0][y * w + x] == 0, m == 1.0f) << c.mode << " " << c.ratio << " at " << x << "," << y;
      }
    EXPECT_GT(checked, w * h * 9 / 10) << c.mode;
  }
}

TEST_F(HalfPass, AngleAndBilinearSamplingReachTheTile) {
  // A 2 x 1 tile of thresholds 0 and 1 against a density of one half.
  const RenderTarget stripes = tile(2, 1, {0.0f, 1.0f});
  const std::uint32_t w = 8, h = 8;
  const RenderTarget tone = filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, 128));
  const HalfFrame frame = frame_with_main(w, h, {2, 1, 1.0f});
  ImgParams img;
  // Angle 0: columns alternate; angle 90: rows alternate.
  PlateBitmaps plates = screen(img, frame, tone, stripes);
  for (std::uint32_t x = 0; x < w; ++x) EXPECT_NE(plates.plates[0][x] == 0, plates.plates[0][x + 1 - 2 * (x % 2)] == 0);
  for (std::uint32_t y = 1; y < h; ++y) EXPECT_EQ(plates.plates[0][y * w + 3], plates.plates[0][3]) << y;
  img.angle = 90.0f;
  plates = screen(img, frame, tone, stripes);
  for (std::uint32_t y = 0; y + 1 < h; ++y) EXPECT_NE(plates.plates[0][y * w] == 0, plates.plates[0][(y + 1) * w] == 0);
  for (std::uint32_t x = 1; x < w; ++x) EXPECT_EQ(plates.plates[0][3 * w + x], plates.plates[0][3 * w]) << x;
  // Shifted by half a texel and sampled bilinearly, every threshold is one half: no ink at
  // 127/255, ink everywhere at 128/255.
  img.angle = 0.0f;
  img.off_x = 0.5f;
  PatParams linear;
  linear.interp = "linear";
  const HalfUniforms u = make_half_uniforms(img, linear, BatchParams{}, frame);
  for (std::uint8_t density : {std::uint8_t{127}, std::uint8_t{128}}) {
    const RenderTarget flat = filled(w, h, TextureFormat::R8Unorm, std::vector<std::uint8_t>(w * h, density));
    auto out = create_target(gpu(), w, h, TextureFormat::R8Unorm);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(run_half_pass(gpu(), u, flat, {&stripes, &stripes, &stripes, &stripes}, stripes, *out).has_value());
    auto bitmaps = read_back_plates(gpu(), &*out, 1);
    ASSERT_TRUE(bitmaps.has_value() && bitmaps->has_value());
    EXPECT_EQ(ink_count((*bitmaps)->plates[0]), density == 128 ? w * h : 0u) << int(density);
  }
}

TEST_F(HalfPass, MissingPlateTileIsAnError) {
  const RenderTarget main = tile(2, 2, std::vector<float>(4, 0.5f));
  const RenderTarget tone = filled(2, 2, TextureFormat::R8Unorm, std::vector<std::uint8_t>(4, 0));
  auto out = create_target(gpu(), 2, 2, TextureFormat::R8Unorm);
  ASSERT_TRUE(out.has_value());
  const HalfUniforms u =
      make_half_uniforms(ImgParams{}, PatParams{}, BatchParams{}, frame_with_main(2, 2, {2, 2, 1.0f}));
  EXPECT_FALSE(run_half_pass(gpu(), u, tone, {&main, nullptr, &main, &main}, main, *out).has_value());
}

}  // namespace
}  // namespace ondarine
