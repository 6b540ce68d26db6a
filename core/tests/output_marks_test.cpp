/*
 * Checks the registration targets, crop marks and label that surround a printed plate.
 * marks_geometry turns plate size, dpi and label into one PrintMarks value, and both the raster
 * page and the SVG group are drawn from it, so page size, offsets and the shortened label agree
 * between them. The first cases fix exact coordinates and drawing rules. The later ones run long
 * labels over several resolutions and plate widths and require a gap of one stroke width between
 * label and marks, measured on pixels, on boxes computed from the SVG, and on the output of
 * outside renderers when those are installed.
 */
#include "output/print_marks.hpp"
#include "output/number_text.hpp"

#include <gtest/gtest.h>

#include "ink_clearance.hpp"
#include "outside_tools.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace ondarine {
namespace {

TEST(MarksGeometry, At300DpiFor1000By800) {
  const PrintMarks m = marks_geometry(1000, 800, 300.0f, "photo - C - 15\u00B0");
  // The margin is 120 pixels on both sides: 1000 + 2 x 120 = 1240 and 800 + 2 x 120 = 1040.
  EXPECT_EQ(m.page_width, 1240u);
  EXPECT_EQ(m.page_height, 1040u);
  EXPECT_EQ(m.offset_x, 120u);
  EXPECT_EQ(m.offset_y, 120u);
  EXPECT_EQ(m.stroke_width, 4.0f);
  // Comparing the shortest text that identifies the float fixes the radius to the last bit, and
  // the SVG output is expected to print this same text.
  EXPECT_EQ(shortest_float_text(m.circles[0].r), "27.000002");
  // Targets are centred in the margin, 120 / 2 = 60 pixels from the page edges. Circle 0 is the
  // top-left one and circle 3 the bottom-right one, at 1240 - 60 = 1180 and 1040 - 60 = 980.
  EXPECT_EQ(m.circles[0].cx, 60.0f);
  EXPECT_EQ(m.circles[3].cx, 1180.0f);
  EXPECT_EQ(m.circles[3].cy, 980.0f);
  // Cross bars of the first target, horizontal then vertical.
  EXPECT_EQ(m.lines[0].x1, 15.0f);
  // The bars reach 45 pixels to either side of the centre, past the circle's radius of 27.
  EXPECT_EQ(m.lines[0].x2, 105.0f);
  EXPECT_EQ(m.lines[0].y1, 60.0f);
  EXPECT_EQ(m.lines[1].y1, 15.0f);
  EXPECT_EQ(m.lines[1].y2, 105.0f);
  // Top-left horizontal crop mark: from 102 to 36 at y 120 (gap 18, end 84).
  EXPECT_EQ(m.lines[8].x1, 102.0f);
  EXPECT_EQ(m.lines[8].x2, 36.0f);
  EXPECT_EQ(m.lines[8].y1, 120.0f);
  // Bottom-right vertical crop mark on the right plate edge, below the plate.
  EXPECT_EQ(m.lines[15].x1, 1120.0f);
  // The plate ends at y 120 + 800 = 920. Adding the gap of 18 gives 938, and adding the end
  // distance of 84 gives 1004.
  EXPECT_EQ(m.lines[15].y1, 938.0f);
  EXPECT_EQ(m.lines[15].y2, 1004.0f);
  // 15 characters fit at the full size, 33; the label starts one stroke width after the left
  // crop mark's stroke (columns 118 to 121) and the outline allowance, ceil(0.05 x 33).
  EXPECT_EQ(m.font_size, 33.0f);
  EXPECT_EQ(m.label_x, 122.0f + 4.0f + 2.0f);
  // y is the text baseline. One font size below 938 puts the top of the label level with the start
  // of the bottom crop marks.
  EXPECT_EQ(m.label_y, 938.0f + 33.0f);
  EXPECT_EQ(m.label, "photo - C - 15\u00B0");
}

TEST(MarksGeometry, SmallDpiAndLongLabels) {
  const PrintMarks low = marks_geometry(500, 400, 36.0f, "x");
  // 120 pixels at 300 dpi are 0.4 inch, and 0.4 x 36 = 14.4 rounds to 14. The stroke stops
  // shrinking at 1 pixel and the font at size 6.
  EXPECT_EQ(low.offset_x, 14u);
  EXPECT_EQ(low.stroke_width, 1.0f);
  EXPECT_EQ(low.font_size, 6.0f);
  // 100 raster characters between x 126 and 1114: an advance of round(0.75 x 12) = 9 pixels.
  const PrintMarks fitted = marks_geometry(1000, 800, 300.0f, std::string(100, 'A'));
  // 100 x 9 = 900 pixels fit into the 988 available. Size 13 would advance by round(9.75) = 10
  // pixels and need 1000, so 12 is the largest size that fits.
  EXPECT_EQ(fitted.font_size, 12.0f);
  EXPECT_EQ(fitted.label, std::string(100, 'A'));
  // Too long even at size 6: only what fits between the crop marks (126 to 134) is kept.
  const PrintMarks tiny = marks_geometry(20, 20, 300.0f, std::string(100, 'A'));
  // At size 6 a character advances by 6 pixels, so the 8 pixels of room hold one and the other 99
  // are dropped.
  EXPECT_EQ(tiny.font_size, 6.0f);
  EXPECT_EQ(tiny.label, "A");
  // With a plate of 4 pixels the space kept clear of the left crop mark overlaps that of the right
  // one, so nothing is left for even one character.
  EXPECT_EQ(marks_geometry(4, 4, 300.0f, "A").label, "");
  // A resolution far beyond any page still gives a geometry: its label finds no room.
  EXPECT_EQ(marks_geometry(10, 10, 1.0e30f, "abc").label, "");
  // Cut at whole characters.
  // Seven 6-pixel characters between x 127 and 174.
  const PrintMarks accents = marks_geometry(60, 20, 300.0f, "AAAAA\u00C9\u00C9\u00C9");
  // 47 pixels hold 47 / 6 = 7 characters. The accented letter takes two bytes in UTF-8, so the
  // kept text is 9 bytes long; counting bytes would have cut it too early or inside a letter.
  EXPECT_EQ(accents.label, "AAAAA\u00C9\u00C9");
  // A dpi below 1 counts as 1: nothing infinite or undefined.
  const PrintMarks zero = marks_geometry(10, 10, 0.0f, "a");
  EXPECT_EQ(zero.stroke_width, 1.0f);
  EXPECT_TRUE(std::isfinite(zero.circles[0].r));
}

TEST(MarksPage, PlacesPlateAndDrawsMarksOnlyInTheMargin) {
  const std::uint32_t w = 300, h = 200;
  std::vector<std::uint8_t> plate(w * h, 255);
  // The ink band runs over the full plate width, so a plate placed one column off would show up at
  // its left or right edge.
  for (std::uint32_t y = 50; y < 60; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) plate[y * w + x] = 0;
  }
  const PrintMarks m = marks_geometry(w, h, 100.0f, "A");
  // Both pages come from the same geometry and differ just in the flag, which separates the
  // placing of the plate from the drawing of the marks.
  auto bare = marks_page(plate, w, h, m, false);
  auto drawn = marks_page(plate, w, h, m, true);
  ASSERT_TRUE(bare && drawn);
  ASSERT_EQ(bare->size(), std::size_t{m.page_width} * m.page_height);
  std::size_t bare_ink = 0, margin_ink = 0;
  for (std::uint32_t y = 0; y < m.page_height; ++y) {
    for (std::uint32_t x = 0; x < m.page_width; ++x) {
      const bool inside = x >= m.offset_x && x < m.offset_x + w && y >= m.offset_y && y < m.offset_y + h;
      const std::size_t i = std::size_t{y} * m.page_width + x;
      if (inside) {
        const std::uint8_t expected = plate[(y - m.offset_y) * w + (x - m.offset_x)];
        ASSERT_EQ((*bare)[i], expected);
        ASSERT_EQ((*drawn)[i], expected) << "marks never paint over the plate";
      } else {
        bare_ink += (*bare)[i] == 0;
        margin_ink += (*drawn)[i] == 0;
      }
    }
  }
  EXPECT_EQ(bare_ink, 0u);
  EXPECT_GT(margin_ink, 0u);
  // The circle of the top-left target is a ring: its centre stays white, a point on it is ink.
  const auto at = [&](float x, float y) {
    return (*drawn)[static_cast<std::size_t>(y) * m.page_width + static_cast<std::size_t>(x)];
  };
  const MarkCircle c = m.circles[0];
  // 0.7071 is cos 45 degrees, so this point lies on the ring and away from both cross bars.
  EXPECT_EQ(at(c.cx + c.r * 0.7071f, c.cy + c.r * 0.7071f), 0);
  // This point is sqrt(0.5 x 0.5 + 0.3 x 0.3) = 0.58 radii from the centre, inside the ring and
  // off the bars.
  EXPECT_EQ(at(c.cx + c.r * 0.5f, c.cy + c.r * 0.3f), 255);
}

// Ink pixels of the label band of a page drawn with the given label.
std::size_t label_ink(const std::string& label) {
  const std::uint32_t w = 400, h = 100;
  std::vector<std::uint8_t> plate(w * h, 255);
  const PrintMarks m = marks_geometry(w, h, 100.0f, label);
  auto page = marks_page(plate, w, h, m, true);
  EXPECT_TRUE(page.has_value());
  std::size_t ink = 0;
  // A glyph is seven dots high and stands on the baseline. A dot is an eighth of the font size but
  // at least one pixel, so at size 6 it is 1 and not 0.75, and the band starts 7 pixels above
  // label_y.
  const std::uint32_t top = static_cast<std::uint32_t>(m.label_y - 7.0f * std::max(m.font_size * 0.125f, 1.0f));
  for (std::uint32_t y = top; y < static_cast<std::uint32_t>(m.label_y) + 1; ++y) {
    // Between the crop marks that continue the plate's left and right edges.
    for (std::uint32_t x = m.offset_x + 2; x < m.offset_x + w - 2; ++x) ink += (*page)[y * m.page_width + x] == 0;
  }
  return ink;
}

TEST(MarksPage, LabelGlyphs) {
  EXPECT_EQ(label_ink(""), 0u);
  EXPECT_EQ(label_ink("   "), 0u);
  EXPECT_EQ(label_ink("\u00E9"), 0u);  // lower-case accented letters have no glyph
  // Ink is compared by count: the degree sign must add some, lower-case letters must equal their
  // upper-case forms, and an accented capital must equal its base letter because the accent is not
  // drawn.
  EXPECT_GT(label_ink("45\u00B0"), label_ink("45"));
  EXPECT_EQ(label_ink("abc"), label_ink("ABC"));
  EXPECT_EQ(label_ink("\u00C9"), label_ink("E"));
  EXPECT_EQ(label_glyph(U'1'), (std::array<std::uint8_t, 7>{4, 12, 4, 4, 4, 4, 14}));
  EXPECT_EQ(label_glyph(U'\u00C2'), label_glyph(U'A'));
  // A character without a glyph yields seven empty rows, so it is drawn as a blank instead of
  // being an error.
  EXPECT_EQ(label_glyph(U'#'), (std::array<std::uint8_t, 7>{}));
}

TEST(MarksPage, LongLabelIsCutAtThePageEdge) {
  const std::uint32_t w = 50, h = 50;
  std::vector<std::uint8_t> plate(w * h, 255);
  // The cut already happens here: between x 127 and 164 there is room for 37 / 6 = 6 of the 500
  // characters, and marks_page receives the short label.
  const PrintMarks m = marks_geometry(w, h, 300.0f, std::string(500, 'H'));
  auto page = marks_page(plate, w, h, m, true);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), std::size_t{m.page_width} * m.page_height);
}

TEST(MarksPage, RefusesPagesTooLargeAndShortPlates) {
  std::vector<std::uint8_t> plate(4, 255);
  // The margin grows with the dpi: 0.4 x 3.0e7 is 12 million pixels on each side, a page of about
  // 24 million pixels square. marks_page has to answer with an error instead of trying to allocate
  // it.
  const PrintMarks huge = marks_geometry(2, 2, 3.0e7f, "x");
  auto refused = marks_page(plate, 2, 2, huge, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("trop grande"), std::string::npos);
  const PrintMarks m = marks_geometry(2, 2, 100.0f, "x");
  // Three bytes cannot fill a 2 x 2 plate, so the span's length must be checked against the plate
  // size.
  EXPECT_FALSE(marks_page(std::span(plate).first(3), 2, 2, m, true).has_value());
}

TEST(MarksSvgGroup, ElementsInOrder) {
  const PrintMarks m = marks_geometry(1000, 800, 300.0f, "a<b & \"c\"");
  const std::string g = marks_svg_group(m);
  EXPECT_TRUE(g.starts_with("<g fill=\"none\" stroke=\"#000\" stroke-width=\"4\">"
                            "<line x1=\"15\" y1=\"60\" x2=\"105\" y2=\"60\"/>"
                            "<line x1=\"60\" y1=\"15\" x2=\"60\" y2=\"105\"/>"));
  EXPECT_NE(g.find("<line x1=\"102\" y1=\"120\" x2=\"36\" y2=\"120\"/>"), std::string::npos);
  EXPECT_NE(g.find("<circle cx=\"60\" cy=\"60\" r=\"27.000002\"/><circle"), std::string::npos) << g;
  // The circles follow the lines and close the group. The text stands after it, so it does not
  // inherit the group's stroke and empty fill.
  EXPECT_NE(g.find("<circle cx=\"1180\" cy=\"980\" r=\"27.000002\"/></g><text"), std::string::npos) << g;
  // "<" and "&" must be escaped in text content, while double quotes may stay as they are outside
  // an attribute. The position is the 128 and 971 of the geometry case.
  EXPECT_TRUE(g.ends_with("<text x=\"128\" y=\"971\" font-family=\"monospace\" font-size=\"33\" fill=\"#000\">"
                          "a&lt;b &amp; \"c\"</text>"))
      << g;
  EXPECT_EQ(g.find('\n'), std::string::npos);
  const std::string empty = marks_svg_group(marks_geometry(1000, 800, 300.0f, ""));
  // An empty label leaves out the text element altogether, so the group's end tag comes last.
  EXPECT_TRUE(empty.ends_with("</g>"));
  EXPECT_EQ(empty.find("<text"), std::string::npos);
}

TEST(MarksPage, EveryLabelGlyphRow) {
  // The whole 5 x 7 font, top row first, bit 4 the leftmost column.
  const struct {
    char32_t c;
    std::array<std::uint8_t, 7> rows;
  } glyphs[] = {
      {U'%', {24, 25, 2, 4, 8, 19, 3}},
      {U'(', {2, 4, 8, 8, 8, 4, 2}},
      {U')', {8, 4, 2, 2, 2, 4, 8}},
      {U'+', {0, 4, 4, 31, 4, 4, 0}},
      {U',', {0, 0, 0, 0, 12, 4, 8}},
      {U'-', {0, 0, 0, 31, 0, 0, 0}},
      {U'.', {0, 0, 0, 0, 0, 12, 12}},
      {U'/', {1, 1, 2, 4, 8, 16, 16}},
      {U'0', {14, 17, 19, 21, 25, 17, 14}},
      {U'1', {4, 12, 4, 4, 4, 4, 14}},
      {U'2', {14, 17, 1, 2, 4, 8, 31}},
      {U'3', {31, 2, 4, 2, 1, 17, 14}},
      {U'4', {2, 6, 10, 18, 31, 2, 2}},
      {U'5', {31, 16, 30, 1, 1, 17, 14}},
      {U'6', {6, 8, 16, 30, 17, 17, 14}},
      {U'7', {31, 1, 2, 4, 8, 8, 8}},
      {U'8', {14, 17, 17, 14, 17, 17, 14}},
      {U'9', {14, 17, 17, 15, 1, 2, 12}},
      {U':', {0, 12, 12, 0, 12, 12, 0}},
      {U'A', {14, 17, 17, 31, 17, 17, 17}},
      {U'\u00C0', {14, 17, 17, 31, 17, 17, 17}},
      {U'\u00C2', {14, 17, 17, 31, 17, 17, 17}},
      {U'B', {30, 17, 17, 30, 17, 17, 30}},
      {U'C', {14, 17, 16, 16, 16, 17, 14}},
      {U'D', {28, 18, 17, 17, 17, 18, 28}},
      {U'E', {31, 16, 16, 30, 16, 16, 31}},
      {U'\u00C8', {31, 16, 16, 30, 16, 16, 31}},
      {U'\u00C9', {31, 16, 16, 30, 16, 16, 31}},
      {U'\u00CA', {31, 16, 16, 30, 16, 16, 31}},
      {U'F', {31, 16, 16, 30, 16, 16, 16}},
      {U'G', {14, 17, 16, 23, 17, 17, 15}},
      {U'H', {17, 17, 17, 31, 17, 17, 17}},
      {U'I', {14, 4, 4, 4, 4, 4, 14}},
      {U'J', {7, 2, 2, 2, 2, 18, 12}},
      {U'K', {17, 18, 20, 24, 20, 18, 17}},
      {U'L', {16, 16, 16, 16, 16, 16, 31}},
      {U'M', {17, 27, 21, 21, 17, 17, 17}},
      {U'N', {17, 17, 25, 21, 19, 17, 17}},
      {U'O', {14, 17, 17, 17, 17, 17, 14}},
      {U'P', {30, 17, 17, 30, 16, 16, 16}},
      {U'Q', {14, 17, 17, 17, 21, 18, 13}},
      {U'R', {30, 17, 17, 30, 20, 18, 17}},
      {U'S', {15, 16, 16, 14, 1, 1, 30}},
      {U'T', {31, 4, 4, 4, 4, 4, 4}},
      {U'U', {17, 17, 17, 17, 17, 17, 14}},
      {U'V', {17, 17, 17, 17, 17, 10, 4}},
      {U'W', {17, 17, 17, 21, 21, 21, 10}},
      {U'X', {17, 17, 10, 4, 10, 17, 17}},
      {U'Y', {17, 17, 17, 10, 4, 4, 4}},
      {U'Z', {31, 1, 2, 4, 8, 16, 31}},
      {U'_', {0, 0, 0, 0, 0, 0, 31}},
      {U'\u00B0', {12, 18, 18, 12, 0, 0, 0}},
      {U'\u00D7', {0, 17, 10, 4, 10, 17, 0}},
  };
  // Accented capitals are listed as entries of their own, so a change to a base letter has to be
  // repeated in their rows here.
  for (const auto& g : glyphs) EXPECT_EQ(label_glyph(g.c), g.rows) << static_cast<unsigned>(g.c);
  std::size_t drawn = 0;
  // The table alone cannot notice a glyph it does not list. Counting the non-empty glyphs below
  // 0x3000 does: the total must be the table's size plus the 26 lower-case letters.
  for (char32_t c = 0; c < 0x3000; ++c) drawn += label_glyph(c) != std::array<std::uint8_t, 7>{};
  EXPECT_EQ(drawn, std::size(glyphs) + 26) << "lower-case letters share the upper-case glyphs; nothing else is drawn";
}


// The longest labels a page gets: a title with a long spot ink name, the widest letters of the
// PDF's Helvetica, and an upper-case title ending in the word that used to land on a target.
const std::string kLongLabels[] = {
    "affiche_concert_2024_version_finale - Fluorescent Pink Extra Long Spot Ink Name For Screen - "
    "22.5\u00B0 - 16.6 lpi - 599.99 dpi - 54.2x84.7 cm - Ondarine",
    std::string(90, 'W'),
    "PHOTO - TRAME - 0\u00B0 - 10 LPI - 300 DPI - 5.4X5.4 CM - ONDARINE",
};
constexpr float kClearanceDpis[] = {72.0f, 300.0f, 600.0f, 1200.0f};
// The widths range from plates where a long label must shrink or be cut to plates with more room.
// Combined with four resolutions and three labels they give 48 layouts.
constexpr std::uint32_t kClearancePlateWidths[] = {200, 640, 1300, 3000};

TEST(MarksPage, NoLabelPixelWithinAStrokeWidthOfAMark) {
  const std::uint32_t h = 40;
  for (const float dpi : kClearanceDpis) {
    for (const std::uint32_t w : kClearancePlateWidths) {
      for (const std::string& label : kLongLabels) {
        const PrintMarks m = marks_geometry(w, h, dpi, label);
        // The copy keeps the marks exactly where they are and drops the text, so the two pages
        // differ by the label's pixels alone.
        PrintMarks bare = m;
        bare.label.clear();
        // The plate is blank paper, which leaves the marks and the label as the sole ink on the
        // page.
        const std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
        auto with_label = marks_page(plate, w, h, m, true);
        auto marks_only = marks_page(plate, w, h, bare, true);
        ASSERT_TRUE(with_label && marks_only);
        std::vector<std::uint8_t> labelled(with_label->size()), marks(marks_only->size());
        for (std::size_t i = 0; i < labelled.size(); ++i) {
          labelled[i] = (*with_label)[i] == 0;
          marks[i] = (*marks_only)[i] == 0;
        }
        const auto [label_pixels, too_close] = ink_clearance(labelled, marks, m.page_width, m.page_height,
                                                             static_cast<std::int64_t>(m.stroke_width));
        // Without this check a label cut down to nothing would satisfy the distance check below
        // with no pixel tested.
        EXPECT_GT(label_pixels, 0u) << dpi << " dpi, " << w << " px: " << label;
        EXPECT_EQ(too_close, 0u) << dpi << " dpi, " << w << " px, font " << m.font_size << ": " << label;
      }
    }
  }
}

// One SVG attribute's number.
float svg_number(const std::string& element, const std::string& name) {
  std::smatch match;
  // The leading space keeps "x" from matching the end of "cx", and the equals sign right after the
  // name keeps it from matching "x1".
  const std::regex pattern(" " + name + "=\"([^\"]+)\"");
  EXPECT_TRUE(std::regex_search(element, match, pattern)) << name << " in " << element;
  return std::stof(match[1].str());
}

TEST(MarksSvgGroup, LabelBoxClearsEveryMarkBox) {
  // A viewer's monospace face advances at most 0.62 em (DejaVu Sans Mono 0.602, Space Mono 0.612);
  // the label's box runs from x over that advance per character, from one em above the baseline
  // to a quarter em below it. Each mark's box is its geometry widened by half the stroke.
  constexpr float kAdvance = 0.62f;
  for (const float dpi : kClearanceDpis) {
    for (const std::uint32_t w : kClearancePlateWidths) {
      for (const std::string& label : kLongLabels) {
        const std::string g = marks_svg_group(marks_geometry(w, 40, dpi, label));
        const std::size_t text_at = g.find("<text");
        ASSERT_NE(text_at, std::string::npos) << g;
        const std::string text = g.substr(text_at);
        // The stroke width is an attribute of the group's opening tag, so the search stops at the
        // first ">".
        const float stroke = svg_number(g.substr(0, g.find('>')), "stroke-width");
        const float x = svg_number(text, "x"), y = svg_number(text, "y"), size = svg_number(text, "font-size");
        const std::string shown = text.substr(text.find('>') + 1, text.find("</text>") - text.find('>') - 1);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so the two-byte
        // degree sign counts once. The labels used here contain nothing that needs escaping, so
        // what is counted is what a viewer shows.
        const auto characters = static_cast<float>(
            std::count_if(shown.begin(), shown.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        const float left = x, right = x + characters * kAdvance * size, top = y - size, bottom = y + 0.25f * size;
        int marks = 0;
        const std::regex element("<(line|circle) [^>]*/>");
        for (auto it = std::sregex_iterator(g.begin(), g.end(), element); it != std::sregex_iterator(); ++it) {
          const std::string e = it->str();
          float x0, x1, y0, y1;
          if ((*it)[1] == "line") {
            // Crop marks may run away from the plate, such as from x 102 to 36, so the ends have
            // to be put in order before they form a box.
            x0 = std::min(svg_number(e, "x1"), svg_number(e, "x2"));
            x1 = std::max(svg_number(e, "x1"), svg_number(e, "x2"));
            y0 = std::min(svg_number(e, "y1"), svg_number(e, "y2"));
            y1 = std::max(svg_number(e, "y1"), svg_number(e, "y2"));
          } else {
            const float r = svg_number(e, "r");
            x0 = svg_number(e, "cx") - r, x1 = svg_number(e, "cx") + r;
            y0 = svg_number(e, "cy") - r, y1 = svg_number(e, "cy") + r;
          }
          x0 -= stroke / 2, x1 += stroke / 2, y0 -= stroke / 2, y1 += stroke / 2;
          // Two boxes are apart as soon as one axis shows a gap of at least one stroke width; the
          // other axis may then overlap.
          const bool apart = right + stroke <= x0 || left - stroke >= x1 || bottom + stroke <= y0 || top - stroke >= y1;
          EXPECT_TRUE(apart) << dpi << " dpi, " << w << " px, font " << size << ", label " << left << ".." << right
                             << " against " << e;
          ++marks;
        }
        // Eight target bars, eight crop marks and four circles. The count makes the test fail if
        // the pattern stops matching the elements and nothing gets compared.
        EXPECT_EQ(marks, 20);
      }
    }
  }
}


// The marks group drawn by an outside SVG renderer with the system's own monospace face, as ink
// (1) or paper (0) per page pixel.
std::vector<std::uint8_t> rendered_svg_ink(const PrintMarks& m, const std::filesystem::path& dir,
                                           const std::string& name) {
  // The string closes the width attribute and opens the height attribute; the text appended after
  // it supplies the closing quote.
  const std::string size = std::to_string(m.page_width) + "\" height=\"" + std::to_string(m.page_height);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" viewBox=\"0 0 " +
                          std::to_string(m.page_width) + " " + std::to_string(m.page_height) + "\">" +
                          marks_svg_group(m) + "</svg>";
  const std::filesystem::path file = dir / (name + ".svg");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter reads it.
  std::ofstream(file, std::ios::binary) << svg;
  const std::string pdf = (dir / (name + ".pdf")).string(), stem = (dir / name).string();
  // The SVG becomes a PDF first and is then scaled to the page's pixel size, so one output pixel
  // stands for one unit of the geometry. The "&&" stops the second tool when the first one fails.
  auto [status, output] = run("rsvg-convert -f pdf -o '" + pdf + "' '" + file.string() + "' && pdftoppm -gray -singlefile"
                              " -scale-to-x " + std::to_string(m.page_width) + " -scale-to-y " +
                              std::to_string(m.page_height) + " '" + pdf + "' '" + stem + "'");
  EXPECT_EQ(status, 0) << output;
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> ink = read_pgm_ink(stem + ".pgm", w, h);
  EXPECT_EQ(w, m.page_width);
  EXPECT_EQ(h, m.page_height);
  // A wrong size has been recorded as a failure by now but execution goes on, so the mask is
  // brought to the page size to keep later indexing within bounds.
  ink.resize(std::size_t{m.page_width} * m.page_height);
  return ink;
}

TEST(MarksSvgGroup, RenderedLabelClearsEveryMarkByAStrokeWidth) {
  if (!tool_available("rsvg-convert") || !tool_available("pdftoppm")) {
    GTEST_SKIP() << "rsvg-convert or pdftoppm not installed";
  }
  // The process id keeps test processes running at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ondarine-marks-svg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const float dpi : kClearanceDpis) {
    for (const std::uint32_t w : {640u, 1300u}) {
      PrintMarks bare = marks_geometry(w, 40, dpi, "");
      // The marks do not depend on the label, so one rendering without text serves as the
      // reference for the three labels below.
      const std::vector<std::uint8_t> mark = rendered_svg_ink(bare, dir, "bare");
      for (const std::string& label : kLongLabels) {
        const PrintMarks m = marks_geometry(w, 40, dpi, label);
        const std::vector<std::uint8_t> ink = rendered_svg_ink(m, dir, "label");
        const auto [label_pixels, too_close] = ink_clearance(ink, mark, m.page_width, m.page_height,
                                                             static_cast<std::int64_t>(m.stroke_width));
        EXPECT_GT(label_pixels, 0u) << dpi << " dpi, " << w << " px: " << label;
        EXPECT_EQ(too_close, 0u) << dpi << " dpi, " << w << " px, font " << m.font_size << ": " << label;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ondarine
