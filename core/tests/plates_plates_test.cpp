/*
 * Checks how an ImgParams value becomes a set of printing plates, how its warp order is completed,
 * and how the pattern cell scale is worked out. The plate tests set a mode, inks and an underbase
 * flag, then compare names, count, angles and colours, which must agree on one numbering: ink
 * plates first, the white underbase right after them, and unused angle slots at 0. Four plates is
 * the limit, so an underbase appears only while a slot is left. The remaining tests feed warp
 * lists and lpi, dpi or width values straight to their functions.
 */
#include "presets/plates.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using Names = std::vector<std::string>;
using Angles = std::array<float, 4>;

// The under angle of 22.5 differs from the ink angles used in these tests, so finding it in
// plate_angles shows which slot the white plate took.
ImgParams spot(std::vector<Ink> inks, bool under) {
  ImgParams img;
  img.mode = "spot";
  img.inks = std::move(inks);
  img.under = under;
  img.under_angle = 22.5f;
  return img;
}

// The four process inks fill the four slots, so the under flag set here must yield neither a fifth
// plate nor an index.
TEST(Plates, ProcessModeIgnoresTheUnderbase) {
  ImgParams img;
  img.mode = "cmyk";
  img.under = true;
  img.angles = {15.0f, 75.0f, 0.0f, 45.0f};
  EXPECT_EQ(plate_names(img), (Names{"C", "M", "Y", "K"}));
  EXPECT_EQ(plate_count(img), 4u);
  EXPECT_EQ(ink_plate_count(img), 4u);
  EXPECT_FALSE(has_underbase(img));
  EXPECT_EQ(underbase_index(img), -1);
  EXPECT_EQ(plate_angles(img), (Angles{15.0f, 75.0f, 0.0f, 45.0f}));
  const auto colors = ink_colors(img);
  ASSERT_EQ(colors.size(), 4u);
  EXPECT_EQ(colors[0], parse_hex_color("#00A0E9"));
  EXPECT_EQ(colors[3], parse_hex_color("#1A1A1A"));
}

// One ink plate puts the underbase at index 1, and its angle lands in that same slot. The white
// plate has no entry in ink_colors, which holds one colour for two plates.
TEST(Plates, BlackModeWithUnderbase) {
  ImgParams img;
  img.mode = "k";
  img.angle = 30.0f;
  img.ink_k = "#201C1A";
  img.under = true;
  img.under_angle = 12.0f;
  EXPECT_EQ(plate_names(img), (Names{"trame", "Blanc"}));
  EXPECT_EQ(plate_count(img), 2u);
  EXPECT_EQ(ink_plate_count(img), 1u);
  EXPECT_EQ(underbase_index(img), 1);
  EXPECT_EQ(plate_angles(img), (Angles{30.0f, 12.0f, 0.0f, 0.0f}));
  EXPECT_EQ(ink_colors(img), (std::vector<Rgb>{parse_hex_color("#201C1A")}));

  // With the flag off, slot 1 goes back to 0 even though under_angle still holds 12.
  img.under = false;
  EXPECT_EQ(plate_names(img), (Names{"trame"}));
  EXPECT_EQ(plate_count(img), 1u);
  EXPECT_EQ(plate_angles(img), (Angles{30.0f, 0.0f, 0.0f, 0.0f}));
}

// An empty name becomes "encre" plus the ink's position counted from 1, so the third ink gives
// "encre3", in names and labels alike.
TEST(Plates, SpotNamesReplaceSymbolsAndNumberEmptyNames) {
  const ImgParams img = spot({{"Rose/Bleu 2", "#FF48B0", 10.0f},
                              {"Fluorescent Pink", "#FF48B0", 20.0f},
                              {"", "#0078BF", 30.0f}},
                             true);
  EXPECT_EQ(plate_names(img), (Names{"Rose_Bleu_2", "Fluorescent_Pink", "encre3", "Blanc"}));
  // The interface lists the same plates under the inks' names as typed.
  EXPECT_EQ(plate_labels(img), (Names{"Rose/Bleu 2", "Fluorescent Pink", "encre3", "Blanc"}));
  EXPECT_EQ(plate_count(img), 4u);
  EXPECT_EQ(underbase_index(img), 3);
  EXPECT_EQ(plate_angles(img), (Angles{10.0f, 20.0f, 30.0f, 22.5f}));
}

TEST(Plates, SpotNamesKeepLettersOfAnyScriptAndHyphens) {
  const ImgParams img = spot({{"Vert-pâle", "#00FF00", 0.0f},
                              {"Оранж №1", "#FF8800", 0.0f},
                              {"粉红 ink.2", "#FF48B0", 0.0f},
                              {"a\u0301b", "#000000", 0.0f}},
                             false);
  EXPECT_EQ(plate_names(img), (Names{"Vert-pâle", "Оранж__1", "粉红_ink_2", "a_b"}));
}

TEST(Plates, FiveSpotInksUseTheFirstFourAndNoUnderbase) {
  std::vector<Ink> inks;
  for (int i = 0; i < 5; ++i) {
    // Angles run from 10 to 50, so a 50 in the result would mean that the fifth ink had slipped
    // in.
    inks.push_back({"i" + std::to_string(i), "#00000" + std::to_string(i), 10.0f * (i + 1)});
  }
  const ImgParams img = spot(inks, true);
  EXPECT_EQ(plate_names(img), (Names{"i0", "i1", "i2", "i3"}));
  EXPECT_EQ(plate_count(img), 4u);
  EXPECT_EQ(ink_plate_count(img), 4u);
  EXPECT_FALSE(has_underbase(img));
  EXPECT_EQ(underbase_index(img), -1);
  EXPECT_EQ(plate_angles(img), (Angles{10.0f, 20.0f, 30.0f, 40.0f}));
  EXPECT_EQ(ink_colors(img).size(), 4u);
}

// An empty ink list counts as one plate but has no colour, so code that walks the plates must not
// index ink_colors by plate number without a check.
TEST(Plates, SpotWithNoInksStillHasOneNamedPlate) {
  ImgParams img = spot({}, false);
  EXPECT_EQ(ink_plate_count(img), 1u);
  EXPECT_EQ(plate_count(img), 1u);
  EXPECT_TRUE(ink_colors(img).empty());
  EXPECT_EQ(plate_angles(img), (Angles{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(plate_names(img), (Names{"encre1"}));

  img.under = true;
  EXPECT_EQ(plate_count(img), 2u);
  EXPECT_EQ(underbase_index(img), 1);
  EXPECT_EQ(plate_angles(img), (Angles{0.0f, 22.5f, 0.0f, 0.0f}));
  // One name per plate, the white one at the underbase index.
  const Names names = plate_names(img);
  EXPECT_EQ(names, (Names{"encre1", "Blanc"}));
  EXPECT_EQ(names.size(), plate_count(img));
}

// Mode texts are matched exactly: "K" and "CMYK" miss the lower-case process names and fall
// through to spot, as does an empty text.
TEST(Plates, OtherCaseModeTextsAreSpot) {
  for (const std::string mode : {"K", "CMYK", "spot", ""}) {
    ImgParams img = spot({{"Blue", "#0078BF", 75.0f}}, false);
    img.mode = mode;
    EXPECT_EQ(plate_names(img), (Names{"Blue"})) << mode;
    EXPECT_EQ(plate_angles(img), (Angles{75.0f, 0.0f, 0.0f, 0.0f})) << mode;
  }
}

struct WarpCase {
  std::vector<std::string> given;
  std::vector<std::string> expected;
};

class WarpOrder : public testing::TestWithParam<WarpCase> {};

// The result holds the five known names once each: first those given, in order of first
// appearance, then the missing ones in the default order mirror, polar, cells, slices, flow.
TEST_P(WarpOrder, Normalises) {
  ImgParams img;
  img.warp_order = GetParam().given;
  EXPECT_EQ(normalize_warp_order(img), GetParam().expected);
}

// In the first case "zone" is unknown and dropped, the second "flow" is a repeat, and polar, cells
// and slices are appended. In the last, "Mirror" is dropped for its capital, and "mirror" comes
// back only as a missing name.
INSTANTIATE_TEST_SUITE_P(
    Orders, WarpOrder,
    testing::Values(
        WarpCase{{"flow", "zone", "flow", "mirror"}, {"flow", "mirror", "polar", "cells", "slices"}},
        WarpCase{{}, {"mirror", "polar", "cells", "slices", "flow"}},
        // A name that comes back later keeps only its first place.
        WarpCase{{"polar", "mirror", "polar"}, {"polar", "mirror", "cells", "slices", "flow"}},
        WarpCase{{"flow", "flow", "cells", "flow", "mirror", "cells"},
                 {"flow", "cells", "mirror", "polar", "slices"}},
        // Valid orders pass unchanged.
        WarpCase{{"slices", "flow", "cells", "polar", "mirror"},
                 {"slices", "flow", "cells", "polar", "mirror"}},
        WarpCase{{"mirror", "polar", "cells", "slices", "flow"},
                 {"mirror", "polar", "cells", "slices", "flow"}},
        WarpCase{{"Mirror", "slices", "slices", "slices"},
                 {"slices", "mirror", "polar", "cells", "flow"}}));

// The absolute rule amounts to dpi / 72 times 10 / lpi, so the defaults give 300 / 72 at 10 lpi.
// The width argument plays no part in it.
TEST(PatternCellScale, AbsoluteAndRelative) {
  ImgParams img;
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 0).scale, 300.0f / 72.0f);
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 0).effective_lpi, 10.0f);
  img.dpi = 72.0f;
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 2400).scale, 1.0f);

  // An lpi of 0 is raised to 0.01, which avoids a division by zero and gives 10 / 0.01 = 1000.
  img.lpi = 0.0f;
  const CellScale tiny = pattern_cell_scale(img, 0);
  EXPECT_FLOAT_EQ(tiny.effective_lpi, 0.01f);
  EXPECT_FLOAT_EQ(tiny.scale, 1000.0f);

  // In relative mode width / ref_w takes the place of dpi / 72: 2400 / 1200 times 10 / 20 is 1.
  img.lpi = 20.0f;
  img.scale_mode = "rel";
  img.ref_w = 1200.0f;
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 1200).scale, 0.5f);
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 2400).scale, 1.0f);
  // Without a known width the absolute rule applies.
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 0).scale, 0.5f * 72.0f / 72.0f);
  // A reference width of 0 counts as 1, so a width of 3 gives 3 times 0.5. "REL" is not recognised
  // and falls back to the absolute rule.
  img.ref_w = 0.0f;
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 3).scale, 1.5f);
  img.scale_mode = "REL";
  EXPECT_FLOAT_EQ(pattern_cell_scale(img, 3).scale, 0.5f);
}

}  // namespace
}  // namespace ondarine
