#include "output/label_metrics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace ondarine {
namespace {

TEST(LabelMetrics, HelveticaWidthsMatchAMetricCompatibleFont) {
  // Nimbus Sans carries Helvetica's advance widths; its metrics file gives them by code in the
  // standard encoding.
  const std::filesystem::path afm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
  if (!std::filesystem::exists(afm)) GTEST_SKIP() << "fonts-urw-base35 not installed";
  std::ifstream in(afm);
  std::map<int, int> widths;
  const std::regex metric(R"(^C (\d+) ; WX (\d+) ;)");
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, metric)) widths[std::stoi(match[1].str())] = std::stoi(match[2].str());
  }
  for (int code = 32; code <= 126; ++code) {
    ASSERT_TRUE(widths.contains(code)) << code;
    EXPECT_FLOAT_EQ(helvetica_text_width(std::string(1, static_cast<char>(code))) * 1000.0f,
                    static_cast<float>(widths[code]))
        << static_cast<char>(code);
  }
  // Characters outside 32..126 are shown as "?".
  EXPECT_FLOAT_EQ(helvetica_text_width("\u00E9\u00B0"), 2.0f * static_cast<float>(widths['?']) / 1000.0f);
}

TEST(LabelMetrics, RasterAdvanceAndMonospaceCells) {
  EXPECT_EQ(raster_label_advance(6.0f), 6u);    // the font never draws below its 5 x 7 size
  EXPECT_EQ(raster_label_advance(8.0f), 6u);
  EXPECT_EQ(raster_label_advance(16.0f), 12u);
  EXPECT_EQ(raster_label_advance(33.0f), 25u);  // round(24.75)
  EXPECT_EQ(monospace_cells("Rouge 45\u00B0"), 9u);
  EXPECT_EQ(monospace_cells("\u8D64\u3044"), 4u);  // wide characters take two cells
  EXPECT_EQ(monospace_cells("\xFF"), 1u);          // a malformed byte is one replacement character
}

}  // namespace
}  // namespace ondarine
