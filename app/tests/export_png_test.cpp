/*
 * Feeds small synthetic plates to the PNG export and checks the files it returns in memory.
 * Results are decoded with libpng and compared with the source plates, read at fixed byte offsets,
 * or written to a temporary folder for pngcheck to inspect. Each test builds its own plates and
 * parameters, so the tests can run in any order. The last one covers the RGB view conversions,
 * which take no plates.
 */
#include "export/export_plates.hpp"

#include <gtest/gtest.h>

#include "outside_tools.hpp"
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Plate i is white with a black pixel at index i and then every 7 + i pixels: 0, 7, 14 for the
// first, 1, 9, 17 for the second. The patterns differ, so swapped plates show up in a pixel
// comparison. Using just 0 and 255 lets a 1-bit file give back exactly the same bytes.
PlateBitmaps make_plates(std::uint32_t w, std::uint32_t h, std::size_t count) {
  PlateBitmaps plates{w, h, {}};
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> plate(std::size_t{w} * h, 255);
    for (std::size_t p = i; p < plate.size(); p += 7 + i) plate[p] = 0;
    plates.plates.push_back(std::move(plate));
  }
  return plates;
}

ImgParams spot(std::vector<Ink> inks) {
  ImgParams img;
  img.mode = "spot";
  img.inks = std::move(inks);
  return img;
}

// Expands the file to one byte per pixel with no row padding, the same layout as a plate, so the
// two compare directly. On failure the result is empty and w and h keep the caller's values.
std::vector<std::uint8_t> decode_gray(const std::vector<std::uint8_t>& png, std::uint32_t& w, std::uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return pixels;
}

TEST(ExportPngPlates, NamesOrderAndPlateSize) {
  const ImgParams img = spot({{"Rouge", "#FF0000", 15.0f}, {"Bleu", "#0000FF", 75.0f}});
  const PlateBitmaps plates = make_plates(40, 30, 2);
  auto files = export_png_plates(plates, img, {"photo", {"t0", "t1"}});
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "photo_Rouge.png");
  EXPECT_EQ((*files)[1].name, "photo_Bleu.png");
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> pixels = decode_gray((*files)[1].bytes, w, h);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 30u);
  EXPECT_EQ(pixels, plates.plates[1]);
}

TEST(ExportPngPlates, AnExtremeDpiWritesTheLargestDensityPngAllows) {
  // 100000000 dpi is 3937007872 pixels per metre, beyond the 2^31 - 1 a PNG may hold; the
  // plate's pixels stay those of 300 dpi.
  ImgParams img = spot({{"Rouge", "#FF0000", 15.0f}});
  const PlateBitmaps plates = make_plates(16, 9, 1);
  img.dpi = 1e8f;
  const auto extreme = export_png_plates(plates, img, {"photo", {}});
  img.dpi = 300.0f;
  const auto usual = export_png_plates(plates, img, {"photo", {}});
  ASSERT_TRUE(extreme.has_value() && usual.has_value());
  const std::vector<std::uint8_t>& bytes = extreme->front().bytes;
  // The chunk after the 8-byte signature and the 25-byte header.
  ASSERT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "pHYs");
  // A pHYs chunk holds the horizontal then the vertical density, each as four bytes, most
  // significant first. Its data starts at 41, right after the type at 37.
  for (const std::size_t at : {41u, 45u}) {
    const std::uint32_t per_metre = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                    (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    EXPECT_EQ(per_metre, 0x7FFFFFFFu) << at;
  }
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(decode_gray(extreme->front().bytes, w, h), decode_gray(usual->front().bytes, w, h));
  // Two failed decodes would both be empty and still compare equal, so the pixels are also held
  // against the source plate.
  EXPECT_EQ(decode_gray(extreme->front().bytes, w, h), plates.plates[0]);
}

TEST(ExportPngPlates, SameInkNamesGiveSeparateFilesAndNamesAreSafe) {
  const ImgParams img = spot({{"Rouge", "#FF0000", 15.0f}, {"Rouge", "#AA0000", 75.0f}, {"", "#00FF00", 0.0f}});
  auto files = export_png_plates(make_plates(8, 8, 4), img, {"../sous/dossier", {}});
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 4u);
  // Each dot and slash of the base name becomes an underscore, so "../" gives three and the name
  // cannot leave the output folder. A repeated ink name gets a suffix from its second use, and an
  // empty one falls back to its position counted from 1.
  EXPECT_EQ((*files)[0].name, "___sous_dossier_Rouge.png");
  EXPECT_EQ((*files)[1].name, "___sous_dossier_Rouge-2.png");
  EXPECT_EQ((*files)[2].name, "___sous_dossier_encre3.png");
  // A plate beyond the names (none here in spot mode with 3 inks) is numbered.
  EXPECT_EQ((*files)[3].name, "___sous_dossier_plaque4.png");
  EXPECT_EQ(export_plate_name({"C"}, 0), "C");
  EXPECT_EQ(export_plate_name({"C"}, 2), "plaque3");
}

TEST(ExportPngPlates, MarksPageSizeAndPlateOffset) {
  ImgParams img;
  img.marks = true;
  const PlateBitmaps plates = make_plates(1000, 800, 1);
  auto files = export_png_plates(plates, img, {"photo", {"photo - trame - 45\u00B0"}});
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].name, "photo_trame.png");
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> page = decode_gray((*files)[0].bytes, w, h);
  // The marks add 120 pixels on each side: 1000 + 240 = 1240 and 800 + 240 = 1040. These checks
  // must stop the test on failure, because the loop below indexes the page by this size.
  ASSERT_EQ(w, 1240u);
  ASSERT_EQ(h, 1040u);
  for (std::uint32_t y = 0; y < 800; y += 37) {
    for (std::uint32_t x = 0; x < 1000; x += 13) {
      ASSERT_EQ(page[(y + 120) * w + x + 120], plates.plates[0][y * 1000 + x]);
    }
  }
}

TEST(ExportPngPlates, NothingWithoutPlatesAndRefusedHugePage) {
  auto none = export_png_plates(PlateBitmaps{}, ImgParams{}, {"photo", {}});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  ImgParams img;
  img.marks = true;
  // The refusal needs the marks: without them, the density test above gets its file at an even
  // higher dpi.
  img.dpi = 3.0e7f;
  auto refused = export_png_plates(make_plates(4, 4, 1), img, {"photo", {}});
  EXPECT_FALSE(refused.has_value());
}

TEST(ExportPngPlates, PngcheckAcceptsEveryPlate) {
  if (!tool_available("pngcheck")) GTEST_SKIP() << "pngcheck not installed";
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("ondarine-export-png-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ImgParams img;
  img.mode = "cmyk";
  for (const bool marks : {false, true}) {
    for (const float dpi : {300.0f, 72.0f, 0.0f}) {
      img.marks = marks;
      img.dpi = dpi;
      auto files = export_png_plates(make_plates(37, 23, 4), img, {"photo", {"a", "b", "c", "d"}});
      ASSERT_TRUE(files.has_value());
      ASSERT_EQ(files->size(), 4u);
      for (const ExportFile& file : *files) {
        const fs::path path = dir / file.name;
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before pngcheck opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        const auto [status, output] = run("pngcheck -v '" + path.string() + "'");
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("1-bit grayscale"), std::string::npos) << output;
        // Pixels per metre are dpi / 0.0254, rounded: 300 gives 11811 and 72 gives 2835. Zero dpi
        // is written as 1 dpi, 39.37 rounded to 39.
        const std::string density = dpi == 300.0f ? "11811x11811" : dpi == 72.0f ? "2835x2835" : "39x39";
        EXPECT_NE(output.find(density + " pixels/meter"), std::string::npos) << output;
        std::set<std::string> chunks;
        const std::regex chunk(R"(chunk (\w{4}) at offset)");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), chunk); it != std::sregex_iterator(); ++it) {
          chunks.insert((*it)[1].str());
        }
        // Exact equality also rejects additional chunk kinds, such as text or a timestamp. Being a
        // set, it ignores order and repeated IDAT chunks.
        EXPECT_EQ(chunks, (std::set<std::string>{"IHDR", "pHYs", "IDAT", "IEND"})) << output;
      }
    }
  }
  fs::remove_all(dir);
}

TEST(ExportView, PngAndRgba) {
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::vector<std::uint8_t> rgba = view_rgb_to_rgba(rgb);
  ASSERT_EQ(rgba.size(), 24u);
  for (std::size_t i = 3; i < rgba.size(); i += 4) EXPECT_EQ(rgba[i], 255);
  // Index 4 is the second pixel's red, the fourth RGB byte, moved one place by the first pixel's
  // alpha.
  EXPECT_EQ(rgba[4], 4);
  const std::vector<std::uint8_t> png = encode_view_png(3, 2, rgb, 300.0f);
  // The signature and header chunk take 8 + 25 = 33 bytes, so passing this makes index 25
  // readable.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[25], 2);  // colour type RGB
}

}  // namespace
}  // namespace ondarine
