#include "base/unicode.hpp"
#include "output/file_names.hpp"
#include "output/number_text.hpp"
#include "output/text_escape.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ondarine {
namespace {

TEST(TextEscape, XmlContentAndAttributes) {
  EXPECT_EQ(xml_escape("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; \"d\" 'e'");
  EXPECT_EQ(xml_attribute_escape("#fff\"/><script>"), "#fff&quot;/&gt;&lt;script&gt;");
  // Characters XML cannot hold, and malformed UTF-8, become U+FFFD; accents stay.
  EXPECT_EQ(xml_escape(std::string("a\x01" "b\xFF" "c\u00E9")), "a\uFFFDb\uFFFDc\u00E9");
  EXPECT_EQ(xml_attribute_escape("a\tb\nc"), "a&#9;b&#10;c");
}

TEST(TextEscape, PdfString) {
  const struct {
    const char* text;
    const char* pdf;
  } cases[] = {
      {"plain", "(plain)"},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
      {"45\u00B0", "(45?)"},
      {"\u65E5\u672C", "(??)"},
      {"tab\there", "(tab?here)"},
      {"", "()"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_string(c.text), c.pdf) << c.text;
  EXPECT_EQ(pdf_string(std::string("x\xC3")), "(x?)");
}

TEST(TextEscape, ScalarsAndLetterClass) {
  EXPECT_EQ(count_scalars("45\u00B0"), 3u);
  EXPECT_EQ(count_scalars(std::string("\xE2\x82")), 2u);  // truncated sequence: one per byte
  for (const char32_t c : {U'a', U'Z', U'7', U'\u00E9', U'\u00C0', U'\u0436', U'\u65E5', U'\u00B2', U'\u0663'}) {
    EXPECT_TRUE(is_letter_or_digit(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U' ', U'-', U'_', U'&', U'\u00B0', U'\u00D7', U'\u2014', U'\U0001F600'}) {
    EXPECT_FALSE(is_letter_or_digit(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(TextEscape, TrimWhiteSpaceAtBothEnds) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {{"  Mine ", "Mine"},
               {"\t\u00A0Trame fine\u3000", "Trame fine"},
               {"a  b", "a  b"},
               {"   ", ""},
               {"\u2003\n", ""},
               {"", ""},
               {"\u00E9t\u00E9", "\u00E9t\u00E9"}};
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(TextEscape, BytesThatAreNotTextBecomeOneReplacementEach) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"vid\xC3\xA9o", "vid\xC3\xA9o"},                     // valid text stays
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                     // a byte no sequence starts with
      {"photo\xE9.png", "photo\xEF\xBF\xBD.png"},             // a Latin-1 letter
      {"\xE2\x82", "\xEF\xBF\xBD"},                          // a cut sequence
      {"\xED\xA0\x80!", "\xEF\xBF\xBD!"},                   // an encoded surrogate
      {"\xC0\x80", "\xEF\xBF\xBD"},                          // an overlong form
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(NumberText, ShortestAndFixed) {
  EXPECT_EQ(shortest_float_text(0.09f * 300.0f), "27.000002");
  EXPECT_EQ(shortest_float_text(120.0f), "120");
  EXPECT_EQ(shortest_float_text(0.5f), "0.5");
  EXPECT_EQ(shortest_float_text(std::numeric_limits<float>::infinity()), "0");
  EXPECT_EQ(fixed_float_text(720.0f, 3), "720.000");
  EXPECT_EQ(fixed_float_text(0.125f, 2), "0.12");  // exact tie rounds to even
  EXPECT_EQ(fixed_float_text(4.1333333f, 4), "4.1333");
  EXPECT_EQ(fixed_float_text(-0.001f, 2), "0.00");
  EXPECT_EQ(fixed_float_text(std::numeric_limits<float>::quiet_NaN(), 3), "0.000");
  EXPECT_EQ(export_dpi(300.0f), 300.0f);
  for (const float bad : {0.0f, 0.5f, -72.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(export_dpi(bad), 1.0f) << bad;
  }
}

TEST(NumberText, DpiDisplayForm) {
  // Densities as files state them: a PNG's 23622 px/m and a JPEG's 28 px/cm.
  const float png_density = 23622.0f * 0.0254f;
  const float jpeg_density = 28.0f * 2.54f;
  ASSERT_EQ(shortest_float_text(png_density), "599.9988");
  ASSERT_EQ(shortest_float_text(jpeg_density), "71.119995");
  const struct {
    float dpi;
    const char* text;
    int decimals;
  } cases[] = {
      {png_density, "600", 0},
      {jpeg_density, "71.12", 2},
      {300.0f, "300", 0},
      {72.5f, "72.5", 1},
      {2400.0f, "2400", 0},
      {10.1f, "10.1", 1},
      {299.995f, "299.99", 2},  // the float lies just below the half
      {0.004f, "0", 0},
      {-0.001f, "0", 0},
      {std::numeric_limits<float>::quiet_NaN(), "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dpi_display_text(c.dpi), c.text) << shortest_float_text(c.dpi);
    EXPECT_EQ(dpi_display_decimals(c.dpi), c.decimals) << shortest_float_text(c.dpi);
  }
}

TEST(FileNames, Sanitize) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"photo_C.png", "photo_C.png"},
      {"photo_Rouge vif.png", "photo_Rouge vif.png"},
      {"\u00E9t\u00E9_Blanc.png", "\u00E9t\u00E9_Blanc.png"},
      {"../../etc/passwd", "______etc_passwd"},
      {"a/b\\c:d*e?f\"g<h>i|j.png", "a_b_c_d_e_f_g_h_i_j.png"},
      {"a..b.png", "a__b.png"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
      {"name. ", "name__"},
      {"tab\there\x7F.png", "tab_here_.png"},
      {"CON.png", "_CON.png"},
      {"lpt1", "_lpt1"},
      {"Console.png", "Console.png"},
      {"COM10.png", "COM10.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.name), c.safe) << c.name;
    EXPECT_TRUE(is_safe_file_name(sanitize_file_name(c.name))) << c.name;
  }
  EXPECT_EQ(sanitize_file_name(std::string("bad\xFF.png")), "bad_.png");
  EXPECT_FALSE(is_safe_file_name("a/b.png"));
  EXPECT_EQ(output_file_name("photo", "C", ".png"), "photo_C.png");
  EXPECT_EQ(output_file_name("photo", "Rose/Bleu", ".png"), "photo_Rose_Bleu.png");
}

TEST(FileNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\u00E9";  // 400 bytes
  const std::string safe = sanitize_file_name(stem + ".png");
  EXPECT_LE(safe.size(), 240u);
  EXPECT_TRUE(safe.ends_with("\u00E9.png"));
}

TEST(FileNames, LaterDuplicatesAreNumbered) {
  std::vector<ExportFile> files = {{"p_Rouge.png", {}}, {"p_Rouge.png", {}}, {"p_rouge.png", {}},
                                   {"p_Rouge-2.png", {}}, {"p_Bleu.png", {}}};
  make_file_names_unique(files);
  EXPECT_EQ(files[0].name, "p_Rouge.png");
  EXPECT_EQ(files[1].name, "p_Rouge-3.png");  // -2 is another file's own name
  EXPECT_EQ(files[2].name, "p_rouge-4.png");  // names differing only in case collide on Windows
  EXPECT_EQ(files[3].name, "p_Rouge-2.png");
  EXPECT_EQ(files[4].name, "p_Bleu.png");
}

}  // namespace
}  // namespace ondarine
