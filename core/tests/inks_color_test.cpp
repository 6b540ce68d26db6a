#include "inks/color.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondarine {
namespace {

struct HexCase {
  std::string text;
  Rgb expected;
};

class ParseHexColor : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHexColor, ReadsText) {
  const HexCase& c = GetParam();
  EXPECT_EQ(parse_hex_color(c.text), c.expected) << "text: [" << c.text << "]";
}

constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};
constexpr Rgb kBlack{0.0f, 0.0f, 0.0f};
constexpr Rgb kRed{1.0f, 0.0f, 0.0f};

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexColor,
    testing::Values(
        HexCase{"#FFF", kWhite}, HexCase{"fff", kWhite}, HexCase{" \t#ffffff \n", kWhite},
        HexCase{"##0078BF", {0.0f, 120.0f / 255.0f, 191.0f / 255.0f}},
        HexCase{"#F80", {1.0f, 136.0f / 255.0f, 0.0f}},
        HexCase{"#GG0000", kBlack}, HexCase{"#", kBlack}, HexCase{"", kBlack},
        HexCase{"+", kBlack}, HexCase{"FF", {0.0f, 0.0f, 1.0f}},
        HexCase{"+FF0000", kRed}, HexCase{"++FF0000", kBlack}, HexCase{"#FF 0000", kBlack},
        HexCase{"-FF0000", kBlack},
        // Seven and eight digits lose their top byte; a ninth significant digit overflows.
        HexCase{"#1FF0000", kRed}, HexCase{"#FFFFFFFF", kWhite}, HexCase{"1FFFFFFFF", kBlack},
        HexCase{"000000000FFFFFF", kWhite},
        // Unicode white space (no-break space, ideographic space) is trimmed too.
        HexCase{"\u00A0#FF0000\u3000", kRed}, HexCase{"#FF0000\u00A0x", kBlack},
        // Only leading '#' are removed; the doubling applies to three bytes after that.
        HexCase{"#+F0", kBlack}, HexCase{"FF0000#", kBlack}));

TEST(SrgbToLinear, FollowsTheTransferFunction) {
  EXPECT_EQ(srgb_to_linear(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(srgb_to_linear(0.04045f), 0.04045f / 12.92f);
  EXPECT_NEAR(srgb_to_linear(0.5f), 0.21404f, 1e-5f);
}

TEST(HexLuminance, WeightsLinearChannels) {
  EXPECT_FLOAT_EQ(hex_luminance("#FFFFFF"), 1.0f);
  EXPECT_FLOAT_EQ(hex_luminance("#00FF00"), 0.7152f);
  EXPECT_FLOAT_EQ(hex_luminance("#0000FF"), 0.0722f);
  EXPECT_EQ(hex_luminance("not a colour"), 0.0f);
}

}  // namespace
}  // namespace ondarine
