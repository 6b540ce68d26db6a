/*
 * Tests the SVG export, from string checks on tiny plates up to files of tens of megabytes read
 * back by outside programs. Each test fills plate bitmaps (one byte a pixel, 0 for ink and 255 for
 * bare), image parameters and a document with one title a plate, then passes all three to the
 * export functions. The small tests look for exact pieces of markup in the returned bytes, while
 * the large ones have xmllint parse them and rsvg-convert draw them. Tests that need those
 * programs are skipped where they are not installed.
 */
#include "export/export_plates.hpp"

#include <gtest/gtest.h>

#include "dither/error_diffusion.hpp"
#include "input/decode.hpp"
#include "outside_tools.hpp"
#include "screened_plates.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Looks at the file's bytes as text without copying them. The namespace must be spelled out in the
// call: inside the unnamed namespace this overload hides the one that takes text.
std::pair<int, std::string> xmllint(const ExportFile& file) {
  return ondarine::xmllint(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

// Gives plate i a single ink pixel, at index i, so that no two plates are alike: with w = 4 and
// four plates, the ink goes from left to right along the top row. The count must not exceed w * h,
// or the ink would be written past the end of the plate.
PlateBitmaps make_plates(std::uint32_t w, std::uint32_t h, std::size_t count) {
  PlateBitmaps plates{w, h, {}};
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
    plate[i] = 0;
    plates.plates.push_back(std::move(plate));
  }
  return plates;
}

std::string text_of(const ExportFile& file) { return std::string(file.bytes.begin(), file.bytes.end()); }

// Makes one title a plate, as the exports take them. Only the first carries the given name, as in
// "photo - trame - 15° - 10 lpi"; the others say "x", so an expected text that holds an ink name
// can come from the first title or from the inks, not from a later title.
ExportDocument document(std::size_t plates, const std::string& first) {
  ExportDocument doc{"photo", {}};
  for (std::size_t i = 0; i < plates; ++i) {
    doc.titles.push_back("photo - " + (i == 0 ? first : std::string("x")) + " - 15\u00B0 - 10 lpi");
  }
  return doc;
}

// Layers are asked for, but a single plate has nothing to separate: the file must carry no
// Inkscape attribute and take the plate's name, not the "_couches" name of a layered file.
TEST(ExportSvg, OnePlateIsAlwaysAPlainFile) {
  ImgParams img;
  img.svg_out = "layers";
  const std::vector<ExportFile> files = export_svg_plates(make_plates(4, 3, 1), img, document(1, "trame"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "photo_trame.svg");
  EXPECT_EQ(text_of(files[0]).find("inkscape"), std::string::npos);
}

TEST(ExportSvg, CmykLayersWithInkColours) {
  ImgParams img;
  img.mode = "cmyk";
  img.svg_out = "layersInk";
  img.svg_smooth = false;
  const std::vector<ExportFile> files = export_svg_plates(make_plates(4, 3, 4), img, document(4, "C"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "photo_couches.svg");
  const std::string svg = text_of(files[0]);
  // Plates exported as layers get no rectangle at all, unlike the composite, which lays its paper
  // down as one.
  EXPECT_EQ(svg.find("<rect"), std::string::npos);
  std::size_t at = 0;
  const char* layers[][2] = {{"C", "#00A0E9"}, {"M", "#E4007F"}, {"Y", "#FFF100"}, {"K", "#1A1A1A"}};
  for (const auto& layer : layers) {
    // The expected text runs from the group's opening tag into its first path, so it ties the
    // layer's name, its blend mode and its colour together. It depends on the order of the
    // attributes.
    const std::string expected = std::string("<g id=\"") + layer[0] + "\" inkscape:groupmode=\"layer\" inkscape:label=\"" +
                                 layer[0] + "\" style=\"mix-blend-mode:multiply\"><path fill=\"" + layer[1] + "\"";
    // Searching from the previous match rather than from the start also proves the order: a Y
    // layer written before M would not be found.
    const std::size_t found = svg.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected;
    at = found;
  }
  // With "layers" instead of "layersInk" the same plates come out black and without a blend mode.
  // K is the layer looked at, and its fill is pure black here, not the ink's #1A1A1A.
  img.svg_out = "layers";
  const std::string black = text_of(export_svg_plates(make_plates(4, 3, 4), img, document(4, "C"))[0]);
  EXPECT_EQ(black.find("multiply"), std::string::npos);
  EXPECT_NE(black.find("<g id=\"K\" inkscape:groupmode=\"layer\" inkscape:label=\"K\"><path fill=\"#000000\""),
            std::string::npos);
}

TEST(ExportSvg, FilesPerPlateWithSameNamesAndMarks) {
  ImgParams img;
  img.mode = "spot";
  // Two inks of the same name would give two files of the same name, and one would overwrite the
  // other in a folder; the second therefore gets "-2".
  img.inks = {{"Rouge", "#FF0000", 15.0f}, {"Rouge", "#AA0000", 75.0f}};
  img.marks = true;
  img.svg_out = "files";
  const std::vector<ExportFile> files = export_svg_plates(make_plates(1000, 800, 2), img, document(2, "Rouge"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "photo_Rouge.svg");
  EXPECT_EQ(files[1].name, "photo_Rouge-2.svg");
  const std::string svg = text_of(files[0]);
  // The marks add 120 pixels on every side: 1000 + 240 = 1240 and 800 + 240 = 1040. At 300 pixels
  // an inch that makes 1240 / 300 = 4.1333 and 1040 / 300 = 3.4667 inches.
  EXPECT_NE(svg.find("width=\"4.1333in\" height=\"3.4667in\" viewBox=\"0 0 1240 1040\""), std::string::npos);
  // The plate is moved by the same margin, so that its first pixel lands inside the marks.
  EXPECT_NE(svg.find("transform=\"translate(120 120)\""), std::string::npos);
  EXPECT_NE(svg.find(">photo - Rouge - 15\u00B0 - 10 lpi</text>"), std::string::npos);
}

TEST(ExportSvg, CompositeWithUnderbaseAndPaper) {
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"Rouge", "#FF0000", 15.0f}, {"Bleu", "#0000FF", 75.0f}};
  // The underbase takes a plate of its own, before the inks: hence three plates for two inks, the
  // first of them exported as "Blanc".
  img.under = true;
  img.paper = "#F5F0E6";
  img.marks = true;
  // Wide enough for the whole label between the crop marks.
  const std::optional<ExportFile> file = export_svg_composite(make_plates(600, 20, 3), img, document(3, "Rouge"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "photo_composite.svg");
  const std::string svg = text_of(*file);
  // The paper covers the margins too: 600 + 240 = 840 by 20 + 240 = 260.
  const std::size_t paper = svg.find("<rect id=\"papier\" x=\"0\" y=\"0\" width=\"840\" height=\"260\" fill=\"#F5F0E6\"/>");
  // The attribute after the label differs on purpose in these two searches: the underbase goes
  // straight on to its transform, while an ink layer has a style first.
  const std::size_t blanc = svg.find("<g id=\"Blanc\" inkscape:groupmode=\"layer\" inkscape:label=\"Blanc\" transform=");
  const std::size_t rouge = svg.find("<g id=\"Rouge\" inkscape:groupmode=\"layer\" inkscape:label=\"Rouge\" style=");
  const std::size_t bleu = svg.find("<g id=\"Bleu\"");
  // These must stop the test before the positions are compared: npos is the largest value of its
  // type, so a missing last layer would pass the "less than" checks below.
  ASSERT_NE(paper, std::string::npos);
  ASSERT_NE(blanc, std::string::npos);
  ASSERT_NE(rouge, std::string::npos);
  ASSERT_NE(bleu, std::string::npos);
  // SVG paints in document order, so the paper has to come first, then the white underbase, then
  // the inks over it.
  EXPECT_LT(paper, blanc);
  EXPECT_LT(blanc, rouge);
  EXPECT_LT(rouge, bleu);
  EXPECT_NE(svg.find("<path fill=\"#ffffff\""), std::string::npos);
  EXPECT_NE(svg.find(">photo - composite - 15\u00B0 - 10 lpi</text>"), std::string::npos);
  // Without plates there is nothing to draw: the composite gives no file and the plate export an
  // empty list, neither of them a file without content.
  EXPECT_FALSE(export_svg_composite(PlateBitmaps{}, img, document(0, "")).has_value());
  EXPECT_TRUE(export_svg_plates(PlateBitmaps{}, img, document(0, "")).empty());
}

TEST(ExportSvg, XmllintAcceptsEveryProduct) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  ImgParams img;
  img.mode = "spot";
  // Names made of the characters that XML gives a meaning to; they end up in attributes such as
  // the layer labels, where a raw quote or "<" would break the file.
  img.inks = {{"A & <B>", "#FF0000", 15.0f}, {"\"quoted\"", "#0000FF", 75.0f}};
  img.under = true;
  // Written out as it stands, this value would close the fill attribute and its element, then open
  // another element that is never closed, and xmllint would report it.
  img.paper = "\"/><evil attr='1'>&";
  for (const bool marks : {false, true}) {
    for (const std::string out : {"files", "layers", "layersInk"}) {
      img.marks = marks;
      img.svg_out = out;
      const PlateBitmaps plates = make_plates(12, 9, 3);
      ExportDocument doc = document(3, "A___B_");
      // The control character is a case apart: XML 1.0 forbids it even as a character reference,
      // so escaping is not enough and it must not reach the file.
      doc.titles[0] += " <&> \x02";
      std::vector<ExportFile> files = export_svg_plates(plates, img, doc);
      files.push_back(*export_svg_composite(plates, img, doc));
      for (const ExportFile& file : files) {
        const auto [status, messages] = xmllint(file);
        EXPECT_EQ(status, 0) << file.name << "\n" << messages;
      }
    }
  }
}

// An error-diffusion plate of a tone that swells from light to dark and back: fine separate
// dots, dots merging into one large ink area, and that area's many holes.
PlateBitmaps diffused_plate(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double tone = 0.5 + 0.45 * std::sin(x * 0.004) * std::cos(y * 0.005);
      // Only the first channel carries the tone, the others stay at 255. The tone runs from 0.05
      // to 0.95, that is from 13 to 242, so no region is forced to be wholly empty or wholly full.
      rgba[(std::size_t{y} * w + x) * 4] = static_cast<std::uint8_t>(std::lround(tone * 255.0));
    }
  }
  const std::vector<std::uint8_t> dithered = error_diffuse(rgba, w, h, 1, DitherParams{}, 1);
  std::vector<std::uint8_t> plate(std::size_t{w} * h);
  // Turns the meaning round: a pixel that the diffusion left set becomes ink, which a plate stores
  // as 0. A higher tone therefore gives more ink.
  for (std::size_t i = 0; i < plate.size(); ++i) plate[i] = dithered[i * 4] != 0 ? 0 : 255;
  return PlateBitmaps{w, h, {std::move(plate)}};
}

// Sizes of the path data of every path element.
std::vector<std::size_t> path_data_sizes(const std::string& svg) {
  std::vector<std::size_t> sizes;
  // The space before the d keeps attributes that merely end in d, such as id, from matching. The
  // four characters searched for are skipped before measuring: for ' d="M0 0"' at position 0 the
  // closing quote is at 8, and 8 - 4 = 4. If that quote were missing, the size would come out huge
  // and fail the callers' limit.
  for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    sizes.push_back(svg.find('"', at + 4) - (at + 4));
  }
  return sizes;
}

// Exports one plate both as PNG and as SVG and compares them pixel by pixel, which checks the
// traced outlines, holes included, without writing any expected path data.
TEST(ExportSvg, LargeDiffusedPlateDrawnByRsvgEqualsThePngPlate) {
  if (!tool_available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  constexpr std::uint32_t w = 1700, h = 1250;  // 2.1 megapixels
  const PlateBitmaps plates = diffused_plate(w, h);
  ImgParams img;
  // With no simplification and no curves the outlines follow the pixel edges exactly; the
  // comparison below allows no differing pixel and would fail otherwise.
  img.svg_eps = 0.0f;
  img.svg_smooth = false;
  const auto png = export_png_plates(plates, img, document(1, "trame"));
  ASSERT_TRUE(png.has_value() && png->size() == 1u);
  const auto png_plate = decode_image_memory(png->front().bytes);
  ASSERT_TRUE(png_plate.has_value()) << png_plate.error();
  ASSERT_EQ(png_plate->width, w);
  ASSERT_EQ(png_plate->height, h);

  const std::vector<ExportFile> files = export_svg_plates(plates, img, document(1, "trame"));
  ASSERT_EQ(files.size(), 1u);
  const std::string svg = text_of(files[0]);
  const std::vector<std::size_t> sizes = path_data_sizes(svg);
  // One plate has to be spread over several path elements, since no single one may reach the size
  // checked on the next line.
  EXPECT_GT(sizes.size(), 1u);
  for (const std::size_t size : sizes) EXPECT_LT(size, 1000000u);
  std::string messages;
  const std::vector<std::uint8_t> drawn = rsvg_render_gray(svg, w, h, &messages);
  ASSERT_EQ(drawn.size(), std::size_t{w} * h) << "rsvg-convert refused the file (" << svg.size() << " bytes):\n"
                                              << messages;
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    // The count goes up only for a differing pixel, and its value before that tells whether it is
    // the first. The index is turned back into a position below: 3405 in a picture 1700 wide is x
    // 5, y 2.
    if (drawn[i] != png_plate->pixels[i * 4] && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first at " << first % w << "," << first / w;

  // At the default settings (simplified, smooth curves) the file is read with libxml2's default
  // limits by both tools.
  const ImgParams defaults;
  const std::vector<ExportFile> default_files = export_svg_plates(plates, defaults, document(1, "trame"));
  ASSERT_EQ(default_files.size(), 1u);
  const std::string default_svg = text_of(default_files[0]);
  for (const std::size_t size : path_data_sizes(default_svg)) EXPECT_LT(size, 1000000u);
  const auto [status, lint] = xmllint(default_files[0]);
  EXPECT_EQ(status, 0) << lint.substr(0, 2000);
  // Only the size is checked here, as smoothed curves no longer match the pixels.
  EXPECT_EQ(rsvg_render_gray(default_svg, w, h, &messages).size(), std::size_t{w} * h) << messages;
}

TEST(ExportSvg, LargeLayeredFileDrawsEveryPlate) {
  if (!tool_available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  constexpr std::uint32_t w = 1200, h = 900;
  PlateBitmaps plates = diffused_plate(w, h);
  // A second plate: the first one's negative, so that the two together cover every pixel once.
  std::vector<std::uint8_t> negative = plates.plates[0];
  for (std::uint8_t& v : negative) v = static_cast<std::uint8_t>(255 - v);
  plates.plates.push_back(std::move(negative));
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"Rouge", "#FF0000", 15.0f}, {"Bleu", "#0000FF", 75.0f}};
  img.svg_out = "layersInk";
  img.svg_eps = 0.0f;
  img.svg_smooth = false;
  const std::vector<ExportFile> files = export_svg_plates(plates, img, document(2, "Rouge"));
  ASSERT_EQ(files.size(), 1u);
  const std::string svg = text_of(files[0]);
  const std::vector<std::size_t> sizes = path_data_sizes(svg);
  // Two plates would need only two paths if none were split, so more than two shows that the
  // splitting also works inside layers.
  EXPECT_GT(sizes.size(), 2u);
  for (const std::size_t size : sizes) EXPECT_LT(size, 1000000u);
  // Red and blue layers: every pixel shows the ink of the one plate that holds it, in the grey
  // of red where the first plate has ink and in the grey of blue elsewhere.
  std::string messages;
  const std::vector<std::uint8_t> drawn = rsvg_render_gray(svg, w, h, &messages);
  ASSERT_EQ(drawn.size(), std::size_t{w} * h) << messages;
  // Takes the grey of each ink from the drawing itself, at the first ink pixel of its plate, so
  // the test needs no formula for how a colour becomes grey. Both plates must hold some ink, or
  // the index would lie past the end.
  const std::size_t red_at = std::find(plates.plates[0].begin(), plates.plates[0].end(), 0) - plates.plates[0].begin();
  const std::size_t blue_at = std::find(plates.plates[1].begin(), plates.plates[1].end(), 0) - plates.plates[1].begin();
  const std::uint8_t red = drawn[red_at], blue = drawn[blue_at];
  EXPECT_NE(red, blue);
  // Bare paper is drawn as 255, so this rules out a drawing in which the red layer is missing.
  EXPECT_NE(red, 255);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != (plates.plates[0][i] == 0 ? red : blue);
  EXPECT_EQ(differing, 0u);
  // The composite at the default settings reads with libxml2's default limits.
  const std::optional<ExportFile> composite = export_svg_composite(plates, ImgParams{}, document(2, "Rouge"));
  ASSERT_TRUE(composite.has_value());
  for (const std::size_t size : path_data_sizes(text_of(*composite))) EXPECT_LT(size, 1000000u);
  const auto [status, lint] = xmllint(*composite);
  EXPECT_EQ(status, 0) << lint.substr(0, 2000);
}

// Files far beyond the 10,000,000 bytes that libxml2 2.9 readers keep at most without their
// "huge" option, at the default settings: a plain error-diffusion plate and a layered CMYK file.
// Both tools read them whole at their default limits, and the drawing (taken smaller, which
// still reads the whole file) shows ink. One case a test, so that they run side by side; each
// takes 20 to 30 seconds.
struct LargeFile {
  // Becomes the end of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  const char* modes;  // one pattern mode a plate: two letters each
  std::uint32_t width, height;
  // Least size in bytes of the exported file. Without it the test could go on passing after the
  // output had shrunk below the sizes it is meant to try.
  std::size_t at_least;
};

class ExportSvgLarge : public ::testing::TestWithParam<LargeFile> {};

TEST_P(ExportSvgLarge, ReadsAtDefaultLimits) {
  if (!tool_available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  const LargeFile& c = GetParam();
  PlateBitmaps plates{c.width, c.height, {}};
  const std::string modes = c.modes;
  // Cuts the text into pairs, one plate for each: "bnedamrd" gives bn, ed, am and rd. The
  // condition i + 1 < size leaves out a single letter at the end.
  for (std::size_t i = 0; i + 1 < modes.size(); i += 2) {
    plates.plates.push_back(screened_plate(modes.substr(i, 2), c.width, c.height));
  }
  ImgParams img;
  if (plates.plates.size() == 4) {
    img.mode = "cmyk";
    img.svg_out = "layersInk";
  }
  const std::vector<ExportFile> files = export_svg_plates(plates, img, document(plates.plates.size(), "K"));
  ASSERT_EQ(files.size(), 1u);
  const std::string svg = text_of(files[0]);
  EXPECT_GE(svg.size(), c.at_least);
  const auto [status, lint] = xmllint(files[0]);
  EXPECT_EQ(status, 0) << svg.size() << " bytes:\n" << lint.substr(0, 2000);
  std::string messages;
  // A quarter of each side: 4000 by 3500 is drawn at 1000 by 875.
  const std::vector<std::uint8_t> drawn = rsvg_render_gray(svg, c.width / 4, c.height / 4, &messages);
  ASSERT_EQ(drawn.size(), std::size_t{c.width / 4} * (c.height / 4)) << svg.size() << " bytes:\n"
                                                                    << messages.substr(0, 2000);
  // A blank drawing would have the right size too, so at least one pixel must be darker than mid
  // grey. The size check above also makes sure that there is a smallest element to read.
  EXPECT_LT(*std::min_element(drawn.begin(), drawn.end()), 128);
}

// The function at the end names each test after its case instead of its index, as in
// Files/ExportSvgLarge.ReadsAtDefaultLimits/ed_plate.
INSTANTIATE_TEST_SUITE_P(Files, ExportSvgLarge,
                         ::testing::Values(LargeFile{"ed_plate", "ed", 4000, 3500, 60'000'000},
                                           LargeFile{"cmyk_layers", "bnedamrd", 3000, 2500, 60'000'000}),
                         [](const ::testing::TestParamInfo<LargeFile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondarine
