/*
 * Builds one PDF in memory from the plates: each bitmap is paired with its title and the shared
 * pixel size, write_pdf lays out the pages, and its error text is passed on unchanged.
 */
#include "export/export_plates.hpp"
#include "output/file_names.hpp"
#include "output/pdf_writer.hpp"

namespace ondarine {

std::expected<std::optional<ExportFile>, std::string> export_pdf(const PlateBitmaps& plates,
                                                                 const ImgParams& img,
                                                                 const ExportDocument& document) {
  if (plates.plates.empty() || plates.width == 0 || plates.height == 0) return std::nullopt;
  std::vector<PdfPage> pages;
  pages.reserve(plates.plates.size());
  for (std::size_t i = 0; i < plates.plates.size(); ++i) {
    // Titles may run short: with two titles and three plates, the third page gets an empty one.
    const std::string title = i < document.titles.size() ? document.titles[i] : std::string();
    pages.push_back({title, plates.plates[i], plates.width, plates.height});
  }
  auto bytes = write_pdf(pages, img.dpi, img.marks, document.base_name);
  if (!bytes) return std::unexpected(bytes.error());
  return ExportFile{output_file_name(document.base_name, "plaques", ".pdf"), std::move(*bytes)};
}

}  // namespace ondarine
