#include "output/pdf_writer.hpp"
#include "output/text_escape.hpp"

#include <gtest/gtest.h>

#include "outside_tools.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class PdfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ondarine-pdf-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path save(const std::vector<std::uint8_t>& bytes, const std::string& name) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// A plate with a different dot pattern for each index, 0 ink and 255 paper.
std::vector<std::uint8_t> make_plate(std::uint32_t w, std::uint32_t h, int index) {
  std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
  const int cell = 9 + 4 * index;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const int dx = static_cast<int>(x % cell) - cell / 2, dy = static_cast<int>(y % cell) - cell / 2;
      const int radius = 1 + static_cast<int>((x + y) * (cell / 2) / (w + h));
      if (dx * dx + dy * dy <= radius * radius) plate[std::size_t{y} * w + x] = 0;
    }
  }
  return plate;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct FourPlates {
  std::vector<std::vector<std::uint8_t>> plates;
  std::vector<PdfPage> pages;
  FourPlates(std::uint32_t w, std::uint32_t h) {
    for (int i = 0; i < 4; ++i) plates.push_back(make_plate(w, h, i));
    const char* names[] = {"C", "M", "Y", "K"};
    for (int i = 0; i < 4; ++i) {
      pages.push_back({std::string("photo - ") + names[i] + " - 15\u00B0 - 10 lpi - 300 dpi", plates[i], w, h});
    }
  }
};

TEST_F(PdfFiles, StructureOffsetsAndLengths) {
  const FourPlates four(300, 240);
  auto pdf = write_pdf(four.pages, 300.0f, false, "photo");
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  EXPECT_TRUE(text.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_NE(text.find("14 0 obj\n<< /Type /Pages /Kids [4 0 R 7 0 R 10 0 R 13 0 R] /Count 4 >>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(text.find("15 0 obj\n<< /Type /Catalog /Pages 14 0 R >>"), std::string::npos);
  EXPECT_NE(text.find("16 0 obj\n<< /Producer (Ondarine) /Title (photo) >>"), std::string::npos);
  EXPECT_NE(text.find("trailer\n<< /Size 17 /Root 15 0 R /Info 16 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("%%EOF\n"));
  EXPECT_NE(text.find("q 72.000 0 0 57.600 0 0 cm /Im2 Do Q\n"), std::string::npos);
  EXPECT_NE(text.find("/MediaBox [0 0 72.000 57.600] /Resources << /XObject << /Im5 5 0 R >> "
                      "/Font << /F1 1 0 R >> >> /Contents 6 0 R >>"),
            std::string::npos);

  // Every cross-reference entry points at its object, and startxref at the table.
  const std::size_t xref = text.rfind("xref\n0 17\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_NE(text.find("startxref\n" + std::to_string(xref) + "\n"), std::string::npos);
  std::size_t entry = xref + std::string("xref\n0 17\n").size() + 20;
  for (int object = 1; object <= 16; ++object, entry += 20) {
    const std::string line = text.substr(entry, 20);
    ASSERT_TRUE(line.ends_with(" 00000 n \n")) << line;
    const std::size_t offset = std::stoul(line.substr(0, 10));
    EXPECT_EQ(text.compare(offset, std::to_string(object).size() + 7, std::to_string(object) + " 0 obj\n"), 0)
        << object;
  }
  // Each /Length equals the bytes between "stream\n" and "\nendstream" (content streams have
  // their last line feed inside).
  const std::regex length(R"(/Length (\d+) >>\nstream\n)");
  int streams = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), length); it != std::sregex_iterator(); ++it) {
    const std::size_t start = static_cast<std::size_t>(it->position(0) + it->length(0));
    const std::size_t end = text.find("endstream", start);
    const std::size_t declared = std::stoul((*it)[1].str());
    const bool content = text.compare(end - 1, 1, "\n") == 0 && text.compare(start, 2, "q ") == 0;
    EXPECT_EQ(declared, end - start - (content ? 0 : 1));
    ++streams;
  }
  EXPECT_EQ(streams, 8);
}

TEST_F(PdfFiles, MarksOperatorsAndEscapedTitles) {
  const std::uint32_t w = 3000, h = 2400;
  std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
  const std::vector<PdfPage> pages = {{"a(b)\\c - 45\u00B0", plate, w, h}};
  auto pdf = write_pdf(pages, 300.0f, true, "t(\\\u00B0");
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  EXPECT_NE(text.find("/MediaBox [0 0 777.600 633.600]"), std::string::npos);
  EXPECT_NE(text.find("q 777.600 0 0 633.600 0 0 cm /Im2 Do Q\n0.960 w 0 G 0 g\n"), std::string::npos);
  EXPECT_NE(text.find("/Width 3240 /Height 2640 "), std::string::npos);
  // Top-left horizontal crop mark: x 102 -> 24.48, 36 -> 8.64; y 120 -> (2640 - 120) x 0.24.
  EXPECT_NE(text.find("24.48 604.80 m 8.64 604.80 l S\n"), std::string::npos);
  // The first circle (centre 60, 60; radius 27.000002) starts at its rightmost point.
  EXPECT_NE(text.find("20.88 619.20 m 20.88 622.78 "), std::string::npos);
  // Label of 16 characters: min(33, floor(2700 / 9.92)) = 33 pixels, x 0.24 points.
  EXPECT_NE(text.find("BT /F1 7.92 Tf 28.80 "), std::string::npos);
  EXPECT_NE(text.find(" Td (a\\(b\\)\\\\c - 45?) Tj ET\n"), std::string::npos);
  EXPECT_NE(text.find("/Title (t\\(\\\\?) >>"), std::string::npos);
  if (tool_available("qpdf")) {
    const auto [status, output] = run("qpdf --check '" + save(*pdf, "marks.pdf").string() + "'");
    EXPECT_EQ(status, 0) << output;
  }
}

TEST_F(PdfFiles, OutsideToolsAcceptFourPlatesAndPageOneRendersAsThePlate) {
  if (!tool_available("qpdf") || !tool_available("pdfinfo") || !tool_available("pdftoppm")) {
    GTEST_SKIP() << "qpdf, pdfinfo or pdftoppm not installed";
  }
  const std::uint32_t w = 3000, h = 2400;
  const FourPlates four(w, h);
  for (const bool marks : {false, true}) {
    auto pdf = write_pdf(four.pages, 300.0f, marks, "photo");
    ASSERT_TRUE(pdf.has_value());
    const fs::path file = save(*pdf, marks ? "marks.pdf" : "plain.pdf");
    const auto [check_status, check] = run("qpdf --check '" + file.string() + "'");
    EXPECT_EQ(check_status, 0) << check;
    const auto [info_status, info] = run("pdfinfo -f 1 -l 4 '" + file.string() + "'");
    EXPECT_EQ(info_status, 0) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+4\n)"))) << info;
    const std::string size = marks ? "777.6 x 633.6 pts" : "720 x 576 pts";
    for (int page = 1; page <= 4; ++page) {
      EXPECT_TRUE(std::regex_search(info, std::regex("Page\\s+" + std::to_string(page) + " size:\\s+" + size)))
          << info;
    }
  }
  // Poppler widens an image by one pixel when its right edge falls exactly on a pixel boundary,
  // as it does at the plate's own dpi; a resolution a hair below keeps the same 3000 x 2400 page
  // and maps the image one to one.
  const fs::path plain = dir_ / "plain.pdf";
  const auto [status, output] =
      run("pdftoppm -mono -r 299.999 -f 1 -l 1 '" + plain.string() + "' '" + (dir_ / "page").string() + "'");
  ASSERT_EQ(status, 0) << output;
  fs::path pbm;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".pbm") pbm = entry.path();
  }
  ASSERT_FALSE(pbm.empty());
  std::ifstream in(pbm, std::ios::binary);
  std::string magic;
  std::uint32_t pw = 0, ph = 0;
  in >> magic >> pw >> ph;
  in.get();
  ASSERT_EQ(magic, "P4");
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  const std::size_t row_bytes = (w + 7) / 8;
  std::vector<char> bits(row_bytes * h);
  in.read(bits.data(), static_cast<std::streamsize>(bits.size()));
  std::size_t mismatches = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // In PBM a set bit is black, that is ink.
      const bool black = (static_cast<unsigned char>(bits[y * row_bytes + x / 8]) >> (7 - x % 8)) & 1u;
      mismatches += black != (four.plates[0][std::size_t{y} * w + x] < 128);
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(PdfFiles, NoInfiniteOrUndefinedNumbersAndBadInputRefused) {
  std::vector<std::uint8_t> plate(64, 0);
  for (const float dpi : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const std::vector<PdfPage> pages = {{"x", plate, 8, 8}};
    for (const bool marks : {false, true}) {
      auto pdf = write_pdf(pages, dpi, marks, "d");
      ASSERT_TRUE(pdf.has_value());
      const std::string text = text_of(*pdf);
      EXPECT_EQ(text.find("inf"), std::string::npos);
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_NE(text.find(marks ? "/MediaBox [0 0 576.000 576.000]" : "/MediaBox [0 0 576.000 576.000]"),
                std::string::npos);
    }
  }
  const std::vector<PdfPage> short_page = {{"x", std::span(plate).first(10), 8, 8}};
  EXPECT_FALSE(write_pdf(short_page, 300.0f, false, "d").has_value());
  const std::vector<PdfPage> huge = {{"x", plate, 8, 8}};
  EXPECT_FALSE(write_pdf(huge, 3.0e7f, true, "d").has_value());
}

}  // namespace
}  // namespace ondarine
