/*
 * Exports plates to an in-memory PDF and searches its bytes as text for the page count, title and
 * page size.
 */
#include "export/export_plates.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondarine {
namespace {

TEST(ExportPdf, OneFileWithAPagePerPlate) {
  ImgParams img;
  img.mode = "cmyk";
  PlateBitmaps plates{30, 24, {}};
  for (int i = 0; i < 4; ++i) plates.plates.emplace_back(30 * 24, static_cast<std::uint8_t>(i % 2 ? 0 : 255));
  auto file = export_pdf(plates, img, {"photo (1)\\\u00B0", {"a", "b", "c", "d"}});
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->has_value());
  // The degree sign survives in the file name, where only the backslash becomes an underscore; in
  // the title it turns into one question mark, and parentheses and backslash are escaped.
  EXPECT_EQ((*file)->name, "photo (1)_\u00B0_plaques.pdf");
  const std::string text((*file)->bytes.begin(), (*file)->bytes.end());
  EXPECT_NE(text.find("/Count 4"), std::string::npos);
  EXPECT_NE(text.find("/Title (photo \\(1\\)\\\\?)"), std::string::npos);
  // Points from pixels at 300 dpi: 30 x 72 / 300 = 7.2 and 24 x 72 / 300 = 5.76.
  EXPECT_NE(text.find("/MediaBox [0 0 7.200 5.760]"), std::string::npos);
}

TEST(ExportPdf, NothingWithoutPlatesAndErrorsForShortPlates) {
  auto none = export_pdf(PlateBitmaps{}, ImgParams{}, {"photo", {}});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // A 10x10 plate needs 100 bytes, so 50 is an error, unlike the empty success above.
  PlateBitmaps broken{10, 10, {std::vector<std::uint8_t>(50, 0)}};
  EXPECT_FALSE(export_pdf(broken, ImgParams{}, {"photo", {}}).has_value());
}

}  // namespace
}  // namespace ondarine
