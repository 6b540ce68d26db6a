// A flow tile covers the whole picture: once installed, each line must screen the rows of the
// picture it was traced from, not their mirror image.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include "engine/jobs.hpp"
#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"

namespace ondarine {
namespace {

class FlowTileInstall : public GpuTest {};

TEST_F(FlowTileInstall, LinesStayOverTheRowsTheyCameFrom) {
  constexpr std::uint32_t w = 8, h = 8;
  State state;
  state.pat.mode = "fl";
  Doc doc(state, "d");
  std::vector<std::uint8_t> pixels(4u * w * h, 128);
  doc.image = SourceImage::create(std::move(pixels), w, h, "gray.png");

  // Threshold 0 inks any tone, 1 inks none: the top half of the tile is all ink.
  ThresholdTile tile;
  tile.width = w;
  tile.height = h;
  for (std::uint32_t y = 0; y < h; ++y) tile.thresholds.insert(tile.thresholds.end(), w, y < h / 2 ? 0.0f : 1.0f);
  ASSERT_TRUE(install_motif(gpu(), doc, tile, nullptr, "fl", true).has_value());
  doc.flow_tile_key = flow_key(doc, w, h);

  const RenderOutcome outcome = render_frame(gpu(), doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
  EXPECT_FALSE(outcome.flow_handoff);
  ASSERT_TRUE(doc.render.rendered);
  auto plates = read_back_plates(gpu(), doc.render.current_plates(), 1);
  ASSERT_TRUE(plates.has_value()) << plates.error();
  ASSERT_TRUE(plates->has_value());
  const std::vector<std::uint8_t>& plate = (*plates)->plates.at(0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      EXPECT_EQ(plate[y * w + x], y < h / 2 ? 0 : 255) << "x " << x << " y " << y;
    }
  }
  // The document keeps the tile as it was traced, top row first.
  EXPECT_EQ(doc.motif->tile->thresholds.front(), 0.0f);
}

}  // namespace
}  // namespace ondarine
