// A render keeps no memory behind: the tone pass, drawn again and again with the same kind of
// block, leaves the allocator's count of handed-out bytes where it was. A software GPU (lavapipe)
// rebuilds a shader for the block at each draw, and keeps every build, when a test of the block
// guards stores or an early return; the tone shader chooses among values instead, and its
// image-moving effects read their switches at an index known only when it runs. The count is
// exact (not the resident memory), so the test does not depend on the machine's load.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "engine/tone_pass.hpp"
#include "gpu/textures.hpp"
#include "platform/memory.hpp"

namespace ondarine {
namespace {

struct ToneCase {
  std::string name;
  std::function<void(ImgParams&)> set;
  bool echo_pass = false;
  // The value an animation moves from one frame to the next (v from 0 to 1), if any.
  std::function<void(ImgParams&, float)> animate = nullptr;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ToneMemory : public GpuTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneMemory, RepeatedDrawsKeepNoMemory) {
  if (!platform::allocated_bytes()) GTEST_SKIP() << "the allocator does not count its bytes here";
  constexpr std::uint32_t side = 16;
  auto make = [&](std::uint32_t w, std::uint32_t h, TextureFormat format) {
    auto target = create_target(gpu(), w, h, format);
    EXPECT_TRUE(target.has_value()) << target.error();
    return std::move(*target);
  };
  const RenderTarget picture = make(side, side, TextureFormat::Rgba8Unorm);
  const RenderTarget curve = make(256, 1, TextureFormat::R8Unorm);
  const RenderTarget previous = make(side, side, TextureFormat::Rgba8Unorm);
  const RenderTarget target = make(side, side, TextureFormat::Rgba8Unorm);

  ImgParams img;
  GetParam().set(img);
  ToneFrame frame;
  frame.width = side;
  frame.height = side;
  frame.lut_n = 24;
  frame.echo_pass = GetParam().echo_pass;
  auto draw = [&](int i) {
    // The animation's progress changes the block from one draw to the next, as an export does.
    frame.anim_progress = static_cast<float>(i % 24) / 24.0f;
    if (GetParam().animate) GetParam().animate(img, frame.anim_progress);
    const ToneUniforms block = make_tone_uniforms(img, BatchParams{}, frame);
    auto ran = run_tone_pass(gpu(), block, picture, picture, picture, curve, previous, target);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    gpu().wait_idle();
  };
  // The first draws build the pipeline and fill the driver's own caches.
  for (int i = 0; i < 4; ++i) draw(i);
  const std::uint64_t before = *platform::allocated_bytes();
  constexpr int draws = 12;
  for (int i = 0; i < draws; ++i) draw(i);
  const std::uint64_t after = *platform::allocated_bytes();
  // A kept shader costs from about 600 KiB up; a draw's own transient bookkeeping far less.
  const std::int64_t grown = static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
  EXPECT_LT(grown, std::int64_t{draws} * 64 * 1024) << GetParam().name << ": " << grown << " bytes kept over "
                                                     << draws << " draws";
}

INSTANTIATE_TEST_SUITE_P(
    InkModesAndSettings, ToneMemory,
    ::testing::Values(ToneCase{"k", [](ImgParams& i) { i.mode = "k"; }},
                      ToneCase{"cmyk", [](ImgParams& i) { i.mode = "cmyk"; }},
                      ToneCase{"k_underbase", [](ImgParams& i) { i.mode = "k"; i.under = true; }},
                      ToneCase{"spot_by_tone", [](ImgParams& i) { i.mode = "spot"; i.sep = "tone"; }},
                      ToneCase{"spot_by_colour_underbase",
                               [](ImgParams& i) {
                                 i.mode = "spot";
                                 i.sep = "color";
                                 i.under = true;
                               }},
                      ToneCase{"cmyk_curve_invert_gamma",
                               [](ImgParams& i) {
                                 i.mode = "cmyk";
                                 i.curve_on = true;
                                 i.invert = true;
                                 i.gamma = 1.5f;
                               }},
                      ToneCase{"cmyk_sharpen", [](ImgParams& i) { i.mode = "cmyk"; i.sharpen = 50.0f; }},
                      ToneCase{"cmyk_echo_pass", [](ImgParams& i) { i.mode = "cmyk"; i.echo_on = true; }, true}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// Each image-moving effect on, with the value its animation moves changing at every draw.
INSTANTIATE_TEST_SUITE_P(
    AnimatedEffects, ToneMemory,
    ::testing::Values(ToneCase{"mirror_rotating",
                               [](ImgParams& i) { i.mirror_mode = "xy"; }, false,
                               [](ImgParams& i, float v) { i.geom_angle = v * 360.0f; }},
                      ToneCase{"kaleidoscope_rotating",
                               [](ImgParams& i) {
                                 i.mode = "cmyk";
                                 i.mirror_mode = "kaleido";
                               },
                               false, [](ImgParams& i, float v) { i.geom_angle = v * 360.0f; }},
                      ToneCase{"polar_twisting",
                               [](ImgParams& i) { i.polar_mode = "wrap"; }, false,
                               [](ImgParams& i, float v) { i.polar_twist = v; }},
                      ToneCase{"polar_unwrap_zooming",
                               [](ImgParams& i) { i.polar_mode = "unwrap"; }, false,
                               [](ImgParams& i, float v) { i.polar_zoom = 1.0f + v; }},
                      ToneCase{"cells_growing",
                               [](ImgParams& i) {
                                 i.cells = true;
                                 i.cell_cols = 5.0f;
                                 i.cell_rows = 4.0f;
                                 i.cell_zoom = 2.0f;
                                 i.cell_jitter = 30.0f;
                               },
                               false, [](ImgParams& i, float v) { i.cell_share = v; }},
                      ToneCase{"slices_wave_moving",
                               [](ImgParams& i) {
                                 i.mode = "cmyk";
                                 i.slices = true;
                                 i.slice_zoom = 2.0f;
                               },
                               false, [](ImgParams& i, float v) { i.slice_pos = v; }},
                      ToneCase{"slices_vertical_zigzag_echo",
                               [](ImgParams& i) {
                                 i.mode = "cmyk";
                                 i.echo_on = true;
                                 i.slices = true;
                                 i.slice_dir = "v";
                                 i.slice_law = "zigzag";
                               },
                               true, [](ImgParams& i, float v) { i.slice_pos = v; }},
                      ToneCase{"cells_tiled_wrapping_sharpened",
                               [](ImgParams& i) {
                                 i.mode = "spot";
                                 i.sep = "tone";
                                 i.sharpen = 50.0f;
                                 i.cells = true;
                                 i.cell_content = "tile";
                                 i.cell_edge = "wrap";
                                 i.cell_cols = 3.0f;
                               },
                               false, [](ImgParams& i, float v) { i.cell_zoom = 1.0f + v; }},
                      ToneCase{"flow_flowing",
                               [](ImgParams& i) {
                                 i.flow_on = true;
                                 i.flow_swirl = 0.5f;
                               },
                               false, [](ImgParams& i, float v) { i.flow_phase = v; }}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ondarine
