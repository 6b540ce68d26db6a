/*
 * Builds a whole PDF in memory in two passes. The first fills a list of numbered objects, with
 * three objects per page (image, content, page) between the shared font and the page tree, catalog
 * and info; the second writes them out while recording byte offsets for the cross-reference table.
 * Object numbers are worked out before the objects exist, so the order of the push_back calls must
 * match those formulas. Plates go in as compressed one-bit images, while marks and label are drawn
 * over them as vector operators.
 */
#include "output/pdf_writer.hpp"

#include <optional>

#include "codec/png_encode.hpp"
#include "codec/zlib_compress.hpp"
#include "output/number_text.hpp"
#include "output/print_marks.hpp"
#include "output/text_escape.hpp"

namespace ondarine {
namespace {

// An object has no stored number: it is its index in the list plus one, so inserting or reordering
// objects shifts each reference to those behind it.
struct PdfObject {
  std::string text;  // the whole plain object, or the dictionary of a stream object
  std::optional<std::vector<std::uint8_t>> stream;
};

void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

std::string reference(std::size_t number) { return std::to_string(number) + " 0 R"; }

// "x y" pairs and operators with two decimals, the way every marks coordinate is written.
class Content {
 public:
  void number(float value, int decimals = 2) {
    if (!text_.empty() && text_.back() != '\n') text_.push_back(' ');
    append_fixed_float(text_, value, decimals);
  }
  void word(std::string_view word) {
    if (!text_.empty() && text_.back() != '\n') text_.push_back(' ');
    text_.append(word);
  }
  void end_line() { text_.push_back('\n'); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Converts page pixels to points with s = 72 / dpi and flips y, because the marks count down from
// the top and PDF counts up from the bottom. At 600 dpi s is 0.12, so y = 100 on a page 1000
// pixels high lands at 108 points.
void append_marks(Content& content, const PrintMarks& marks, float s, float page_height_px) {
  const auto px = [&](float x) { return x * s; };
  const auto py = [&](float y) { return (page_height_px - y) * s; };
  content.number(marks.stroke_width * s, 3);
  content.word("w 0 G 0 g");
  content.end_line();
  for (const MarkLine& line : marks.lines) {
    content.number(px(line.x1));
    content.number(py(line.y1));
    content.word("m");
    content.number(px(line.x2));
    content.number(py(line.y2));
    content.word("l S");
    content.end_line();
  }
  for (const MarkCircle& circle : marks.circles) {
    const float x = circle.cx * s;
    const float y = (page_height_px - circle.cy) * s;
    const float r = circle.r * s;
    // Four cubic Bézier curves stand in for the circle; control points 0.5523 r from the quarter
    // points bring each curve close to a true quarter arc.
    const float k = r * 0.5523f;
    const float values[26] = {x + r, y,                                      //
                              x + r, y + k, x + k, y + r, x,     y + r,      //
                              x - k, y + r, x - r, y + k, x - r, y,          //
                              x - r, y - k, x - k, y - r, x,     y - r,      //
                              x + k, y - r, x + r, y - k, x + r, y};
    content.number(values[0]);
    content.number(values[1]);
    content.word("m");
    for (int curve = 0; curve < 4; ++curve) {
      for (int i = 0; i < 6; ++i) content.number(values[2 + curve * 6 + i]);
      content.word("c");
    }
    content.word("S");
    content.end_line();
  }
  if (!marks.label.empty()) {
    content.word("BT /F1");
    content.number(marks.font_size * s);
    content.word("Tf");
    content.number(marks.label_x * s);
    content.number((page_height_px - marks.label_y) * s);
    content.word("Td");
    content.word(pdf_string(marks.label));
    content.word("Tj ET");
    content.end_line();
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_pdf(std::span<const PdfPage> pages, float dpi,
                                                                bool marks, std::string_view document_title) {
  dpi = export_dpi(dpi);
  const float s = 72.0f / dpi;
  const std::size_t n = pages.size();
  // The numbering is font 1, pages 2 to 3n + 1, page tree 3n + 2, catalog 3n + 3, info 3n + 4. For
  // two pages these last three are 8, 9 and 10.
  const std::size_t pages_number = 3 * n + 2;
  std::vector<PdfObject> objects;
  objects.reserve(3 * n + 4);
  objects.push_back({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", std::nullopt});

  std::string kids;
  for (std::size_t i = 0; i < n; ++i) {
    const PdfPage& page = pages[i];
    // This must precede the call to first, which is undefined for a count beyond the span. Surplus
    // bytes are ignored.
    if (page.width == 0 || page.height == 0 ||
        page.bitmap.size() < std::uint64_t{page.width} * page.height) {
      return std::unexpected("page " + std::to_string(i + 1) + " : plaque incomplète");
    }
    std::span<const std::uint8_t> bitmap = page.bitmap.first(std::size_t{page.width} * page.height);
    std::uint32_t width = page.width;
    std::uint32_t height = page.height;
    std::optional<PrintMarks> geometry;
    std::vector<std::uint8_t> laid_out;
    if (marks) {
      geometry = marks_geometry(page.width, page.height, dpi, page.title);
      // With false only the plate is placed on the larger page; append_marks draws the marks
      // later, so they stay vectors.
      auto placed = marks_page(bitmap, page.width, page.height, *geometry, false);
      if (!placed) return std::unexpected(placed.error());
      laid_out = std::move(*placed);
      bitmap = laid_out;
      width = geometry->page_width;
      height = geometry->page_height;
    }
    std::vector<std::uint8_t> packed = pack_1bit_rows(bitmap, width, height);
    // Drops the page buffer early to limit peak memory. With marks on, bitmap pointed into it and
    // must not be read from here on.
    laid_out = {};
    std::vector<std::uint8_t> compressed = zlib_compress(packed);
    packed = {};

    const std::size_t image_number = 2 + 3 * i;
    const std::size_t content_number = 3 + 3 * i;
    const std::size_t page_number = 4 + 3 * i;
    objects.push_back({"<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                           std::to_string(height) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode /Length " +
                           std::to_string(compressed.size()) + " >>",
                       std::move(compressed)});

    const float page_w = (static_cast<float>(width) / dpi) * 72.0f;
    const float page_h = (static_cast<float>(height) / dpi) * 72.0f;
    const std::string w3 = fixed_float_text(page_w, 3);
    const std::string h3 = fixed_float_text(page_h, 3);
    Content content;
    // The cm matrix stretches the unit square that a PDF image occupies to the full page, and q
    // and Q keep that scaling from affecting the marks.
    content.text() = "q " + w3 + " 0 0 " + h3 + " 0 0 cm /Im" + std::to_string(image_number) + " Do Q\n";
    if (geometry) append_marks(content, *geometry, s, static_cast<float>(height));
    const std::string& text = content.text();
    // The content stream sits inside the plain text, so the stream member stays empty. Its length
    // counts the closing newline, which puts endstream on its own line.
    objects.push_back({"<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream",
                       std::nullopt});

    objects.push_back({"<< /Type /Page /Parent " + reference(pages_number) + " /MediaBox [0 0 " + w3 + " " +
                           h3 + "] /Resources << /XObject << /Im" + std::to_string(image_number) + " " +
                           reference(image_number) + " >> /Font << /F1 " + reference(1) +
                           " >> >> /Contents " + reference(content_number) + " >>",
                       std::nullopt});
    if (!kids.empty()) kids.push_back(' ');
    kids += reference(page_number);
  }
  objects.push_back({"<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>", std::nullopt});
  const std::size_t catalog_number = 3 * n + 3;
  const std::size_t info_number = 3 * n + 4;
  objects.push_back({"<< /Type /Catalog /Pages " + reference(pages_number) + " >>", std::nullopt});
  objects.push_back({"<< /Producer (Ondarine) /Title " + pdf_string(document_title) + " >>", std::nullopt});

  std::size_t total = 64;
  for (const PdfObject& object : objects) total += object.text.size() + 48 + (object.stream ? object.stream->size() : 0);
  std::vector<std::uint8_t> out;
  out.reserve(total + 20 * (objects.size() + 1) + 128);
  append_bytes(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object's header is written, because the table must point at
    // its number.
    offsets.push_back(out.size());
    append_bytes(out, std::to_string(i + 1) + " 0 obj\n");
    append_bytes(out, objects[i].text);
    if (objects[i].stream) {
      append_bytes(out, "\nstream\n");
      out.insert(out.end(), objects[i].stream->begin(), objects[i].stream->end());
      append_bytes(out, "\nendstream");
    }
    append_bytes(out, "\nendobj\n");
  }
  const std::size_t xref_offset = out.size();
  append_bytes(out, "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n");
  for (const std::size_t offset : offsets) {
    std::string entry = std::to_string(offset);
    // Padding to ten digits gives the fixed 20-byte entries that the table format requires: offset
    // 15 becomes 0000000015, followed by ten more bytes.
    entry.insert(0, entry.size() < 10 ? 10 - entry.size() : 0, '0');
    append_bytes(out, entry + " 00000 n \n");
  }
  // Size counts the free entry 0 as well, hence one more than the number of objects.
  append_bytes(out, "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " +
                        std::to_string(catalog_number) + " 0 R /Info " + std::to_string(info_number) +
                        " 0 R >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n");
  return out;
}

}  // namespace ondarine
