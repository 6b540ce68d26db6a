// The view pass: its uniform block from the records and the render state, and what it draws on a
// real Vulkan device with the validation layer watching.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/plate_readback.hpp"
#include "engine/view_pass.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {

TEST(ViewUniforms, SamplesFollowTheZoom) {
  const std::pair<float, std::int32_t> cases[] = {{0.5f, 2}, {0.3f, 4}, {0.1f, 8}, {0.01f, 8},
                                                  {1.0f, 1}, {4.0f, 1}, {0.0f, 8}, {NAN, 1}};
  for (const auto& [zoom, samples] : cases) EXPECT_EQ(view_samples(zoom), samples) << zoom;
}

TEST(ViewUniforms, InksPlatesAndPress) {
  ImgParams img;
  img.under = true;  // mode "k"
  img.paper = "#808080";
  img.ink_k = "#102030";
  img.grain = 50.0f;
  img.press_seed = 7.0f;
  img.plate_view = 1;
  ViewSources sources;
  sources.rendered = true;
  // The sources hold no texture here; the block must still be filled completely.
  ViewSetup setup = view_uniforms(img, sources, 800, 600, 1.0f, 0, 0, ViewKind::Plates, true, Rgb{0.1f, 0.2f, 0.3f});
  const ViewUniforms& u = setup.uniforms;
  EXPECT_EQ(u.canvas[0], 800.0f);
  // The image size falls back to 1, so that dividing by it stays defined.
  EXPECT_EQ(u.img[0], 1.0f);  // no texture
  EXPECT_EQ(u.kind, view_shader_plates);
  EXPECT_EQ(u.plate_view, 1);
  EXPECT_EQ(u.n_inks, 1);
  // The underbase lies in the channel after the inks: one ink in channel 0 puts it in channel 1.
  EXPECT_EQ(u.under_ch, 1);
  EXPECT_EQ(u.srgb_out, 1);
  EXPECT_FLOAT_EQ(u.bg[2], 0.3f);
  EXPECT_EQ(u.bg[3], 1.0f);
  // Colours are passed as plain byte / 255, still gamma-encoded: 0x80 is 128 / 255, and the green
  // 0x20 of the ink is 32 / 255.
  EXPECT_FLOAT_EQ(u.paper[0], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(u.ink0[1], 32.0f / 255.0f);
  // Ink slots beyond the count are filled with opaque black.
  EXPECT_EQ(u.ink1[0], 0.0f);
  EXPECT_EQ(u.ink1[3], 1.0f);
  // Grain 50 becomes 0.5 and is split into two strengths: 0.175 for the paper grain and 0.3 for
  // the uneven ink.
  EXPECT_FLOAT_EQ(u.press[0], 0.5f * 0.35f);
  EXPECT_FLOAT_EQ(u.press[1], 0.5f * 0.6f);
  EXPECT_EQ(u.press[2], 7.0f);
  for (float v : u.off12) EXPECT_EQ(v, 0.0f);  // misreg 0

  // Press off: no grain and no misregistration, but the seed stays.
  img.press_on = false;
  // A non-zero amount is set so that the zero offset below can come from the switched-off press
  // alone.
  img.misreg = 3.0f;
  setup = view_uniforms(img, sources, 8, 6, 1.0f, 0, 0, ViewKind::Tone, false, Rgb{});
  EXPECT_EQ(setup.uniforms.press[0], 0.0f);
  EXPECT_EQ(setup.uniforms.press[1], 0.0f);
  EXPECT_EQ(setup.uniforms.press[2], 7.0f);
  EXPECT_EQ(setup.uniforms.off3[0], 0.0f);
  EXPECT_EQ(setup.uniforms.kind, view_shader_tone);
  // The chosen plate counts in the plates view only; in the tone view -1 stands for none, although
  // the parameter is still 1.
  EXPECT_EQ(setup.uniforms.plate_view, -1);
}

TEST(ViewUniforms, MisregistrationMovesEachPlateBetweenPointSixAndOneTimesTheAmount) {
  ImgParams img;
  img.mode = "cmyk";
  img.misreg = 2.0f;
  img.press_seed = 3.0f;
  // Three x, y pairs for plates 2 to 4; the first plate stays put as the reference.
  const std::array<float, 6> off = misregistration(img);
  for (int k = 0; k < 3; ++k) {
    const float length = std::hypot(off[2 * k], off[2 * k + 1]);
    // With an amount of 2 each shift is between 1.2 and 2 long; the 1e-5 absorbs rounding.
    EXPECT_GE(length, 0.6f * 2.0f - 1e-5f) << k;
    EXPECT_LE(length, 2.0f + 1e-5f) << k;
  }
  EXPECT_NE(off[0], off[2]);
  // The six numbers are spread over two blocks of four: pairs one and two fill off12, pair three
  // the start of off3, whose remaining places are unused by the offsets.
  const ViewUniforms u = view_uniforms(img, {}, 1, 1, 1, 0, 0, ViewKind::Plates, false, Rgb{}).uniforms;
  EXPECT_EQ(u.off12[3], off[3]);
  EXPECT_EQ(u.off3[0], off[4]);
  EXPECT_EQ(u.off3[1], off[5]);
  EXPECT_EQ(u.off3[2], 0.0f);
  // Another seed must give another shift, while the same seed has just given the same one twice.
  img.press_seed = 4.0f;
  EXPECT_NE(misregistration(img)[0], off[0]);
}

class ViewPass : public GpuTest {
 protected:
  // The view of one document drawn into an rgba8unorm canvas, read back.
  static std::vector<std::uint8_t> draw(const ImgParams& img, const ViewSources& sources, std::uint32_t w,
                                        std::uint32_t h, float zoom, float pan_x, ViewKind kind, Rgb bg = {}) {
    // Vertical pan is fixed at 0 and the sRGB-target switch is off, so the bytes read back are
    // already gamma-encoded.
    const ViewSetup setup = view_uniforms(img, sources, float(w), float(h), zoom, pan_x, 0.0f, kind, false, bg);
    EXPECT_NE(setup.texture, nullptr);
    // ASSERT cannot be used in a function that returns a value, so the missing texture is reported
    // above and the dereference below avoided by hand.
    if (setup.texture == nullptr) return {};
    auto canvas = create_target(gpu(), w, h, TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(canvas.has_value());
    auto ran = run_view_pass(gpu(), setup.uniforms, *setup.texture, *canvas);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    // A failed read-back gives an empty vector.
    return read_back_texture(gpu(), *canvas).value_or(std::vector<std::uint8_t>{});
  }
};

TEST_F(ViewPass, BlackInkOnWhitePaperIsThePlateBitmap) {
  // The larger size holds more pixels than one piece of the conversion on every core.
  for (const auto& [w, h] : {std::pair{37u, 23u}, std::pair{613u, 509u}}) {
    std::vector<std::uint8_t> ink(w * h);
    // A fixed start value gives the same pattern in each run. Bit 24 is taken because the low bits
    // of such a generator repeat after a few steps.
    std::uint32_t state = 12345;
    for (auto& b : ink) {
      state = state * 1664525u + 1013904223u;
      b = (state >> 24) & 1 ? 255 : 0;
    }
    // Widths of 37 and 613 bytes are no multiple of 4, so padding left at the row ends would shift
    // the later rows and show up in the comparison.
    const RenderTarget plates = filled(w, h, TextureFormat::R8Unorm, ink);
    ImgParams img;  // mode "k", black ink on white paper, press on without grain or misregistration
    // The values are, in order: rendered, plates, tone, source, width of the source, then width
    // and height of the output.
    ViewSources sources{true, &plates, nullptr, nullptr, 0, w, h};
    auto view = render_view_rgb(gpu(), img, sources);
    ASSERT_TRUE(view.has_value()) << view.error();
    // Two layers: the outer one reports a device error, the inner one is empty when there is
    // nothing to show.
    ASSERT_TRUE(view->has_value());
    EXPECT_EQ((*view)->width, w);
    EXPECT_EQ((*view)->height, h);
    auto bitmaps = read_back_plates(gpu(), &plates, 1);
    ASSERT_TRUE(bitmaps.has_value() && bitmaps->has_value());
    // Inked texels are 255 in the texture but 0 in the bitmap read back, the same as black ink in
    // the view, so the two can be compared byte for byte.
    const std::vector<std::uint8_t>& plate = (*bitmaps)->plates[0];
    ASSERT_EQ((*view)->rgb.size(), 3u * w * h);
    for (std::size_t i = 0; i < plate.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ((*view)->rgb[3 * i + c], plate[i]) << i;
  }
}

TEST_F(ViewPass, NothingToRenderWithoutARenderOrPlates) {
  const RenderTarget plates = filled(2, 2, TextureFormat::R8Unorm, std::vector<std::uint8_t>(4, 0));
  // Plates that exist without a finished render, and a render without plates, both count as
  // success with an empty result, not as an error.
  auto none = render_view_rgb(gpu(), ImgParams{}, ViewSources{false, &plates, nullptr, nullptr, 0, 2, 2});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto empty = render_view_rgb(gpu(), ImgParams{}, ViewSources{true, nullptr, nullptr, nullptr, 0, 2, 2});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->has_value());
}

TEST_F(ViewPass, ChoosesTheTextureByViewAndRenderState) {
  const RenderTarget plates = filled(4, 2, TextureFormat::R8Unorm, std::vector<std::uint8_t>(8, 0));
  const RenderTarget tone = filled(4, 2, TextureFormat::R8Unorm, std::vector<std::uint8_t>(8, 0));
  const RenderTarget source = filled(8, 4, TextureFormat::Rgba8Unorm, std::vector<std::uint8_t>(128, 0));
  // The widths of 2400 and 1200 differ on purpose from the 8-texel source texture: the zoom ratio
  // must come from these fields and not from the texture.
  ViewSources sources{true, &plates, &tone, &source, 2400, 1200, 600};
  const ImgParams img;
  // One row of the table: the view asked for and the render state, then the texture, shader kind
  // and zoom expected.
  struct Case {
    ViewKind view;
    bool rendered;
    const RenderTarget* texture;
    std::int32_t kind;
    float zoom;
  };
  const Case cases[] = {
      {ViewKind::Plates, true, &plates, view_shader_plates, 1.0f},
      {ViewKind::Tone, true, &tone, view_shader_tone, 1.0f},
      {ViewKind::Source, true, &source, view_shader_source, 0.5f},  // 2400-wide source, 1200-wide output
      {ViewKind::Tone, false, &source, view_shader_source, 1.0f},   // never rendered: the source
      {ViewKind::Plates, false, &source, view_shader_source, 1.0f},
  };
  for (const Case& c : cases) {
    sources.rendered = c.rendered;
    // The source view scales by output width over source width, 1200 / 2400 = 0.5, so the picture
    // covers the same area as the output. When the source merely replaces a missing render, zoom
    // stays 1.
    const ViewSetup setup = view_uniforms(img, sources, 100, 100, 1.0f, 0, 0, c.view, false, Rgb{});
    EXPECT_EQ(setup.texture, c.texture);
    EXPECT_EQ(setup.uniforms.kind, c.kind);
    EXPECT_EQ(setup.uniforms.zoom, c.zoom);
    EXPECT_EQ(setup.uniforms.img[0], float(c.texture->width()));
    EXPECT_EQ(setup.uniforms.img[1], float(c.texture->height()));
  }
  // Width 0 would otherwise be a division by zero.
  sources.source_width = 0;  // no picture: ratio 1
  sources.rendered = true;
  EXPECT_EQ(view_uniforms(img, sources, 1, 1, 1.0f, 0, 0, ViewKind::Source, false, Rgb{}).uniforms.zoom, 1.0f);
}

TEST_F(ViewPass, CompositeFiltersPaperThroughEachInk) {
  // Two spot inks over a white underbase on gray paper; pixels: nothing, ink 1, ink 2, both,
  // underbase alone, ink 1 over the underbase.
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"A", "#FF48B0", 45.0f}, {"B", "#0078BF", 75.0f}};
  img.under = true;
  img.paper = "#808080";
  // Four bytes per pixel: ink 1 in red, ink 2 in green, the underbase in blue. Alpha carries no
  // plate with two inks and an underbase.
  const std::vector<std::uint8_t> texels = {0,   0,   0, 255, 255, 0, 0, 255, 0,   255, 0,   255,
                                            255, 255, 0, 255, 0,   0, 255, 255, 255, 0,   255, 255};
  const RenderTarget plates = filled(6, 1, TextureFormat::Rgba8Unorm, texels);
  const std::vector<std::uint8_t> got = draw(img, {true, &plates, nullptr, nullptr, 0, 6, 1}, 6, 1, 1.0f, 0.0f,
                                             ViewKind::Plates);
  ASSERT_EQ(got.size(), 24u);
  // Inks multiply in linear light, reached by the power 2.2.
  const float lin_paper = std::pow(128.0f / 255.0f, 2.2f);
  const float ink_a[3] = {1.0f, 0x48 / 255.0f, 0xB0 / 255.0f};
  const float ink_b[3] = {0.0f, 0x78 / 255.0f, 0xBF / 255.0f};
  for (int c = 0; c < 3; ++c) {
    const float a = std::pow(ink_a[c], 2.2f), b = std::pow(ink_b[c], 2.2f);
    // The underbase replaces the paper by white, hence 1 alone and plain a under ink 1. Ink 1 on
    // bare paper gives a green of 128 * 72 / 255, about 36, since the powers cancel out.
    const float expected[6] = {lin_paper, lin_paper * a, lin_paper * b, lin_paper * a * b, 1.0f, a};
    for (int x = 0; x < 6; ++x)
      EXPECT_NEAR(got[4 * x + c], std::pow(expected[x], 1.0f / 2.2f) * 255.0f, 1.0f) << x << " channel " << c;
  }
  // One plate alone shows black on white, without paper or ink colours: plate 2 (green).
  img.plate_view = 1;
  const std::vector<std::uint8_t> alone = draw(img, {true, &plates, nullptr, nullptr, 0, 6, 1}, 6, 1, 1.0f, 0.0f,
                                               ViewKind::Plates);
  // Plates are counted from 0, so 1 picks the green channel, which is set in pixels 2 and 3.
  const bool green[6] = {false, false, true, true, false, false};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(alone[4 * x], green[x] ? 0 : 255) << x;
}

// The simulated print of one canvas pixel written out on the CPU from the block: misregistered
// plates 2 to 4, uneven ink, paper grain, the inks over the paper in linear light, box-averaged
// sub-samples, gamma 1 / 2.2 (no underbase, background never reached).
struct PrintModel {
  // Both members are references: the uniform block and the texels must outlive the model.
  const ViewUniforms& u;
  const std::vector<std::uint8_t>& rgba;
  // Pseudo-random value from 0 up to 1 for a grid point, the fraction of a hugely scaled sine. A
  // small change to a constant gives a wholly different value, so the numbers must stay in step
  // with the shader's.
  float hash(float x, float y) const {
    const float v = std::sin(x * 127.1f + y * 311.7f + u.press[2] * 17.0f) * 43758.5453f;
    return v - std::floor(v);
  }
  // Smooth noise from -0.5 to 0.5: the hashes of the four cell corners are blended with weights
  // that flatten out at the cell borders. With qx = 9 and cell 6, px is 1.5, the corner is 1 and
  // the weight 0.25 * 2 = 0.5.
  float grain(float qx, float qy, float cell) const {
    const float px = qx / cell, py = qy / cell, cx = std::floor(px), cy = std::floor(py);
    const float wx = (px - cx) * (px - cx) * (3 - 2 * (px - cx)), wy = (py - cy) * (py - cy) * (3 - 2 * (py - cy));
    const float top = hash(cx, cy) * (1 - wx) + hash(cx + 1, cy) * wx;
    const float bottom = hash(cx, cy + 1) * (1 - wx) + hash(cx + 1, cy + 1) * wx;
    return top * (1 - wy) + bottom * wy - 0.5f;
  }
  // Nearest texel without filtering. The clamp matters at the far edge: ux = 1 with a width of 20
  // gives 20 and is pulled back to 19.
  float channel(float ux, float uy, int c) const {
    const int w = int(u.img[0]), h = int(u.img[1]);
    const int x = std::clamp(int(std::floor(ux * w)), 0, w - 1), y = std::clamp(int(std::floor(uy * h)), 0, h - 1);
    return rgba[4 * (y * w + x) + c] / 255.0f;
  }
  // Negative input is cut to 0, as a fractional power of it would be NaN.
  static float linear(float c) { return std::pow(std::max(c, 0.0f), 2.2f); }
  std::array<float, 3> pixel(float px, float py) const {
    // The samples form an n by n grid over the area the canvas pixel covers. At zoom 0.3 that is
    // 3.33 output pixels wide, n is 4 and the step 0.833, so the first pixel samples at 0.417,
    // 1.25, 2.083 and 2.917.
    const int n = u.samples;
    const float sub = 1.0f / u.zoom / n;
    const float sx = (px - u.pan[0]) / u.zoom - 0.5f / u.zoom, sy = (py - u.pan[1]) / u.zoom - 0.5f / u.zoom;
    // Plate 1 has no shift; the others take their pairs in the order in which the block stores
    // them.
    const float shift[4][2] = {{0, 0}, {u.off12[0], u.off12[1]}, {u.off12[2], u.off12[3]}, {u.off3[0], u.off3[1]}};
    const float* inks[4] = {u.ink0, u.ink1, u.ink2, u.ink3};
    std::array<float, 3> sum{};
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const float qx = sx + (i + 0.5f) * sub, qy = sy + (j + 0.5f) * sub;
        // Staying 0.001 short of the edge keeps the sample inside the last texel.
        const float ux = std::clamp(qx, 0.0f, u.img[0] - 0.001f) / u.img[0];
        const float uy = std::clamp(qy, 0.0f, u.img[1] - 0.001f) / u.img[1];
        // Ink is thinned only where the coarse noise is above -0.2, and never strengthened. The
        // factor applies to all inks at the sample alike.
        const float uneven = 1 - u.press[1] * std::max(0.0f, grain(qx, qy, 6) + 0.2f);
        // Fine and coarse noise together brighten or darken the sheet around 1.
        const float paper_grain = 1 + u.press[0] * (grain(qx, qy, 1.5f) * 0.7f + grain(qx, qy, 12) * 0.5f);
        for (int c = 0; c < 3; ++c) {
          float col = linear(u.paper[c]);
          for (int k = 0; k < u.n_inks; ++k) {
            // Shifts are in output pixels and are divided by the image size to match the 0 to 1
            // coordinates; past the edge the border texel is repeated.
            const float v = channel(std::clamp(ux + shift[k][0] / u.img[0], 0.0f, 1.0f),
                                    std::clamp(uy + shift[k][1] / u.img[1], 0.0f, 1.0f), k);
            // No ink leaves the light as it is; full, even ink multiplies it by the linear ink
            // colour.
            col *= 1 - v * uneven * (1 - linear(inks[k][c]));
          }
          sum[c] += col * paper_grain;
        }
      }
    // The mean over all n * n samples is taken in linear light and encoded afterwards; the other
    // way round would darken mixed pixels.
    for (float& v : sum) v = std::pow(std::max(v / float(n * n), 0.0f), 1 / 2.2f);
    return sum;
  }
};

TEST_F(ViewPass, PressSimulationAtSeveralZooms) {
  const std::uint32_t w = 20, h = 14;
  std::vector<std::uint8_t> rgba(4 * w * h);
  std::uint32_t state = 99;
  for (auto& b : rgba) {
    // All four bytes are random, alpha included, because in cmyk it holds the fourth plate.
    state = state * 1664525u + 1013904223u;
    b = (state >> 24) & 1 ? 255 : 0;
  }
  const RenderTarget plates = filled(w, h, TextureFormat::Rgba8Unorm, rgba);
  ImgParams img;
  img.mode = "cmyk";
  img.grain = 60.0f;
  img.misreg = 2.5f;
  img.press_seed = 0.3f;
  img.paper = "#F0E8D0";
  // The canvas is filled by the image at every zoom, so the background never shows.
  for (const float zoom : {1.0f, 0.3f, 2.5f}) {
    // At 0.3 the image covers 6 by 4.2 canvas pixels, so 6 by 4 fits; at 2.5 a canvas of 18 by 12
    // shows 7.2 by 4.8 of the 20 by 14 image.
    const std::uint32_t cw = zoom < 1.0f ? 6 : 18, ch = zoom < 1.0f ? 4 : 12;
    const ViewSetup setup = view_uniforms(img, {true, &plates, nullptr, nullptr, 0, w, h}, float(cw), float(ch), zoom,
                                          0.0f, 0.0f, ViewKind::Plates, false, Rgb{});
    // Without a real shift the comparison would pass even if the shader ignored misregistration.
    ASSERT_NE(setup.uniforms.off12[0], 0.0f);
    auto canvas = create_target(gpu(), cw, ch, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(canvas.has_value());
    ASSERT_TRUE(run_view_pass(gpu(), setup.uniforms, plates, *canvas).has_value());
    const std::vector<std::uint8_t> got = read_back_texture(gpu(), *canvas).value_or(std::vector<std::uint8_t>{});
    ASSERT_EQ(got.size(), 4u * cw * ch);
    // The model reads the same uniform block that the shader was given, so a difference points at
    // the drawing and not at the parameters.
    const PrintModel model{setup.uniforms, rgba};
    for (std::uint32_t y = 0; y < ch; ++y)
      for (std::uint32_t x = 0; x < cw; ++x) {
        // The shader works at pixel centres, hence the half added to both coordinates.
        const std::array<float, 3> expected = model.pixel(float(x) + 0.5f, float(y) + 0.5f);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(got[4 * (y * cw + x) + c], expected[c] * 255.0f, 1.5f) << zoom << " at " << x << "," << y;
      }
  }
}

TEST_F(ViewPass, ZoomPanBackgroundAndTone) {
  // A one-pixel checkerboard zoomed out to one half: each screen pixel averages two inked and
  // two blank pixels in linear light.
  std::vector<std::uint8_t> checker(8 * 8);
  // Column plus row decides the colour, so neighbours differ in both directions and a 2 by 2 block
  // always holds two of each.
  for (std::uint32_t i = 0; i < 64; ++i) checker[i] = ((i % 8) + (i / 8)) % 2 ? 255 : 0;
  const RenderTarget plates = filled(8, 8, TextureFormat::R8Unorm, checker);
  const ImgParams img;
  const std::vector<std::uint8_t> half = draw(img, {true, &plates, nullptr, nullptr, 0, 8, 8}, 4, 4, 0.5f, 0.0f,
                                              ViewKind::Plates);
  // Half the light encodes to about 186. Averaging the encoded bytes instead would give about 128,
  // far outside the tolerance of 1.
  const long mean = std::lround(std::pow(0.5f, 1.0f / 2.2f) * 255.0f);
  for (std::size_t i = 0; i < half.size(); i += 4) EXPECT_NEAR(half[i], mean, 1) << i;

  // Panned by 2: the first two columns are background, written unchanged.
  const std::vector<std::uint8_t> tone_bytes = {0, 51, 204, 255};
  // The canvas is 6 wide and the image 4, so with a pan of 2 it fills columns 2 to 5 exactly.
  const RenderTarget tone = filled(4, 1, TextureFormat::R8Unorm, tone_bytes);
  const std::vector<std::uint8_t> got =
      draw(img, {true, &plates, &tone, nullptr, 0, 4, 1}, 6, 1, 1.0f, 2.0f, ViewKind::Tone, Rgb{0.2f, 0.4f, 0.6f});
  ASSERT_EQ(got.size(), 24u);
  for (int x = 0; x < 2; ++x) {
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153; the background must skip the linear round
    // trip in this mode.
    EXPECT_EQ(got[4 * x], 51);
    EXPECT_EQ(got[4 * x + 1], 102);
    EXPECT_EQ(got[4 * x + 2], 153);
  }
  // The tone image shows 1 - density as a gray.
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(got[4 * (x + 2)], 255 - tone_bytes[x], 1) << x;

  // For a target that encodes sRGB itself everything leaves in linear light: the background and
  // the source colours are decoded, by the power 2.2.
  const std::vector<std::uint8_t> source_bytes = {255, 128, 64, 255, 0, 200, 30, 255};
  const RenderTarget source = filled(2, 1, TextureFormat::Rgba8Unorm, source_bytes);
  // Nothing is rendered here, so asking for plates falls back to the source. A pan of 1 leaves
  // column 0 as background, followed by the two source pixels.
  const ViewSetup setup = view_uniforms(img, {false, nullptr, nullptr, &source, 2, 2, 1}, 3.0f, 1.0f, 1.0f, 1.0f,
                                        0.0f, ViewKind::Plates, true, Rgb{0.2f, 0.4f, 0.6f});
  ASSERT_EQ(setup.texture, &source);
  // The canvas is deliberately a plain format that does not encode by itself, so the linear values
  // can be read back directly.
  auto canvas = create_target(gpu(), 3, 1, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(canvas.has_value());
  ASSERT_TRUE(run_view_pass(gpu(), setup.uniforms, source, *canvas).has_value());
  const std::vector<std::uint8_t> linear = read_back_texture(gpu(), *canvas).value_or(std::vector<std::uint8_t>{});
  ASSERT_EQ(linear.size(), 12u);
  const float background[3] = {0.2f, 0.4f, 0.6f};
  for (int c = 0; c < 3; ++c) {
    // For example 0.4 to the power 2.2 is 0.133, about 34 as a byte, where the encoded value would
    // be 102.
    EXPECT_NEAR(linear[c], std::pow(background[c], 2.2f) * 255.0f, 1.0f) << c;
    for (int x = 0; x < 2; ++x)
      EXPECT_NEAR(linear[4 * (x + 1) + c], std::pow(source_bytes[4 * x + c] / 255.0f, 2.2f) * 255.0f, 1.0f) << x;
  }
}

}  // namespace
}  // namespace ondarine
