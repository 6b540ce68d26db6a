// A PDF 1.4 file of plates, one page per plate at print size: each page a one-bit image (ink
// black, paper white), optionally on a larger page with vector printer's marks and a label.
// Assembled in memory with exact byte offsets and a cross-reference table.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

struct PdfPage {
  std::string title;                    // the plate's title, the marks label
  std::span<const std::uint8_t> bitmap;  // one byte per pixel, 0 ink, 255 paper (borrowed)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// dpi is taken through export_dpi. Fails with an error text when a page's bitmap is shorter
// than its size or empty, or when a page with marks is too large to build.
std::expected<std::vector<std::uint8_t>, std::string> write_pdf(std::span<const PdfPage> pages, float dpi,
                                                                bool marks, std::string_view document_title);

}  // namespace ondarine
