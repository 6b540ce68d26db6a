// The pass runner and the Resample, Blur, Clean and Morph passes on a real Vulkan device, with
// the validation layer watching every call.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <cstring>
#include <optional>
#include <thread>

#include "gpu/gpu_context.hpp"
#include "gpu/pass_timer.hpp"
#include "gpu/simple_passes.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {


// Fixture for the pass tests. Its static helpers all work on the one context that gpu() returns
// and turn failed results into test failures, so a test body reads as plain steps: make textures,
// run a pass, read bytes back.
class GpuPasses : public GpuTest {
 protected:

  // Hands the texture over by move, so the caller owns it. The error() operand is evaluated only
  // when the expectation fails, so a good result is never asked for its error.
  static RenderTarget target(std::uint32_t w, std::uint32_t h, TextureFormat format) {
    auto t = create_target(gpu(), w, h, format);
    EXPECT_TRUE(t.has_value()) << t.error();
    return std::move(*t);
  }
  // `rgba` is row by row with four bytes a pixel, so it must hold exactly 4 * w * h bytes; a short
  // vector is refused by write_texture and shows up here as a failure.
  static RenderTarget filled(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    RenderTarget t = target(w, h, TextureFormat::Rgba8Unorm);
    auto written = write_texture(gpu(), t, rgba);
    EXPECT_TRUE(written.has_value()) << written.error();
    return t;
  }
  // A failed read-back is recorded and gives an empty vector. Tests that index the result can
  // assert its size first to stop before reading past the end.
  static std::vector<std::uint8_t> read(const RenderTarget& t) {
    auto bytes = read_back_texture(gpu(), t);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes.value_or(std::vector<std::uint8_t>{});
  }
  // Covers the common case of one source and one sampler. ASSERT needs a void function and leaves
  // only this helper, so after a failed pass the calling test still goes on to its own checks.
  template <typename Block>
  static void run(PassId pass, const Block& block, const RenderTarget& source, const RenderTarget& out,
                  SamplerKind sampler = SamplerKind::NearestClamp) {
    auto ran = run_pass(gpu(), pass, uniform_bytes(block), {&source}, {sampler}, out);
    ASSERT_TRUE(ran.has_value()) << ran.error();
  }
};

// Plates in RGBA bytes: 255 ink, 0 paper; `ink` lists the (x, y, channel) carrying ink.
std::vector<std::uint8_t> plates(std::uint32_t w, std::uint32_t h, std::initializer_list<std::array<int, 3>> ink,
                                 std::uint8_t fill_alpha = 0) {
  std::vector<std::uint8_t> bytes(4 * w * h, 0);
  // Alpha is filled before the ink is placed, so an entry naming channel 3 wins over `fill_alpha`.
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = fill_alpha;
  // Byte offset of a channel: in a plate 5 wide, {2, 2, 0} lands at 4 * (2 * 5 + 2) + 0 = 48.
  for (const auto& [x, y, c] : ink) bytes[4 * (y * w + x) + c] = 255;
  return bytes;
}

TEST_F(GpuPasses, ValidationLayerReportsMisuse) {
  // A zero-sized buffer is invalid usage: proves the layer is loaded and its messages arrive.
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  // The return code is ignored on purpose: a driver may accept or refuse the size, and only the
  // layer's message matters here. The handle starts as null, so it tells whether there is a buffer
  // to destroy.
  vkCreateBuffer(gpu().vulkan().device, &info, nullptr, &buffer);
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(gpu().vulkan().device, buffer, nullptr);
  EXPECT_FALSE(gpu().take_validation_messages().empty());
}

TEST_F(GpuPasses, MaxTextureSideIsTheDeviceLimit) {
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(gpu().vulkan().physical_device, &properties);
  const auto& limits = properties.limits;
  // A target is both an image and a framebuffer attachment, so the smallest of the three limits is
  // the one that holds.
  EXPECT_EQ(gpu().max_texture_side(),
            std::min({limits.maxImageDimension2D, limits.maxFramebufferWidth, limits.maxFramebufferHeight}));
  // 4096 is the least that Vulkan allows a device to report for each of these limits, so the check
  // holds on any conforming device.
  EXPECT_GE(gpu().max_texture_side(), 4096u);
}

TEST_F(GpuPasses, OnePassIntoTwoFormatsCachesTwoPipelines) {
  // A second context on the same device starts with an empty cache, whatever ran before.
  auto fresh = GpuContext::create(gpu().vulkan());
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  GpuContext& context = **fresh;
  // Textures are made from the fresh context, not gpu(), so all the work goes through the context
  // whose pipelines are counted.
  auto make = [&](TextureFormat format) { return std::move(create_target(context, 4, 4, format).value()); };
  const RenderTarget source = make(TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(write_texture(context, source, plates(4, 4, {{1, 1, 0}}, 255)).has_value());
  const RenderTarget wide = make(TextureFormat::Rgba8Unorm);
  const RenderTarget narrow = make(TextureFormat::R8Unorm);
  const CleanUniforms block = clean_uniforms(4, 4, 0.0f);
  // Only the target differs between calls; pass, block, source and sampler stay the same, so any
  // new pipeline must come from the target's format.
  auto run_into = [&](const RenderTarget& out) {
    ASSERT_TRUE(run_pass(context, PassId::Clean, uniform_bytes(block), {&source}, {SamplerKind::NearestClamp}, out));
  };
  // Creating and filling textures above has not built a pipeline; only running a pass does.
  EXPECT_EQ(context.pipeline_count(), 0u);
  run_into(wide);
  run_into(narrow);
  EXPECT_EQ(context.pipeline_count(), 2u);
  // The second round meets the same two pass and format pairs and must find both in the cache.
  run_into(wide);
  run_into(narrow);
  EXPECT_EQ(context.pipeline_count(), 2u);
  // n 0 changes nothing: a square of one pixel always matches itself.
  EXPECT_EQ(read_back_texture(context, wide).value(), read_back_texture(context, source).value());
  // An R8 target keeps just the red channel and reads back tightly packed, one byte a pixel: 4 * 4
  // = 16.
  const std::vector<std::uint8_t> red = read_back_texture(context, narrow).value();
  ASSERT_EQ(red.size(), 16u);
  // Pixel 5 is (1, 1), the ink placed in the source: 1 * 4 + 1.
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(red[i], i == 5 ? 255 : 0) << i;
}

TEST_F(GpuPasses, EveryPassHasAPipelineForItsLayout) {
  for (std::size_t p = 0; p < pass_count; ++p) {
    const PassId pass = static_cast<PassId>(p);
    // Sim is paired with a two-channel float target here; the other passes are asked for with an
    // 8-bit colour target.
    const TextureFormat format = pass == PassId::Sim ? TextureFormat::Rg32Float : TextureFormat::Rgba8Unorm;
    auto pipeline = gpu().pipeline_for(pass, format);
    ASSERT_TRUE(pipeline.has_value()) << pass_layout(pass).name << ": " << pipeline.error();
    // Asking again must return the same handle, not a second pipeline for the same pair.
    EXPECT_EQ(gpu().pipeline_for(pass, format).value(), *pipeline);
  }
}

TEST_F(GpuPasses, SrgbEncodingWritesEncodedBytes) {
  const RenderTarget source = filled(3, 1, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255});
  const RenderTarget out = target(3, 1, TextureFormat::Rgba8Unorm);
  // With n 0 Clean is a plain copy, so any change in the bytes comes from the target encoding
  // alone.
  const CleanUniforms copy = clean_uniforms(3, 1, 0.0f);
  auto ran = run_pass(gpu(), PassId::Clean, uniform_bytes(copy), {&source}, {SamplerKind::NearestClamp}, out,
                      TargetEncoding::Srgb);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  const std::vector<std::uint8_t> got = read(out);
  // 128/255 encodes to 1.055 x 0.50196^(1/2.4) - 0.055 = 0.7354, byte 188.
  EXPECT_EQ(got[0], 0);
  // One step of slack for rounding in the conversion; black and white are the fixed ends of the
  // curve and must be exact.
  EXPECT_NEAR(got[4], 188, 1);
  EXPECT_EQ(got[8], 255);
  EXPECT_EQ(got[7], 255);
  const RenderTarget narrow = target(3, 1, TextureFormat::R8Unorm);
  // The sRGB encoding is refused for a single-channel target: run_pass returns an error instead of
  // writing unencoded bytes.
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, uniform_bytes(copy), {&source}, {SamplerKind::NearestClamp}, narrow,
                        TargetEncoding::Srgb));
}

TEST_F(GpuPasses, AContextOnAnOutsideDeviceLeavesTheDeviceAlone) {
  {
    // The inner scope ends this context's life before the check below. `t` is declared later than
    // `borrowed`, so it is destroyed first, while its context still exists.
    auto borrowed = GpuContext::create(gpu().vulkan());
    ASSERT_TRUE(borrowed.has_value()) << borrowed.error();
    EXPECT_EQ((*borrowed)->max_texture_side(), gpu().max_texture_side());
    auto t = create_target(**borrowed, 2, 2, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(t.has_value());
    // A new target reads as transparent black before anything is drawn into it: 2 * 2 pixels of 4
    // zero bytes. Other tests can count on starting from no ink.
    EXPECT_EQ(read_back_texture(**borrowed, *t).value(), std::vector<std::uint8_t>(16, 0));
  }
  // The shared context still works on the same device.
  const RenderTarget after = target(2, 2, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(read(after), std::vector<std::uint8_t>(16, 0));
}

TEST_F(GpuPasses, APassTimerCountsThePassesItsThreadRunsAndWaitsForThem) {
  const RenderTarget source = filled(4, 4, std::vector<std::uint8_t>(64, 200));
  const RenderTarget out = target(4, 4, TextureFormat::Rgba8Unorm);
  const CleanUniforms copy = clean_uniforms(4, 4, 0.0f);
  // Returns the result instead of asserting, so each caller can check it in its own thread and
  // scope.
  auto run = [&] {
    return run_pass(gpu(), PassId::Clean, uniform_bytes(copy), {&source}, {SamplerKind::NearestClamp}, out);
  };
  {
    // The timer counts while it is alive, and the inner scope ends it before the last run of the
    // test.
    PassTimer timer(gpu());
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    EXPECT_EQ(timer.runs(PassId::Clean), 2);
    EXPECT_EQ(timer.runs(PassId::Blur), 0);
    // GPU time must be above zero once a pass has run. CPU time need only be non-negative, as a
    // short call may not register on the clock, while a pass that never ran must read exactly
    // zero.
    EXPECT_GT(timer.pass_ms(PassId::Clean), 0.0);
    EXPECT_GE(timer.pass_cpu_ms(PassId::Clean), 0.0);
    EXPECT_EQ(timer.pass_cpu_ms(PassId::Blur), 0.0);
    // A pass run on another thread is not this timer's.
    std::thread([&] { ASSERT_TRUE(run()); }).join();
    EXPECT_EQ(timer.runs(PassId::Clean), 2);
  }
  // Without a timer nothing is counted and nothing waits; the pass still runs.
  ASSERT_TRUE(run());
  EXPECT_EQ(read(out)[0], 200);
}

TEST_F(GpuPasses, CleanFlipsLonePixelsAndKeepsPairs) {
  // Red: a lone ink pixel. Green: ink everywhere but one lone hole. Blue: two ink neighbours.
  std::vector<std::uint8_t> in = plates(5, 5, {{2, 2, 0}, {2, 2, 2}, {3, 2, 2}}, 255);
  // Pixel 12 is the centre, 2 * 5 + 2, the same place as the lone red pixel. Each channel thus
  // tests its own case in a single pass and shows that channels do not affect each other.
  for (std::uint32_t i = 0; i < 25; ++i) in[4 * i + 1] = i == 12 ? 0 : 255;
  const RenderTarget source = filled(5, 5, in);
  const RenderTarget out = target(5, 5, TextureFormat::Rgba8Unorm);
  run(PassId::Clean, clean_uniforms(5, 5, 1.0f), source, out);
  const std::vector<std::uint8_t> got = read(out);
  ASSERT_EQ(got.size(), in.size());
  // All 25 pixels are checked, borders included: green must stay 255 at the corners, so what lies
  // past the edge must not count as a differing neighbour.
  for (std::uint32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(got[4 * i + 0], 0) << "red " << i;
    EXPECT_EQ(got[4 * i + 1], 255) << "green " << i;
    EXPECT_EQ(got[4 * i + 2], in[4 * i + 2]) << "blue " << i;
    EXPECT_EQ(got[4 * i + 3], 255) << "alpha " << i;
  }
}

TEST_F(GpuPasses, MorphChokeOneMakesAPlusAndErodesABlockToItsCentre) {
  const RenderTarget dot = filled(7, 7, plates(7, 7, {{3, 3, 0}}));
  const RenderTarget grown = target(7, 7, TextureFormat::Rgba8Unorm);
  // A positive choke grows ink and a negative one erodes it. With no underbase channel given, the
  // last argument has nothing to act on.
  run(PassId::Morph, morph_uniforms(7, 7, 1.0f, std::nullopt, 0.0f), dot, grown);
  const std::vector<std::uint8_t> plus = read(grown);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      // The radius-1 disc holds a pixel and its four direct neighbours; the diagonals lie at
      // distance 1.41 and stay paper.
      const bool in_plus = std::abs(x - 3) + std::abs(y - 3) <= 1;
      EXPECT_EQ(plus[4 * (y * 7 + x)], in_plus ? 255 : 0) << x << "," << y;
    }

  const RenderTarget square = filled(7, 7, [] {
    std::vector<std::uint8_t> b = plates(7, 7, {});
    // A 3 x 3 block from (2, 2) to (4, 4). Only (3, 3) has ink on all four sides, so erosion by
    // one leaves just pixel 3 * 7 + 3 = 24. An edge pixel such as (2, 3) goes because (1, 3) is
    // paper.
    for (int y = 2; y <= 4; ++y)
      for (int x = 2; x <= 4; ++x) b[4 * (y * 7 + x)] = 255;
    return b;
  }());
  const RenderTarget eroded = target(7, 7, TextureFormat::Rgba8Unorm);
  run(PassId::Morph, morph_uniforms(7, 7, -1.0f, std::nullopt, 0.0f), square, eroded);
  const std::vector<std::uint8_t> centre = read(eroded);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(centre[4 * i], i == 24 ? 255 : 0) << i;
}

TEST_F(GpuPasses, MorphErodesOnlyTheUnderbaseChannel) {
  // Mode "k" with an underbase in green: choke 0, underChoke 2 gives radii (0, -2, 0, 0).
  const MorphUniforms block = morph_uniforms(9, 9, 0.0f, 1, 2.0f);
  EXPECT_EQ((std::array{block.r[0], block.r[1], block.r[2], block.r[3]}), (std::array{0, -2, 0, 0}));
  // Solid ink everywhere, so the only paper is the centre pixel set below: index 40 = 4 * 9 + 4.
  std::vector<std::uint8_t> in(4 * 81, 255);
  in[4 * 40 + 1] = 0;  // one paper pixel in the middle of the underbase
  in[4 * 40 + 0] = 0;  // and in the ink plate
  const RenderTarget source = filled(9, 9, in);
  const RenderTarget out = target(9, 9, TextureFormat::Rgba8Unorm);
  run(PassId::Morph, block, source, out);
  const std::vector<std::uint8_t> got = read(out);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const int i = y * 9 + x;
      // Eroding ink by 2 grows the paper hole into a disc of radius 2, 13 pixels in all: offset
      // (1, 1) gives 2 and (2, 0) gives 4, both inside, while (2, 1) gives 5 and stays ink. Border
      // pixels stay ink too, though their disc reaches past the texture.
      const bool in_disc = (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 4;
      EXPECT_EQ(got[4 * i + 1], in_disc ? 0 : 255) << x << "," << y;
      // Red has radius 0, so its hole must stay one pixel wide although it sits in the same place
      // as the green one.
      EXPECT_EQ(got[4 * i + 0], in[4 * i + 0]) << x << "," << y;
    }
}

TEST_F(GpuPasses, BlurThresholdTakesExactlyOneHalfAsInk) {
  // A float tile is needed because no 8-bit value is exactly one half: 127/255 falls below and
  // 128/255 above.
  auto tile = upload_tile_texture(gpu(), 4, 1, std::vector<float>{0.5f, 0.49f, 0.51f, 0.0f});
  ASSERT_TRUE(tile.has_value()) << tile.error();
  const RenderTarget out = target(4, 1, TextureFormat::R8Unorm);
  // The second of the two runs is the one that carries the threshold, as the next check confirms.
  BlurUniforms block = round_blur_runs(4, 1, 1.0f, 1.0f)[1];
  EXPECT_EQ(block.thresh, 1);
  block.r = 0;  // one tap: the texel itself
  run(PassId::Blur, block, *tile, out);
  EXPECT_EQ(read(out), (std::vector<std::uint8_t>{255, 0, 255, 0}));
}

TEST_F(GpuPasses, BlurSpreadsSymmetricallyAndKeepsTheTotal) {
  const RenderTarget dot = filled(9, 1, plates(9, 1, {{4, 0, 0}}, 255));
  const RenderTarget out = target(9, 1, TextureFormat::Rgba8Unorm);
  // The first run spreads along x, the only direction with room in a 9 x 1 strip.
  run(PassId::Blur, sharpen_blur_runs(9, 1, 1.0f)[0], dot, out);
  const std::vector<std::uint8_t> got = read(out);
  int total = 0;
  for (int x = 0; x < 9; ++x) total += got[4 * x];
  // Each of the nine texels is rounded to a byte by itself, so their sum can miss 255 by a few
  // units.
  EXPECT_NEAR(total, 255, 4);
  EXPECT_GT(got[4 * 4], got[4 * 3]);
  // Mirror pixels must match exactly, out to both ends of the strip: d = 4 compares x = 0 with x =
  // 8. A shift of the taps by part of a texel would show up here.
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(got[4 * (4 - d)], got[4 * (4 + d)]) << d;
  // Alpha is 255 all over, so it only stays 255 if the weights add up to one.
  EXPECT_EQ(got[4 * 4 + 3], 255);
}

TEST_F(GpuPasses, ResampleAveragesTheFootprintAndTurnsGrayInModeK) {
  // 4 x 4 source of four 2 x 2 colour blocks, halved: each output pixel is one block's colour.
  const std::array<std::array<std::uint8_t, 3>, 4> colours{{{200, 40, 10}, {0, 128, 255}, {30, 60, 90}, {255, 255, 0}}};
  std::vector<std::uint8_t> in(4 * 16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Maps a pixel to its block, numbered row by row: (3, 1) gives (1 / 2) * 2 + 3 / 2 = 1, the
      // top right colour.
      const auto& c = colours[(y / 2) * 2 + x / 2];
      std::memcpy(&in[4 * (y * 4 + x)], c.data(), 3);
      in[4 * (y * 4 + x) + 3] = 255;
    }
  auto source = upload_rgba_texture(gpu(), 4, 4, in);
  ASSERT_TRUE(source.has_value()) << source.error();
  const RenderTarget colour = target(2, 2, TextureFormat::Rgba8Unorm);
  const RenderTarget gray = target(2, 2, TextureFormat::Rgba8Unorm);
  const ResampleUniforms spot = resample_uniforms(2, 2, 4, 4, "spot");
  // Halving 4 texels to 2 pixels takes two samples a side, enough to cover a whole 2 x 2 block.
  EXPECT_EQ(spot.samples, 2);
  run(PassId::Resample, spot, *source, colour, SamplerKind::LinearClamp);
  run(PassId::Resample, resample_uniforms(2, 2, 4, 4, "k"), *source, gray, SamplerKind::LinearClamp);
  const std::vector<std::uint8_t> c = read(colour);
  const std::vector<std::uint8_t> g = read(gray);
  for (int i = 0; i < 4; ++i) {
    // Luminance is weighted straight from the stored bytes, with no gamma decoding first. The
    // first block gives 0.2126 * 200 + 0.7152 * 40 + 0.0722 * 10 = 71.85, and all three channels
    // of the gray output must carry it.
    const float y = 0.2126f * colours[i][0] + 0.7152f * colours[i][1] + 0.0722f * colours[i][2];
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(c[4 * i + ch], colours[i][ch], 1) << i;
      EXPECT_NEAR(g[4 * i + ch], y, 1.0f) << i;
    }
    EXPECT_EQ(c[4 * i + 3], 255);
  }
}

TEST_F(GpuPasses, ConcurrentRunsOfOnePassKeepTheirOwnUniforms) {
  std::vector<std::uint8_t> in(4 * 8 * 8);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    in[i] = 220;
    in[i + 1] = 20;
    in[i + 2] = 120;
    in[i + 3] = 255;
  }
  auto source = upload_rgba_texture(gpu(), 8, 8, in);
  ASSERT_TRUE(source.has_value()) << source.error();
  // 46.77 + 14.30 + 8.66 = 69.74, far from both 220 and 20, so a pass that picked up the other
  // thread's mode cannot land within the tolerance.
  const float luminance = 0.2126f * 220 + 0.7152f * 20 + 0.0722f * 120;
  constexpr int rounds = 40;
  // Rounds with correct output, one slot per thread. Each worker writes only its own slot and the
  // main thread reads them after both joins, so no lock is needed.
  std::array<int, 2> right{0, 0};
  auto worker = [&](int index) {
    const bool gray = index == 1;
    const ResampleUniforms block = resample_uniforms(8, 8, 8, 8, gray ? "k" : "cmyk");
    const float expect_red = gray ? luminance : 220.0f;
    const float expect_green = gray ? luminance : 20.0f;
    for (int round = 0; round < rounds; ++round) {
      auto out = create_target(gpu(), 8, 8, TextureFormat::Rgba8Unorm);
      // A failure just ends the worker. Its count then stays below `rounds`, and the checks after
      // the joins report it on the main thread.
      if (!out) return;
      if (!run_pass(gpu(), PassId::Resample, uniform_bytes(block), {&*source}, {SamplerKind::LinearClamp}, *out))
        return;
      auto bytes = read_back_texture(gpu(), *out);
      if (!bytes) return;
      if (std::abs((*bytes)[0] - expect_red) <= 1.0f && std::abs((*bytes)[1] - expect_green) <= 1.0f) ++right[index];
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(right[0], rounds);
  EXPECT_EQ(right[1], rounds);
}

TEST_F(GpuPasses, ATextureDroppedRightAfterItsPassStillFeedsIt) {
  const RenderTarget out = target(7, 7, TextureFormat::Rgba8Unorm);
  {
    // `dot` lives only in this scope, and run() does not wait for the GPU, so the texture's
    // release must be put off until the pass has read it.
    const RenderTarget dot = filled(7, 7, plates(7, 7, {{3, 3, 0}}));
    run(PassId::Morph, morph_uniforms(7, 7, 1.0f, std::nullopt, 0.0f), dot, out);
  }  // released while the pass may still be queued
  const std::vector<std::uint8_t> plus = read(out);
  // Left of and above the centre are ink and the diagonal is paper: the same plus as when the
  // source outlives its pass.
  EXPECT_EQ(plus[4 * (3 * 7 + 2)], 255);
  EXPECT_EQ(plus[4 * (2 * 7 + 3)], 255);
  EXPECT_EQ(plus[4 * (2 * 7 + 2)], 0);
}

TEST_F(GpuPasses, BatchRunsPassesInOrderInOneSubmission) {
  const RenderTarget dot = filled(9, 9, plates(9, 9, {{4, 4, 0}}));
  const RenderTarget first = target(9, 9, TextureFormat::Rgba8Unorm);
  const RenderTarget second = target(9, 9, TextureFormat::Rgba8Unorm);
  const MorphUniforms grow = morph_uniforms(9, 9, 1.0f, std::nullopt, 0.0f);
  PassBatch batch(gpu());
  ASSERT_TRUE(batch.add(PassId::Morph, uniform_bytes(grow), {&dot}, {SamplerKind::NearestClamp}, first));
  // Reads `first` before anything has been drawn into it on the GPU. If the passes ran out of
  // order or without a barrier between them, this one could see the target still empty and leave
  // no ink.
  ASSERT_TRUE(batch.add(PassId::Morph, uniform_bytes(grow), {&first}, {SamplerKind::NearestClamp}, second));
  auto submitted = batch.submit();
  ASSERT_TRUE(submitted.has_value()) << submitted.error();
  ASSERT_TRUE(gpu().wait(*submitted).has_value());
  // Waiting does not use the submission up: it can still be asked about and reports itself
  // finished.
  EXPECT_TRUE(gpu().finished(*submitted));
  // Two dilations by the radius-1 disc give the diamond of radius 2.
  const std::vector<std::uint8_t> got = read(second);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(got[4 * (y * 9 + x)], std::abs(x - 4) + std::abs(y - 4) <= 2 ? 255 : 0) << x << "," << y;
}

TEST_F(GpuPasses, TexturesDroppedBetweenAddAndSubmitLastUntilTheBatchHasRun) {
  // While the gate is closed, work submitted to the queue cannot complete. That makes the checks
  // before open() certain instead of a race with the GPU.
  QueueGate gate(gpu());
  ASSERT_TRUE(gate.close().has_value());
  // Held in optionals so that each can be destroyed at a chosen point, between add() and submit().
  std::optional<RenderTarget> dot = filled(9, 9, plates(9, 9, {{4, 4, 0}}));
  std::optional<RenderTarget> middle = target(9, 9, TextureFormat::Rgba8Unorm);
  const RenderTarget last = target(9, 9, TextureFormat::Rgba8Unorm);
  // The baseline, since releases from earlier work may still be waiting; the checks below compare
  // against it.
  const std::size_t waiting = gpu().waiting_releases();
  const MorphUniforms grow = morph_uniforms(9, 9, 1.0f, std::nullopt, 0.0f);
  PassBatch batch(gpu());
  ASSERT_TRUE(batch.add(PassId::Morph, uniform_bytes(grow), {&*dot}, {SamplerKind::NearestClamp}, *middle));
  ASSERT_TRUE(batch.add(PassId::Morph, uniform_bytes(grow), {&*middle}, {SamplerKind::NearestClamp}, last));
  // Dropped while the batch is still being recorded: the batch's own submission must count.
  dot.reset();
  middle.reset();
  EXPECT_EQ(gpu().waiting_releases(), waiting) << "textures were handed over before their batch was submitted";
  auto submitted = batch.submit();
  ASSERT_TRUE(submitted.has_value()) << submitted.error();
  // Bound to be unfinished because the gate is still closed, so the two textures must be waiting
  // on a submission that has not run.
  EXPECT_FALSE(gpu().finished(*submitted));
  // Two more than before: `dot` and `middle`. `last` is still alive and is not counted.
  EXPECT_EQ(gpu().waiting_releases(), waiting + 2) << "the batch's textures were not handed over after it";

  // Must come before wait(): the batch cannot finish while the gate is closed.
  gate.open();
  ASSERT_TRUE(gpu().wait(*submitted).has_value());
  // Waiting for the batch clears the whole list, the baseline entries included, not just the two
  // textures dropped here.
  EXPECT_EQ(gpu().waiting_releases(), 0u);
  const std::vector<std::uint8_t> got = read(last);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(got[4 * (y * 9 + x)], std::abs(x - 4) + std::abs(y - 4) <= 2 ? 255 : 0) << x << "," << y;
}

TEST_F(GpuPasses, ALongBatchKeepsEveryPassesOwnBlock) {
  // 130 ping-pong passes (more than one uniform chunk and many descriptor pools); only the first
  // three dilate, so the result is the diamond of radius 3 only if no block overwrote another.
  RenderTarget a = filled(11, 11, plates(11, 11, {{5, 5, 0}}));
  RenderTarget b = target(11, 11, TextureFormat::Rgba8Unorm);
  PassBatch batch(gpu());
  for (int i = 0; i < 130; ++i) {
    // Radius 0 copies its source unchanged. An early block overwritten by a later one would give
    // too small a diamond; a late pass reading an early block would give too large a one.
    const MorphUniforms block = morph_uniforms(11, 11, i < 3 ? 1.0f : 0.0f, std::nullopt, 0.0f);
    const RenderTarget& from = i % 2 == 0 ? a : b;
    // Even passes write `b` and odd ones `a`. The last is i = 129, so the result ends in `a`; an
    // odd number of passes would leave it in `b`.
    const RenderTarget& to = i % 2 == 0 ? b : a;
    ASSERT_TRUE(batch.add(PassId::Morph, uniform_bytes(block), {&from}, {SamplerKind::NearestClamp}, to));
  }
  EXPECT_EQ(batch.size(), 130u);
  // There is no explicit wait here: the read-back below must itself come after the batch just
  // submitted.
  ASSERT_TRUE(batch.submit().has_value());
  const std::vector<std::uint8_t> got = read(a);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x)
      EXPECT_EQ(got[4 * (y * 11 + x)], std::abs(x - 5) + std::abs(y - 5) <= 3 ? 255 : 0) << x << "," << y;
}

TEST_F(GpuPasses, BadRequestsAreErrorsNotCrashes) {
  const std::uint32_t limit = gpu().max_texture_side();
  EXPECT_FALSE(create_target(gpu(), 0, 5, TextureFormat::Rgba8Unorm).has_value());
  // One past the limit on one side is enough to be refused, even though the other side is small.
  EXPECT_FALSE(create_target(gpu(), 5, limit + 1, TextureFormat::Rgba8Unorm).has_value());
  // 3 * 3 pixels need 36 bytes and the tile below needs 9 floats. Both get one too few, as does
  // the write further down, so the size check has to be exact.
  EXPECT_FALSE(upload_rgba_texture(gpu(), 3, 3, std::vector<std::uint8_t>(35)).has_value());
  EXPECT_FALSE(upload_tile_texture(gpu(), 3, 3, std::vector<float>(8)).has_value());
  const RenderTarget t = target(3, 3, TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(write_texture(gpu(), t, std::vector<std::uint8_t>(35)).has_value());

  // A valid second target, so that the wrong-count, missing-sampler and oversized-block requests
  // each have just one thing wrong.
  const RenderTarget other = target(3, 3, TextureFormat::Rgba8Unorm);
  const CleanUniforms block = clean_uniforms(3, 3, 1.0f);
  // A target that is also read, a wrong texture count, a missing sampler, an oversized block.
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, uniform_bytes(block), {&t}, {SamplerKind::NearestClamp}, t));
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, uniform_bytes(block), {&t, &t}, {SamplerKind::NearestClamp}, other));
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, uniform_bytes(block), {&t}, {}, other));
  const std::vector<std::uint8_t> big(max_uniform_block + 1);
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, big, {&t}, {SamplerKind::NearestClamp}, other));
  // An uploaded tile is a texture, not a target.
  auto tile = upload_tile_texture(gpu(), 3, 3, std::vector<float>(9, 0.5f));
  ASSERT_TRUE(tile.has_value());
  // Source, block and sampler are all valid here, so the refusal can only come from the target.
  EXPECT_FALSE(run_pass(gpu(), PassId::Clean, uniform_bytes(block), {&t}, {SamplerKind::NearestClamp}, *tile));
}

}  // namespace
}  // namespace ondarine
