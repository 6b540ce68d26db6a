// How close drawn label pixels come to mark pixels, for the printer's-marks checks of the raster
// page and of the SVG and PDF pages rendered by outside tools. Test code only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ondarine {

struct InkClearance {
  std::size_t label_pixels = 0;  // ink of the labelled page that the marks-only page lacks
  std::size_t too_close = 0;     // those with a mark pixel at most `reach` pixels away on both axes
};

// Pages as 1 for ink and 0 for paper, both width x height.
inline InkClearance ink_clearance(const std::vector<std::uint8_t>& labelled, const std::vector<std::uint8_t>& marks,
                                  std::int64_t width, std::int64_t height, std::int64_t reach) {
  InkClearance out;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      if (!labelled[y * width + x] || marks[y * width + x]) continue;
      ++out.label_pixels;
      bool near = false;
      for (std::int64_t v = std::max<std::int64_t>(y - reach, 0); v <= std::min(y + reach, height - 1) && !near; ++v) {
        for (std::int64_t u = std::max<std::int64_t>(x - reach, 0); u <= std::min(x + reach, width - 1) && !near; ++u) {
          near = marks[v * width + u] != 0;
        }
      }
      out.too_close += near;
    }
  }
  return out;
}

// A binary grey PGM (as pdftoppm -gray writes it) as 1 for pixels darker than mid-grey.
inline std::vector<std::uint8_t> read_pgm_ink(const std::filesystem::path& file, std::uint32_t& width,
                                              std::uint32_t& height) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  width = height = 0;
  in >> magic >> width >> height >> max;
  in.get();
  if (magic != "P5") width = height = 0;
  std::vector<std::uint8_t> ink(std::size_t{width} * height, 0);
  in.read(reinterpret_cast<char*>(ink.data()), static_cast<std::streamsize>(ink.size()));
  for (std::uint8_t& v : ink) v = v < 128 ? 1 : 0;
  return ink;
}

}  // namespace ondarine
