// Two spot inks over a white underbase, through the whole render driver: the inks keep the first
// channels in list order, the underbase takes the next one, and only the underbase is choked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "export/view_export.hpp"
#include "gpu/textures.hpp"
#include "gpu_test_support.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

using Bytes = std::vector<std::uint8_t>;

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

int to_byte(float x) { return static_cast<int>(std::floor(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f)); }

class SpotUnderbase : public GpuTest {
 protected:
  // The default inks (pink, then the darker blue) over a dark paper, with the underbase on.
  static ImgParams spot_with_underbase() {
    ImgParams img;
    img.mode = "spot";
    img.under = true;
    img.paper = "#141414";
    return img;
  }

  // A gray picture at output size; `level` gives the value of column x.
  template <typename Fn>
  static Doc doc_of(const ImgParams& img, std::uint32_t w, std::uint32_t h, Fn level) {
    Bytes pixels(4u * w * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &pixels[4u * (y * w + x)];
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level(x));
        p[3] = 255;
      }
    State state;
    state.pat.mode = "am";
    state.img = img;
    Doc doc(state, "d");
    doc.image = SourceImage::create(std::move(pixels), w, h, "gray.png");
    install_ordered_tile(doc);
    return doc;
  }

  // The ordered 4 x 4 tile as the motif: density 0 never inks, 1 always does.
  static void install_ordered_tile(Doc& doc) {
    ThresholdTile tile;
    tile.width = tile.height = 4;
    tile.thresholds = ranked_4x4();
    auto installed = install_motif(gpu(), doc, std::move(tile), nullptr, "am", false);
    ASSERT_TRUE(installed.has_value()) << installed.error();
  }

  static void render(Doc& doc) {
    render_frame(gpu(), doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
    ASSERT_TRUE(doc.render.rendered);
  }
};

TEST_F(SpotUnderbase, InksTakeTheirBandsAndTheUnderbaseTheNextChannel) {
  // Sixteen gray levels; a gray picture is separated by tone bands, the brighter pink taking the
  // light band (0.02 to 0.55) and the blue the deep one (0.45 to 0.97).
  constexpr std::uint32_t w = 16, h = 2;
  auto level = [](std::uint32_t x) { return x == 15 ? 255u : 17u * x; };
  Doc doc = doc_of(spot_with_underbase(), w, h, level);
  ASSERT_EQ(underbase_index(doc.state.img), 2);
  render(doc);

  auto tone = read_back_texture(gpu(), doc.render.tone);
  ASSERT_TRUE(tone.has_value()) << tone.error();
  ASSERT_EQ(tone->size(), 4u * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float light = static_cast<float>(level(x)) / 255.0f;
      const std::array<int, 3> want{to_byte(smooth(0.02f, 0.55f, 1.0f - light)),
                                    to_byte(smooth(0.45f, 0.97f, 1.0f - light)),
                                    to_byte(smooth(0.1f, 0.95f, light))};
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR((*tone)[4u * (y * w + x) + ch], want[ch], 1) << "level " << level(x) << " channel " << ch;
    }
}

TEST_F(SpotUnderbase, PlatesComeInInkOrderAndOnlyTheUnderbaseIsChoked) {
  // White on the left half, black on the right: the inks print the black half, the underbase the
  // white half less the choke of 2 pixels at the border.
  constexpr std::uint32_t w = 16, h = 6;
  ImgParams img = spot_with_underbase();
  img.under_choke = 2.0f;
  Doc doc = doc_of(img, w, h, [](std::uint32_t x) { return x < 8 ? 255u : 0u; });
  render(doc);

  auto read = read_doc_plates(gpu(), doc);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_TRUE(read->has_value());
  const PlateBitmaps& plates = **read;
  ASSERT_EQ(plates.plates.size(), 3u);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t j = y * w + x;
      const bool dark = x >= 8;
      EXPECT_EQ(plates.plates[0][j] == 0, dark) << "pink at " << x << "," << y;
      EXPECT_EQ(plates.plates[1][j] == 0, dark) << "blue at " << x << "," << y;
      EXPECT_EQ(plates.plates[2][j] == 0, x < 6) << "underbase at " << x << "," << y;
    }
}

}  // namespace
}  // namespace ondarine
