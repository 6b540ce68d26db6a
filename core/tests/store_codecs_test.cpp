/*
 * Checks the small conversions between stored text and values: base64, preset ids and dates, the
 * interface language, file bytes to text, and custom tiles. Most tests run a table of inputs with
 * known answers, and refusals are seen as an empty result. The tile tests build on the base64
 * ones, because a stored tile is its values as bytes in base64 text beside a width, height and
 * name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "store/base64.hpp"
#include "store/clock_texts.hpp"
#include "store/file_text.hpp"
#include "store/settings.hpp"
#include "store/tile_codec.hpp"

namespace ondarine {
namespace {

// Literals reach this through string_view, which measures them up to the first zero byte, so a
// test input written as a plain literal cannot contain one.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPaddingAndReadsBack) {
  // One to four bytes cover each padding length, and the two rows of high bytes bring out the
  // symbols "/" and "+".
  const struct {
    std::string_view plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"\xff\xfe\xfd", "//79"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.encoded);
    auto decoded = base64_decode(c.encoded);
    ASSERT_TRUE(decoded.has_value()) << c.encoded;
    EXPECT_EQ(*decoded, bytes_of(c.plain));
  }
}

TEST(Base64, RejectsAnythingButCanonicalText) {
  // "Zh==" has the right length, but the last four bits of "h" are unused and not zero, so it
  // would be a second spelling of "f". "Zm9=" fails likewise on its last two bits.
  for (std::string_view bad : {"Zg", "Zg=", "Zm8", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Z-9v",
                               "Zm_v", "=Zm9", "Zg=a", "===="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(ClockTexts, PresetIdIsMillisecondsThenCounter) {
  EXPECT_EQ(new_preset_id(5, 0), "50");
  EXPECT_EQ(new_preset_id(5, 12), "512");
  EXPECT_EQ(new_preset_id(1709251199000, 3), "17092511990003");
  // A negative time counts as 0, which leaves "0" followed by the counter 7.
  EXPECT_EQ(new_preset_id(-40, 7), "07");
}

TEST(ClockTexts, TodayIsTheUtcDate) {
  // Times before 1970 give the first day. The other rows sit on both sides of month ends,
  // including 2000, a leap year, and 2100, which is not.
  constexpr std::int64_t day = 86'400'000;
  // 2024-02-29 is day 19782 after 1970-01-01.
  const struct {
    std::int64_t millis;
    std::string_view date;
  } cases[] = {{0, "1970-01-01"},
               {-1, "1970-01-01"},
               {-day * 400, "1970-01-01"},
               {19782 * day + 23 * 3'600'000 + 59 * 60'000, "2024-02-29"},
               {19783 * day, "2024-03-01"},
               {19782 * day - 1, "2024-02-28"},
               {10957 * day, "2000-01-01"},
               {11017 * day, "2000-03-01"},
               {11016 * day, "2000-02-29"},
               {47541 * day, "2100-03-01"},
               {47540 * day, "2100-02-28"},
               {2932896 * day, "9999-12-31"}};
  for (const auto& c : cases) EXPECT_EQ(today_string(c.millis), c.date) << c.millis;
}

TEST(SettingsLanguage, LangDecidesBeforeLcAll) {
  using O = std::optional<std::string>;
  // A LANG that is set decides even when it is empty, so {"", "en_US"} gives French. The match is
  // case-sensitive and needs both letters: "EN" and "e" give French too.
  const struct {
    O lang, lc_all;
    UiLang expected;
  } cases[] = {{"en_US.UTF-8", {}, UiLang::En},
               {"fr_FR.UTF-8", "en_US", UiLang::Fr},
               {{}, "en", UiLang::En},
               {"EN", {}, UiLang::Fr},
               {"EN_US", "en_US", UiLang::Fr},
               {"e", {}, UiLang::Fr},
               {"en-GB", {}, UiLang::En},
               {"", "en_US", UiLang::Fr},
               {{}, {}, UiLang::Fr},
               {std::string("en\xff"), "fr", UiLang::Fr},  // LANG not UTF-8: LC_ALL decides
               {std::string("fr\xc0\x80"), "en_GB", UiLang::En}};
  for (const auto& c : cases)
    EXPECT_EQ(language_from_environment(c.lang, c.lc_all), c.expected)
        << c.lang.value_or("<unset>") << " / " << c.lc_all.value_or("<unset>");
}

TEST(FileText, DropsEveryLeadingByteOrderMarkAndRefusesBadUtf8) {
  const auto bytes = bytes_of("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}");
  const auto text = file_text(bytes);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{\"a\":\"\xC3\xA9\"}");
  // In order: an impossible byte, a cut sequence, an overlong zero, a surrogate, a code point
  // above U+10FFFF and a stray continuation byte.
  for (std::string_view bad : {"\xff", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
    EXPECT_FALSE(file_text(bytes_of(bad)).has_value());
}

TEST(CustomTileCodec, QuartersGiveKnownBytesAndReadBackToTheNearest255th) {
  const CustomTileValues tile{{0.0f, 0.5f, 1.0f, 0.25f}, "dots.png", 2, 2};
  const CustomTile stored = encode_custom_tile(tile);
  // The bytes are 0, 128, 255 and 64: 0.5 x 255 = 127.5 rounds up to 128, and 0.25 x 255 = 63.75
  // to 64.
  EXPECT_EQ(stored.data, "AID/QA==");
  EXPECT_EQ(stored.w, 2u);
  EXPECT_EQ(stored.h, 2u);
  EXPECT_EQ(stored.name, "dots.png");
  auto back = decode_custom_tile(stored);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->values, (std::vector<float>{0.0f, 128.0f / 255.0f, 1.0f, 64.0f / 255.0f}));
  EXPECT_EQ(back->name, "dots.png");
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 2u);
}

TEST(CustomTileCodec, OutOfRangeValuesAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CustomTileValues tile{{1.3f, -0.2f, nan, 0.002f}, "", 4, 1};
  auto bytes = base64_decode(encode_custom_tile(tile).data);
  ASSERT_TRUE(bytes.has_value());
  // NaN is stored as 0, and 0.002 x 255 = 0.51 rounds to 1.
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{255, 0, 0, 1}));
}

TEST(CustomTileCodec, RefusesBadTextAndSizesThatDoNotMatch) {
  // The text decodes to 4 bytes, which must equal width x height. The 0 x 0 row agrees with its
  // empty data and is still refused. The name doubles as the failure message.
  const CustomTile cases[] = {{2, 2, "AID/QA", "no padding"},
                              {2, 3, "AID/QA==", "too few bytes"},
                              {1, 2, "AID/QA==", "too many bytes"},
                              {0, 0, "", "empty"},
                              {0, 4, "AID/QA==", "zero width"}};
  for (const auto& stored : cases) EXPECT_FALSE(decode_custom_tile(stored).has_value()) << stored.name;
}

}  // namespace
}  // namespace ondarine
