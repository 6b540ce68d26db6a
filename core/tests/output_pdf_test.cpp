/*
 * Checks the PDF writer from three sides. The bytes are searched as text for object structure,
 * offsets, lengths and drawing operators. Mark and label positions are parsed back from the first
 * page's content stream into boxes and tested for a gap of one stroke width. Outside tools then
 * validate, measure and rasterise files saved in a directory of the test's own, and those parts
 * are skipped when the tools are not installed. Content coordinates are in points with y pointing
 * up, so pixel values are scaled by 72 / dpi and flipped before they are compared.
 */
#include "output/pdf_writer.hpp"
#include "output/text_escape.hpp"

#include <gtest/gtest.h>

#include "ink_clearance.hpp"
#include "outside_tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include <unistd.h>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Gives a test its own scratch directory. The name holds the process id and the test name, so
// tests running in parallel do not overwrite each other's files, and leftovers under the same name
// are removed before the directory is created.
class PdfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ondarine-pdf-test-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path save(const std::vector<std::uint8_t>& bytes, const std::string& name) const {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of the statement, so the file is complete when a tool
    // is started on the returned path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// A plate with a different dot pattern for each index, 0 ink and 255 paper.
std::vector<std::uint8_t> make_plate(std::uint32_t w, std::uint32_t h, int index) {
  std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
  // Cells are 9, 13, 17 and 21 pixels wide for indexes 0 to 3, so pages with swapped images would
  // not look alike.
  const int cell = 9 + 4 * index;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const int dx = static_cast<int>(x % cell) - cell / 2, dy = static_cast<int>(y % cell) - cell / 2;
      // The dot radius grows along the diagonal: with cells of 9 it runs from 1 at the top left to
      // 4 at the bottom right. The plate thus has no symmetry that could hide a flipped or shifted
      // image.
      const int radius = 1 + static_cast<int>((x + y) * (cell / 2) / (w + h));
      if (dx * dx + dy * dy <= radius * radius) plate[std::size_t{y} * w + x] = 0;
    }
  }
  return plate;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Keeps the plates next to the pages made from them, so the pixel data lives as long as the page
// list. The plates are complete before the first page is built.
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
  // Objects are numbered in writing order: the font is 1, then every page takes three numbers for
  // image, content and page object. Four pages end at 13, followed by the page tree 14, the
  // catalog 15 and the information 16. A new object in between shifts the numbers expected below.
  auto pdf = write_pdf(four.pages, 300.0f, false, "photo");
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  EXPECT_TRUE(text.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_NE(text.find("14 0 obj\n<< /Type /Pages /Kids [4 0 R 7 0 R 10 0 R 13 0 R] /Count 4 >>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(text.find("15 0 obj\n<< /Type /Catalog /Pages 14 0 R >>"), std::string::npos);
  EXPECT_NE(text.find("16 0 obj\n<< /Producer (Ondarine) /Title (photo) >>"), std::string::npos);
  // /Size counts the 16 objects plus the free entry 0.
  EXPECT_NE(text.find("trailer\n<< /Size 17 /Root 15 0 R /Info 16 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("%%EOF\n"));
  // 300 pixels at 300 dpi are 72 points, and 240 pixels are 57.6.
  EXPECT_NE(text.find("q 72.000 0 0 57.600 0 0 cm /Im2 Do Q\n"), std::string::npos);
  EXPECT_NE(text.find("/MediaBox [0 0 72.000 57.600] /Resources << /XObject << /Im5 5 0 R >> "
                      "/Font << /F1 1 0 R >> >> /Contents 6 0 R >>"),
            std::string::npos);

  // Every cross-reference entry points at its object, and startxref at the table.
  const std::size_t xref = text.rfind("xref\n0 17\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_NE(text.find("startxref\n" + std::to_string(xref) + "\n"), std::string::npos);
  // Skips the table's heading and the 20 bytes of the free entry for object 0.
  std::size_t entry = xref + std::string("xref\n0 17\n").size() + 20;
  for (int object = 1; object <= 16; ++object, entry += 20) {
    const std::string line = text.substr(entry, 20);
    // Entries have a fixed length of 20 bytes including the space before the line feed, since
    // readers compute an entry's position from its number.
    ASSERT_TRUE(line.ends_with(" 00000 n \n")) << line;
    const std::size_t offset = std::stoul(line.substr(0, 10));
    // The 7 is the length of " 0 obj" with its line feed, added to the digits of the object
    // number.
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
    // Content streams are recognised by their leading "q " and the line feed before "endstream";
    // for them that line feed counts as data, whereas for images it is a separator and one byte is
    // taken off.
    const bool content = text.compare(end - 1, 1, "\n") == 0 && text.compare(start, 2, "q ") == 0;
    EXPECT_EQ(declared, end - start - (content ? 0 : 1));
    ++streams;
  }
  // Four images and four content streams; fewer matches would mean that some lengths went
  // untested.
  EXPECT_EQ(streams, 8);
}

TEST_F(PdfFiles, MarksOperatorsAndEscapedTitles) {
  const std::uint32_t w = 3000, h = 2400;
  std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
  const std::vector<PdfPage> pages = {{"a(b)\\c - 45\u00B0", plate, w, h}};
  auto pdf = write_pdf(pages, 300.0f, true, "t(\\\u00B0");
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  // The page includes the margins: (3000 + 240) x 0.24 = 777.6 and (2400 + 240) x 0.24 = 633.6
  // points.
  EXPECT_NE(text.find("/MediaBox [0 0 777.600 633.600]"), std::string::npos);
  // The image fills the whole page and the marks are drawn over it as vectors, 4 x 0.24 = 0.96
  // points wide.
  EXPECT_NE(text.find("q 777.600 0 0 633.600 0 0 cm /Im2 Do Q\n0.960 w 0 G 0 g\n"), std::string::npos);
  EXPECT_NE(text.find("/Width 3240 /Height 2640 "), std::string::npos);
  // Top-left horizontal crop mark: x 102 -> 24.48, 36 -> 8.64; y 120 -> (2640 - 120) x 0.24.
  EXPECT_NE(text.find("24.48 604.80 m 8.64 604.80 l S\n"), std::string::npos);
  // The first circle (centre 60, 60; radius 27.000002) starts at its rightmost point.
  EXPECT_NE(text.find("20.88 619.20 m 20.88 622.78 "), std::string::npos);
  // Label of 12 characters at the full 33 pixels, x 0.24 points, from x 128: one stroke width
  // after the left crop mark's stroke (columns 118 to 121) and ceil(0.05 x 33) more.
  EXPECT_NE(text.find("BT /F1 7.92 Tf 30.72 "), std::string::npos);
  // Parentheses and backslashes delimit or escape PDF strings and need a backslash themselves. The
  // degree sign is outside the printable ASCII range and comes out as one "?".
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
    // At 300 dpi a pixel is 0.24 points, so 3000 x 2400 pixels are 720 x 576.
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
  // pdftoppm appends a page number to the given stem, so the file is found by its extension
  // instead of a guessed name.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".pbm") pbm = entry.path();
  }
  ASSERT_FALSE(pbm.empty());
  std::ifstream in(pbm, std::ios::binary);
  std::string magic;
  std::uint32_t pw = 0, ph = 0;
  in >> magic >> pw >> ph;
  // Extraction stops right after the height. The single whitespace byte that ends the header must
  // be consumed, or the bitmap would be read one byte off.
  in.get();
  ASSERT_EQ(magic, "P4");
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  // PBM rows are padded to whole bytes, and the leftmost pixel is the highest bit: pixel 10 is bit
  // 7 - 10 % 8 = 5 of byte 1.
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
  // Zero, negative and NaN resolutions count as 1 dpi, so 8 pixels become 8 x 72 = 576 points.
  for (const float dpi : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const std::vector<PdfPage> pages = {{"x", plate, 8, 8}};
    for (const bool marks : {false, true}) {
      auto pdf = write_pdf(pages, dpi, marks, "d");
      ASSERT_TRUE(pdf.has_value());
      const std::string text = text_of(*pdf);
      EXPECT_EQ(text.find("inf"), std::string::npos);
      EXPECT_EQ(text.find("nan"), std::string::npos);
      // The size is the same with marks, because a margin of 0.4 inch at 1 dpi rounds to 0 pixels.
      EXPECT_NE(text.find(marks ? "/MediaBox [0 0 576.000 576.000]" : "/MediaBox [0 0 576.000 576.000]"),
                std::string::npos);
    }
  }
  const std::vector<PdfPage> short_page = {{"x", std::span(plate).first(10), 8, 8}};
  EXPECT_FALSE(write_pdf(short_page, 300.0f, false, "d").has_value());
  const std::vector<PdfPage> huge = {{"x", plate, 8, 8}};
  // At 3.0e7 dpi the margins alone are 12 million pixels wide, so the writer has to refuse the
  // page instead of allocating it.
  EXPECT_FALSE(write_pdf(huge, 3.0e7f, true, "d").has_value());
}


// The marks and the label of a page's content stream, in points with y up.
struct Box {
  // Built with x0 <= x1 and y0 <= y1, an order the gap test in clears_marks relies on.
  float x0, y0, x1, y1;
};
// Without a text operator in the stream the label stays empty and its size 0, so a caller that
// needs the label has to check for that.
struct PageMarks {
  float stroke = 0.0f;
  std::vector<Box> marks;  // each line or circle's geometry widened by half the stroke
  float label_size = 0.0f, label_x = 0.0f, label_y = 0.0f;
  std::string label;  // as written, escapes included
};

PageMarks page_marks(const std::string& pdf) {
  PageMarks out;
  // Searching from the first image operator selects page 1. The line feed that ends it is kept,
  // since the stroke pattern below has to start with one.
  const std::size_t begin = pdf.find("Do Q\n");
  const std::string content = pdf.substr(begin, pdf.find("endstream", begin) - begin);
  std::smatch match;
  EXPECT_TRUE(std::regex_search(content, match, std::regex(R"(\n(\S+) w 0 G 0 g\n)")));
  out.stroke = std::stof(match[1].str());
  const float half = out.stroke / 2;
  // The pattern leaves out the closing line feed, because the next match needs it as its first
  // character. Circles are not picked up here: their "m" is followed by curves and not by "l S".
  const std::regex line(R"(\n(\S+) (\S+) m (\S+) (\S+) l S)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), line); it != std::sregex_iterator(); ++it) {
    const float x1 = std::stof((*it)[1].str()), y1 = std::stof((*it)[2].str());
    const float x2 = std::stof((*it)[3].str()), y2 = std::stof((*it)[4].str());
    out.marks.push_back({std::min(x1, x2) - half, std::min(y1, y2) - half, std::max(x1, x2) + half,
                         std::max(y1, y2) + half});
  }
  // A circle starts at its rightmost point (X + R, Y); the end of its first curve is its top (X, Y + R).
  const std::regex circle(R"(\n(\S+) (\S+) m \S+ \S+ \S+ \S+ (\S+) (\S+) c[^\n]* c S)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), circle); it != std::sregex_iterator(); ++it) {
    // In the marks case above, the start x 20.88 and the first curve's end x 14.40 give a radius
    // of 6.48 around centre x 14.40.
    const float cx = std::stof((*it)[3].str()), cy = std::stof((*it)[2].str());
    const float r = std::stof((*it)[1].str()) - cx;
    out.marks.push_back({cx - r - half, cy - r - half, cx + r + half, cy + r + half});
  }
  // The greedy group runs to the last closing parenthesis before "Tj", so escaped parentheses
  // inside the label stay part of it.
  if (std::regex_search(content, match, std::regex(R"(BT /F1 (\S+) Tf (\S+) (\S+) Td \((.*)\) Tj ET)"))) {
    out.label_size = std::stof(match[1].str());
    out.label_x = std::stof(match[2].str());
    out.label_y = std::stof(match[3].str());
    out.label = match[4].str();
  }
  return out;
}

// True when the box stays one stroke width away from every mark.
bool clears_marks(const Box& label, const PageMarks& page, std::string& report) {
  bool clear = true;
  for (const Box& m : page.marks) {
    const float gap = page.stroke;
    // A gap on one side is enough to clear a mark. Those that fail go into the report, and the
    // loop carries on so that a failure lists all of them.
    if (label.x1 + gap <= m.x0 || label.x0 - gap >= m.x1 || label.y1 + gap <= m.y0 || label.y0 - gap >= m.y1) continue;
    clear = false;
    report += " mark " + std::to_string(m.x0) + ".." + std::to_string(m.x1) + " x " + std::to_string(m.y0) + ".." +
              std::to_string(m.y1) + " label " + std::to_string(label.x0) + ".." + std::to_string(label.x1);
  }
  return clear;
}

constexpr float kClearanceDpis[] = {72.0f, 300.0f, 600.0f, 1200.0f};
const std::string kSpotInkTitle =
    "affiche_concert_2024_version_finale - Fluorescent Pink Extra Long Spot Ink Name For Screen - "
    "22.5\u00B0 - 16.6 lpi - 599.99 dpi - 54.2x84.7 cm - Ondarine";

TEST_F(PdfFiles, WidestHelveticaLabelsClearEveryMark) {
  // Helvetica advances W by 0.944 em and @ by 1.015 em, the widest of its printable characters.
  const struct {
    char c;
    float advance;
  } widest[] = {{'W', 0.944f}, {'@', 1.015f}};
  for (const float dpi : kClearanceDpis) {
    for (const std::uint32_t w : {200u, 640u, 1300u, 3000u}) {
      const std::vector<std::uint8_t> plate(std::size_t{w} * 40, 255);
      for (const auto& letter : widest) {
        const std::vector<PdfPage> pages = {{std::string(90, letter.c), plate, w, 40}};
        auto pdf = write_pdf(pages, dpi, true, "t");
        ASSERT_TRUE(pdf.has_value());
        const PageMarks page = page_marks(text_of(*pdf));
        // Sixteen lines and four circles must have been parsed, or the clearance check would pass
        // over missing marks.
        ASSERT_EQ(page.marks.size(), 20u);
        ASSERT_FALSE(page.label.empty());
        // The label may have been shortened, but it has to consist of the one letter. Neither
        // letter is escaped, so the string length is the character count that the width is
        // computed from.
        ASSERT_EQ(page.label.find_first_not_of(letter.c), std::string::npos);
        const float width = static_cast<float>(page.label.size()) * letter.advance * page.label_size;
        // The box reaches from a quarter of the font size below the baseline to a full font size
        // above it.
        const Box box{page.label_x, page.label_y - 0.25f * page.label_size, page.label_x + width,
                      page.label_y + page.label_size};
        std::string report;
        EXPECT_TRUE(clears_marks(box, page, report)) << dpi << " dpi, " << w << " px, " << letter.c << report;
      }
    }
  }
}

// Dark pixels of page 1 rendered at the page's own resolution: 1 for ink.
std::vector<std::uint8_t> render_ink(const fs::path& pdf, float dpi, std::uint32_t& width, std::uint32_t& height) {
  const fs::path stem = pdf.parent_path() / (pdf.stem().string() + "-page");
  char resolution[32];
  // The resolution is a hair below the page's own, 299.999 for 300, because Poppler may otherwise
  // widen an image whose edge falls exactly on a pixel boundary.
  std::snprintf(resolution, sizeof resolution, "%.3f", dpi - 0.001f);
  const auto [status, output] = run("pdftoppm -gray -singlefile -r " + std::string(resolution) + " '" +
                                    pdf.string() + "' '" + stem.string() + "'");
  EXPECT_EQ(status, 0) << output;
  return read_pgm_ink(stem.string() + ".pgm", width, height);
}

TEST_F(PdfFiles, RenderedLabelClearsEveryMarkByAStrokeWidth) {
  if (!tool_available("pdftoppm") || !tool_available("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
  for (const float dpi : kClearanceDpis) {
    for (const std::uint32_t w : {640u, 1300u}) {
      const std::uint32_t h = 40;
      const std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
      const std::string tag = std::to_string(static_cast<int>(dpi)) + "-" + std::to_string(w);
      const std::vector<PdfPage> labelled = {{kSpotInkTitle, plate, w, h}};
      // An empty title leaves the marks alone on the page, which gives the reference for telling
      // label ink from mark ink.
      const std::vector<PdfPage> bare = {{"", plate, w, h}};
      auto with_label = write_pdf(labelled, dpi, true, "t");
      auto marks_only = write_pdf(bare, dpi, true, "t");
      ASSERT_TRUE(with_label && marks_only);
      const fs::path labelled_file = save(*with_label, "label-" + tag + ".pdf");
      const fs::path bare_file = save(*marks_only, "bare-" + tag + ".pdf");
      const PageMarks page = page_marks(text_of(*with_label));

      // Poppler's own Helvetica metrics give the label's word boxes, in points with y down.
      const auto [status, html] = run("pdftotext -bbox '" + labelled_file.string() + "' -");
      ASSERT_EQ(status, 0) << html;
      const std::regex word(R"re(<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">)re");
      const std::regex page_size(R"re(<page width="([^"]+)" height="([^"]+)">)re");
      std::smatch size_match;
      ASSERT_TRUE(std::regex_search(html, size_match, page_size)) << html;
      const float page_height = std::stof(size_match[2].str());
      // The box starts inside out, so the first word sets all four sides and later words widen it.
      Box box{1e9f, 1e9f, -1e9f, -1e9f};
      int words = 0;
      for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it, ++words) {
        box.x0 = std::min(box.x0, std::stof((*it)[1].str()));
        box.x1 = std::max(box.x1, std::stof((*it)[3].str()));
        // pdftotext measures y from the top. Subtracting from the page height turns the word's
        // yMax into the lower edge, which matches the upward y of the parsed marks.
        box.y0 = std::min(box.y0, page_height - std::stof((*it)[4].str()));
        box.y1 = std::max(box.y1, page_height - std::stof((*it)[2].str()));
      }
      ASSERT_GT(words, 0) << html;
      std::string report;
      EXPECT_TRUE(clears_marks(box, page, report)) << tag << report;

      // The rendered pages: no label pixel within a stroke width of a mark pixel.
      std::uint32_t pw = 0, ph = 0, bw = 0, bh = 0;
      const std::vector<std::uint8_t> ink = render_ink(labelled_file, dpi, pw, ph);
      const std::vector<std::uint8_t> mark = render_ink(bare_file, dpi, bw, bh);
      // Both masks are compared pixel by pixel under one width and height, so the renderings must
      // have equal sizes.
      ASSERT_EQ(pw, bw);
      ASSERT_EQ(ph, bh);
      // Turns the stroke from points back into pixels: 0.96 x 300 / 72 = 4. Rounding absorbs the
      // digits lost when the width was printed.
      const auto reach = static_cast<std::int64_t>(std::lround(page.stroke * dpi / 72.0f));
      const auto [label_pixels, too_close] = ink_clearance(ink, mark, pw, ph, reach);
      // Guards against a label that was cut to nothing or not rendered, which would make the
      // distance check pass without testing a pixel.
      EXPECT_GT(label_pixels, 0u) << tag;
      EXPECT_EQ(too_close, 0u) << tag << " with the label at font size " << page.label_size;
    }
  }
}

}  // namespace
}  // namespace ondarine
