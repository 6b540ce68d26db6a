/*
 * Encodes plates as one-bit PNG files and prepares the simulated print for a PNG or for the
 * clipboard. The plate export takes its names from plate_names, encodes either the bare plate or a
 * larger page with marks, and settles name clashes once all files are built. The two view
 * functions work on packed RGB bytes and need nothing from the plate export.
 */
#include <cstring>
#include <utility>

#include "base/parallel.hpp"
#include "codec/png_encode.hpp"
#include "export/export_plates.hpp"
#include "output/file_names.hpp"
#include "output/number_text.hpp"
#include "output/print_marks.hpp"
#include "presets/plates.hpp"

namespace ondarine {

std::string export_plate_name(const std::vector<std::string>& names, std::size_t index) {
  if (index < names.size()) return names[index];
  return "plaque" + std::to_string(index + 1);
}

std::expected<std::vector<ExportFile>, std::string> export_png_plates(const PlateBitmaps& plates,
                                                                      const ImgParams& img,
                                                                      const ExportDocument& document) {
  std::vector<ExportFile> files;
  if (plates.plates.empty() || plates.width == 0 || plates.height == 0) return files;
  const float dpi = export_dpi(img.dpi);
  const std::vector<std::string> names = plate_names(img);
  const std::size_t pixels = std::size_t{plates.width} * plates.height;
  for (std::size_t i = 0; i < plates.plates.size(); ++i) {
    const std::vector<std::uint8_t>& plate = plates.plates[i];
    // A plate needs at least one byte per pixel. One short plate fails the whole export, and the
    // files already encoded are dropped.
    if (plate.size() < pixels) return std::unexpected(std::string("plaque incomplète"));
    ExportFile file;
    file.name = output_file_name(document.base_name, export_plate_name(names, i), ".png");
    if (img.marks) {
      const std::string title = i < document.titles.size() ? document.titles[i] : std::string();
      const PrintMarks marks = marks_geometry(plates.width, plates.height, dpi, title);
      auto page = marks_page(plate, plates.width, plates.height, marks, true);
      if (!page) return std::unexpected(page.error());
      // The marks page is larger than the plate, so the PNG takes its size from the marks
      // geometry.
      file.bytes = encode_png_1bit(*page, marks.page_width, marks.page_height, dpi);
    } else {
      file.bytes = encode_png_1bit(std::span(plate).first(pixels), plates.width, plates.height, dpi);
    }
    files.push_back(std::move(file));
  }
  // Two plates may share a name, which shows only when the list is complete.
  make_file_names_unique(files);
  return files;
}

std::vector<std::uint8_t> encode_view_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgb, float dpi) {
  return encode_png(width, height, PngColor::Rgb, 8, rgb, export_dpi(dpi));
}

std::vector<std::uint8_t> view_rgb_to_rgba(std::span<const std::uint8_t> rgb) {
  // Integer division drops one or two stray bytes at the end.
  const std::size_t pixels = rgb.size() / 3;
  std::vector<std::uint8_t> rgba(pixels * 4);
  parallel_rows(pixels, 256 * 1024, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      // Pixel 2 reads bytes 6 to 8 and writes bytes 8 to 11. No two pixels share output bytes, so
      // the ranges can run in parallel without a lock.
      std::memcpy(&rgba[4 * i], &rgb[3 * i], 3);
      rgba[4 * i + 3] = 255;
    }
  });
  return rgba;
}

}  // namespace ondarine
