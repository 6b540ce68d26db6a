#include "export/export_plates.hpp"

#include <gtest/gtest.h>

#include "outside_tools.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

std::pair<int, std::string> xmllint(const ExportFile& file) {
  return ondarine::xmllint(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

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

ExportDocument document(std::size_t plates, const std::string& first) {
  ExportDocument doc{"photo", {}};
  for (std::size_t i = 0; i < plates; ++i) {
    doc.titles.push_back("photo - " + (i == 0 ? first : std::string("x")) + " - 15\u00B0 - 10 lpi");
  }
  return doc;
}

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
  EXPECT_EQ(svg.find("<rect"), std::string::npos);
  std::size_t at = 0;
  const char* layers[][2] = {{"C", "#00A0E9"}, {"M", "#E4007F"}, {"Y", "#FFF100"}, {"K", "#1A1A1A"}};
  for (const auto& layer : layers) {
    const std::string expected = std::string("<g id=\"") + layer[0] + "\" inkscape:groupmode=\"layer\" inkscape:label=\"" +
                                 layer[0] + "\" style=\"mix-blend-mode:multiply\"><path fill=\"" + layer[1] + "\"";
    const std::size_t found = svg.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected;
    at = found;
  }
  img.svg_out = "layers";
  const std::string black = text_of(export_svg_plates(make_plates(4, 3, 4), img, document(4, "C"))[0]);
  EXPECT_EQ(black.find("multiply"), std::string::npos);
  EXPECT_NE(black.find("<g id=\"K\" inkscape:groupmode=\"layer\" inkscape:label=\"K\"><path fill=\"#000000\""),
            std::string::npos);
}

TEST(ExportSvg, FilesPerPlateWithSameNamesAndMarks) {
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"Rouge", "#FF0000", 15.0f}, {"Rouge", "#AA0000", 75.0f}};
  img.marks = true;
  img.svg_out = "files";
  const std::vector<ExportFile> files = export_svg_plates(make_plates(1000, 800, 2), img, document(2, "Rouge"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "photo_Rouge.svg");
  EXPECT_EQ(files[1].name, "photo_Rouge-2.svg");
  const std::string svg = text_of(files[0]);
  EXPECT_NE(svg.find("width=\"4.1333in\" height=\"3.4667in\" viewBox=\"0 0 1240 1040\""), std::string::npos);
  EXPECT_NE(svg.find("transform=\"translate(120 120)\""), std::string::npos);
  EXPECT_NE(svg.find(">photo - Rouge - 15\u00B0 - 10 lpi</text>"), std::string::npos);
}

TEST(ExportSvg, CompositeWithUnderbaseAndPaper) {
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"Rouge", "#FF0000", 15.0f}, {"Bleu", "#0000FF", 75.0f}};
  img.under = true;
  img.paper = "#F5F0E6";
  img.marks = true;
  // Wide enough for the whole label between the crop marks.
  const std::optional<ExportFile> file = export_svg_composite(make_plates(600, 20, 3), img, document(3, "Rouge"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "photo_composite.svg");
  const std::string svg = text_of(*file);
  const std::size_t paper = svg.find("<rect id=\"papier\" x=\"0\" y=\"0\" width=\"840\" height=\"260\" fill=\"#F5F0E6\"/>");
  const std::size_t blanc = svg.find("<g id=\"Blanc\" inkscape:groupmode=\"layer\" inkscape:label=\"Blanc\" transform=");
  const std::size_t rouge = svg.find("<g id=\"Rouge\" inkscape:groupmode=\"layer\" inkscape:label=\"Rouge\" style=");
  const std::size_t bleu = svg.find("<g id=\"Bleu\"");
  ASSERT_NE(paper, std::string::npos);
  ASSERT_NE(blanc, std::string::npos);
  ASSERT_NE(rouge, std::string::npos);
  ASSERT_NE(bleu, std::string::npos);
  EXPECT_LT(paper, blanc);
  EXPECT_LT(blanc, rouge);
  EXPECT_LT(rouge, bleu);
  EXPECT_NE(svg.find("<path fill=\"#ffffff\""), std::string::npos);
  EXPECT_NE(svg.find(">photo - composite - 15\u00B0 - 10 lpi</text>"), std::string::npos);
  EXPECT_FALSE(export_svg_composite(PlateBitmaps{}, img, document(0, "")).has_value());
  EXPECT_TRUE(export_svg_plates(PlateBitmaps{}, img, document(0, "")).empty());
}

TEST(ExportSvg, XmllintAcceptsEveryProduct) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"A & <B>", "#FF0000", 15.0f}, {"\"quoted\"", "#0000FF", 75.0f}};
  img.under = true;
  img.paper = "\"/><evil attr='1'>&";
  for (const bool marks : {false, true}) {
    for (const std::string out : {"files", "layers", "layersInk"}) {
      img.marks = marks;
      img.svg_out = out;
      const PlateBitmaps plates = make_plates(12, 9, 3);
      ExportDocument doc = document(3, "A___B_");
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

}  // namespace
}  // namespace ondarine
