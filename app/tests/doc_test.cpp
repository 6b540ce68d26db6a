#include "doc/doc_geometry.hpp"
#include "doc/history.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ondarine {
namespace {

State state_with_seed(std::uint64_t seed) {
  State s;
  s.pat.seed = seed;
  return s;
}

TEST(UndoHistory, NewHistoryHasNothingToUndoOrRedo) {
  UndoHistory h(State{});
  EXPECT_EQ(h.size(), 1u);
  EXPECT_FALSE(h.undo());
  EXPECT_FALSE(h.redo());
}

TEST(UndoHistory, ChangeAfterUndoDropsRedoTail) {
  UndoHistory h(State{});
  for (std::uint64_t i = 1; i <= 10; ++i) h.push(state_with_seed(100 + i));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.undo());
  h.push(state_with_seed(999));
  EXPECT_EQ(h.size(), 9u);  // initial + 7 kept + the new one
  EXPECT_EQ(h.cursor(), 8u);
  EXPECT_EQ(h.at(8).pat.seed, 999u);
  EXPECT_FALSE(h.redo());
}

TEST(UndoHistory, ReturningToCursorEntryKeepsRedoTail) {
  UndoHistory h(State{});
  h.push(state_with_seed(11));
  h.push(state_with_seed(12));
  auto back = h.undo();
  ASSERT_TRUE(back);
  h.push(*back);
  EXPECT_EQ(h.size(), 3u);
  auto forward = h.redo();
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->pat.seed, 12u);
}

TEST(UndoHistory, CapsAtSixtyEntries) {
  UndoHistory h(state_with_seed(1000));
  for (std::uint64_t i = 1; i <= 60; ++i) h.push(state_with_seed(i));
  EXPECT_EQ(h.size(), 60u);
  int undos = 0;
  std::optional<State> last;
  while (auto s = h.undo()) {
    last = s;
    ++undos;
  }
  EXPECT_EQ(undos, 59);
  EXPECT_EQ(last->pat.seed, 1u);  // the entry made at creation is gone
}

struct SizeCase {
  std::uint32_t w, h;
  float scale, max_mpx;
  std::uint32_t max_side;
  PixelSize expected;
};

TEST(OutputSize, BudgetScaleAndTextureLimit) {
  const SizeCase cases[] = {
      {10000, 8000, 100, 48, 16384, {7745, 6196}},
      {6000, 4000, 100, 48, 16384, {6000, 4000}},
      {6000, 4000, 100, 48, 4096, {4096, 2730}},
      {1200, 800, 0.01f, 48, 8192, {1, 1}},
      {1200, 800, 100, 0, 8192, {1200, 800}},       // 0 counts as 2 Mpx: 0.96 Mpx fits
      {3000, 2000, 100, 0, 8192, {1732, 1154}},     // 6 Mpx shrunk to 2
      {20000, 10000, 100, 500, 65536, {15491, 7745}},  // 500 counts as 120
      {0, 0, 100, 48, 8192, {0, 0}},
      {6000, 4000, 100, 10, 16384, {3872, 2581}},
      {20000, 1000, 100, 48, 8192, {8192, 409}},
      // Sizes are worked out in 32-bit floats: 66.6 % of 1750 is 1165.5 there and rounds up,
      // and 8192 / 9756 brings 9756 back to exactly 8192.
      {1750, 1000, 66.6f, 48, 8192, {1166, 666}},
      {1, 2439, 400, 48, 8192, {3, 8192}},
  };
  for (const auto& c : cases) {
    ImgParams img;
    img.scale = c.scale;
    img.max_mpx = c.max_mpx;
    EXPECT_EQ(output_size(img, {c.w, c.h}, c.max_side), c.expected) << c.w << "x" << c.h;
  }
}

TEST(ScreenScale, LpiFloorAndRelativeMode) {
  ImgParams img;
  img.lpi = 0;
  img.dpi = 72;
  EXPECT_FLOAT_EQ(screen_scale(img, 1200).scale, 10.0f / 0.01f);
  img.lpi = 10;
  img.scale_mode = "rel";
  img.ref_w = 600;
  EXPECT_FLOAT_EQ(screen_scale(img, 1200).scale, 2.0f);
  EXPECT_FLOAT_EQ(rel_scale_factor(img, 1200), 2.0f);
  // Without a picture the dpi form is used and the factor is 1.
  EXPECT_FLOAT_EQ(screen_scale(img, 0).scale, 1.0f);
  EXPECT_FLOAT_EQ(rel_scale_factor(img, 0), 1.0f);
  // A reference width of 0 or one that is not a number counts as 1, for both values alike.
  for (float ref_w : {0.0f, std::nanf("")}) {
    img.ref_w = ref_w;
    EXPECT_FLOAT_EQ(rel_scale_factor(img, 1200), 1200.0f);
    EXPECT_FLOAT_EQ(screen_scale(img, 1200).scale, 1200.0f);
  }
}

TEST(PlainNumberText, ShortestDigitsWithoutExponent) {
  EXPECT_EQ(plain_number_text(45.0f), "45");
  EXPECT_EQ(plain_number_text(7.5f), "7.5");
  EXPECT_EQ(plain_number_text(300.0f), "300");
  EXPECT_EQ(plain_number_text(0.00001f), "0.00001");
  EXPECT_EQ(plain_number_text(1e20f), "100000000000000000000");
  EXPECT_EQ(plain_number_text(-0.25f), "-0.25");
  EXPECT_EQ(plain_number_text(0.0f), "0");
  EXPECT_EQ(plain_number_text(-0.0f), "-0");
  EXPECT_EQ(plain_number_text(123.456f), "123.456");
  EXPECT_EQ(plain_number_text(std::nanf("")), "NaN");
}

TEST(BaseName, LastExtensionRemoved) {
  EXPECT_EQ(base_name_of("photo.final.png"), "photo.final");
  EXPECT_EQ(base_name_of("scan"), "scan");
  EXPECT_EQ(base_name_of(".png"), ".png");
  EXPECT_EQ(base_name_of("demo.png"), "demo");
}

TEST(ExportTitle, UnderbaseAngleAndMissingPlate) {
  ImgParams img;
  img.mode = "k";
  img.under = true;
  img.under_angle = 7.5f;
  img.lpi = 45;
  img.dpi = 300;
  EXPECT_EQ(export_title(img, "demo", 1, 1200, 800),
            "demo - Blanc - 7.5\xC2\xB0 - 45 lpi - 300 dpi - 10.2x6.8 cm - Ondarine");
  const std::string fifth = export_title(img, "demo", 5, 300, 300);
  EXPECT_EQ(fifth, "demo -  - 0\xC2\xB0 - 45 lpi - 300 dpi - 2.5x2.5 cm - Ondarine");
  img.dpi = 0.5f;  // a low resolution still gives its own size: 1200 / 0.5 x 2.54 cm
  img.angle = 15.0f;
  EXPECT_EQ(export_title(img, "demo", 0, 1200, 800),
            "demo - trame - 15\xC2\xB0 - 45 lpi - 0.5 dpi - 6096.0x4064.0 cm - Ondarine");
  // A density read from a file prints rounded in the label (28 px/cm, 23622 px/m).
  img.dpi = 28.0f * 2.54f;
  EXPECT_EQ(export_title(img, "demo", 0, 1200, 800),
            "demo - trame - 15\xC2\xB0 - 45 lpi - 71.12 dpi - 42.9x28.6 cm - Ondarine");
  img.dpi = 23622.0f * 0.0254f;
  EXPECT_EQ(export_title(img, "demo", 0, 1200, 800),
            "demo - trame - 15\xC2\xB0 - 45 lpi - 600 dpi - 5.1x3.4 cm - Ondarine");
  img.dpi = 0;  // never an infinite size in a title
  EXPECT_EQ(export_title(img, "d", 0, 1, 1).find("inf"), std::string::npos);
}

}  // namespace
}  // namespace ondarine
