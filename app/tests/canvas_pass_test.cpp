/*
 * Draws documents through the canvas pass on a headless device and compares the bytes read back
 * from the target. flat_doc takes a document through the steps the pass relies on: build the
 * motif, store it in the document, then render. canvas_bytes draws any document, rendered or not,
 * into a fresh target of the given size.
 */
#include <gtest/gtest.h>

#include "app/blocking_render.hpp"
#include "app/canvas_pass.hpp"
#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "engine/tile_builder.hpp"
#include "gpu/textures.hpp"
#include "gpu_test_support.hpp"

namespace ondarine {
namespace {

class CanvasPass : public GpuTest {
 protected:
  // A screened document on a flat picture of 4000 x 3000 pixels.
  static Doc flat_doc(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    State state;
    state.pat.mode = "am";
    Doc doc(state, "flat.png");
    std::vector<std::uint8_t> pixels;
    // 48,000,000 bytes are reserved at once, so adding twelve million pixels does not keep moving
    // the buffer.
    pixels.reserve(4000ull * 3000 * 4);
    for (std::size_t i = 0; i < 4000ull * 3000; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    doc.image = SourceImage::create(std::move(pixels), 4000, 3000, "flat.png");
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto motif = build_motif(gpu(), state.pat, std::nullopt, doc.screen_scale(gpu().max_texture_side()).scale,
                             cancel, progress);
    EXPECT_TRUE(motif) << motif.error();
    // The motif goes into the document before the render, which is handed nothing but the device
    // and the document.
    EXPECT_TRUE(set_render_result(gpu(), doc, motif->raw, motif->tile, false, motif->mode));
    auto rendered = render_blocking(gpu(), doc);
    EXPECT_TRUE(rendered) << rendered.error();
    return doc;
  }

  static std::vector<std::uint8_t> canvas_bytes(const Doc& doc, std::uint32_t w, std::uint32_t h, Rgb background) {
    auto target = create_target(gpu(), w, h, TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(target) << target.error();
    auto ran = run_canvas_pass(gpu(), doc, *target, background);
    EXPECT_TRUE(ran) << ran.error();
    auto bytes = read_back_texture(gpu(), *target);
    EXPECT_TRUE(bytes) << bytes.error();
    // A failed read-back gives an empty vector, which the callers' size check turns into a failure
    // before any byte is indexed.
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }
};

TEST_F(CanvasPass, ARedPictureAtZoomOneShowsPureRed) {
  Doc doc = flat_doc(255, 0, 0);
  doc.view = view_source;
  doc.zoom = 1.0f;
  // At zoom 1 target pixel (x, y) shows picture pixel (1000 + x, 700 + y), so all 96 x 64 lie
  // inside the picture and no edge or background mixes in.
  doc.pan = {-1000.0f, -700.0f};
  const std::vector<std::uint8_t> bytes = canvas_bytes(doc, 96, 64, Rgb{0.1f, 0.1f, 0.1f});
  ASSERT_EQ(bytes.size(), 96u * 64 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    ASSERT_EQ(bytes[at], 255) << at;
    ASSERT_EQ(bytes[at + 1], 0) << at;
    ASSERT_EQ(bytes[at + 2], 0) << at;
    ASSERT_EQ(bytes[at + 3], 255) << at;
  }
}

TEST_F(CanvasPass, NothingToShowPaintsTheBackground) {
  Doc empty(State{}, "empty");
  const std::vector<std::uint8_t> bytes = canvas_bytes(empty, 8, 8, Rgb{0.2f, 0.4f, 0.6f});
  ASSERT_EQ(bytes.size(), 8u * 8 * 4);
  // Away from the 1 x 1 stand-in at the corner: the background, given sRGB-encoded, comes back
  // within the difference between the pass's 2.2 power and the exact sRGB curve.
  const std::size_t at = (5 * 8 + 5) * 4;
  // The background times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
  EXPECT_NEAR(bytes[at], 51, 4);
  EXPECT_NEAR(bytes[at + 1], 102, 4);
  EXPECT_NEAR(bytes[at + 2], 153, 4);
  EXPECT_EQ(bytes[0], 0);
}

}  // namespace
}  // namespace ondarine
