/*
 * Works out printer's marks around a plate once, as plain geometry, and renders that geometry in
 * two ways. marks_geometry derives the margin, the crosses with circles, the crop lines and the
 * fitted label from the dpi, in page pixels with y counting down. marks_page then copies the plate
 * onto a white page and can paint the marks as pixels, and marks_svg_group writes the same values
 * as SVG elements. Geometry has to come first, since both renderers take its positions and its
 * already shortened label as they are.
 */
#include "output/print_marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/numeric.hpp"
#include "output/label_metrics.hpp"
#include "output/number_text.hpp"
#include "output/text_escape.hpp"

namespace ondarine {
namespace {

// Each row holds five pixels in its low bits, bit 4 leftmost, rows from top to bottom. In L, 16
// (10000) is the left stem and 31 (11111) the full foot.
struct Glyph {
  char32_t c;
  std::array<std::uint8_t, 7> rows;
};

constexpr Glyph kGlyphs[] = {
    {U'%', {24, 25, 2, 4, 8, 19, 3}},    {U'(', {2, 4, 8, 8, 8, 4, 2}},
    {U')', {8, 4, 2, 2, 2, 4, 8}},       {U'+', {0, 4, 4, 31, 4, 4, 0}},
    {U',', {0, 0, 0, 0, 12, 4, 8}},      {U'-', {0, 0, 0, 31, 0, 0, 0}},
    {U'.', {0, 0, 0, 0, 0, 12, 12}},     {U'/', {1, 1, 2, 4, 8, 16, 16}},
    {U'0', {14, 17, 19, 21, 25, 17, 14}}, {U'1', {4, 12, 4, 4, 4, 4, 14}},
    {U'2', {14, 17, 1, 2, 4, 8, 31}},    {U'3', {31, 2, 4, 2, 1, 17, 14}},
    {U'4', {2, 6, 10, 18, 31, 2, 2}},    {U'5', {31, 16, 30, 1, 1, 17, 14}},
    {U'6', {6, 8, 16, 30, 17, 17, 14}},  {U'7', {31, 1, 2, 4, 8, 8, 8}},
    {U'8', {14, 17, 17, 14, 17, 17, 14}}, {U'9', {14, 17, 17, 15, 1, 2, 12}},
    {U':', {0, 12, 12, 0, 12, 12, 0}},   {U'A', {14, 17, 17, 31, 17, 17, 17}},
    {U'B', {30, 17, 17, 30, 17, 17, 30}}, {U'C', {14, 17, 16, 16, 16, 17, 14}},
    {U'D', {28, 18, 17, 17, 17, 18, 28}}, {U'E', {31, 16, 16, 30, 16, 16, 31}},
    {U'F', {31, 16, 16, 30, 16, 16, 16}}, {U'G', {14, 17, 16, 23, 17, 17, 15}},
    {U'H', {17, 17, 17, 31, 17, 17, 17}}, {U'I', {14, 4, 4, 4, 4, 4, 14}},
    {U'J', {7, 2, 2, 2, 2, 18, 12}},     {U'K', {17, 18, 20, 24, 20, 18, 17}},
    {U'L', {16, 16, 16, 16, 16, 16, 31}}, {U'M', {17, 27, 21, 21, 17, 17, 17}},
    {U'N', {17, 17, 25, 21, 19, 17, 17}}, {U'O', {14, 17, 17, 17, 17, 17, 14}},
    {U'P', {30, 17, 17, 30, 16, 16, 16}}, {U'Q', {14, 17, 17, 17, 21, 18, 13}},
    {U'R', {30, 17, 17, 30, 20, 18, 17}}, {U'S', {15, 16, 16, 14, 1, 1, 30}},
    {U'T', {31, 4, 4, 4, 4, 4, 4}},      {U'U', {17, 17, 17, 17, 17, 17, 14}},
    {U'V', {17, 17, 17, 17, 17, 10, 4}}, {U'W', {17, 17, 17, 21, 21, 21, 10}},
    {U'X', {17, 17, 10, 4, 10, 17, 17}}, {U'Y', {17, 17, 17, 10, 4, 4, 4}},
    {U'Z', {31, 1, 2, 4, 8, 16, 31}},    {U'_', {0, 0, 0, 0, 0, 0, 31}},
    {U'\u00B0', {12, 18, 18, 12, 0, 0, 0}}, {U'\u00D7', {0, 17, 10, 4, 10, 17, 0}},
};

// Unsigned pixel count from a float: truncates, negatives and NaN give 0.
std::uint64_t pixel_count(float value) { return sat_cast<std::uint64_t>(value); }

// Clipped half-open range [lo, hi) of page indices from float bounds.
struct Range {
  std::uint64_t lo = 0, hi = 0;
};
// Saturating before clamping keeps huge floats in range, and hi is raised to at least lo, so an
// area off the page becomes an empty range. Bounds -3 and 9 on a size of 6 give 0 to 6.
Range clip_range(float lo, float hi, std::uint32_t size) {
  const std::int64_t a = std::clamp<std::int64_t>(sat_cast<std::int64_t>(lo), 0, size);
  const std::int64_t b = std::clamp<std::int64_t>(sat_cast<std::int64_t>(hi), 0, size);
  return {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(std::max(a, b))};
}

// Paints ink into a page buffer it borrows, which must hold width x height bytes and outlive it.
// Sizes are kept in 64 bits so that y * width_ cannot wrap.
class Page {
 public:
  Page(std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height)
      : bytes_(bytes), width_(width), height_(height) {}

  // Does no bounds check: callers pass ranges already clipped to the page.
  void fill(Range cols, Range rows) {
    for (std::uint64_t y = rows.lo; y < rows.hi; ++y) {
      std::uint8_t* row = bytes_.data() + y * width_;
      std::fill(row + cols.lo, row + cols.hi, std::uint8_t{0});
    }
  }

  // Fills the line's bounding box grown by s on every side, which is right only for the horizontal
  // and vertical lines marks_geometry makes. A vertical line at x = 240 with s = 3.5 covers
  // columns 236 to 243.
  void line(const MarkLine& l, float s) {
    fill(clip_range(std::floor(std::min(l.x1, l.x2) - s), std::ceil(std::max(l.x1, l.x2) + s), width_),
         clip_range(std::floor(std::min(l.y1, l.y2) - s), std::ceil(std::max(l.y1, l.y2) + s), height_));
  }

  void circle(const MarkCircle& c, float s) {
    const Range cols = clip_range(std::floor(c.cx - c.r - s), std::ceil(c.cx + c.r + s), width_);
    const Range rows = clip_range(std::floor(c.cy - c.r - s), std::ceil(c.cy + c.r + s), height_);
    // At least half a pixel on each side of the radius, so that a thin ring has no holes.
    const float half = std::max(s, 0.5f);
    for (std::uint64_t y = rows.lo; y < rows.hi; ++y) {
      for (std::uint64_t x = cols.lo; x < cols.hi; ++x) {
        const float dx = (static_cast<float>(x) + 0.5f) - c.cx;
        const float dy = (static_cast<float>(y) + 0.5f) - c.cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (std::fabs(d - c.r) <= half) bytes_[y * width_ + x] = 0;
      }
    }
  }

  void label(const PrintMarks& marks) {
    if (marks.label.empty()) return;
    const float k = std::max(marks.font_size * 0.125f, 1.0f);
    const std::uint64_t advance = raster_label_advance(marks.font_size);
    // Dots start at truncated multiples of k, so their size is rounded up to leave no gaps between
    // neighbours. With k = 1.5 the columns start at 0, 1, 3, 4 and 6 and are 2 pixels wide.
    const std::uint64_t cell = pixel_count(std::ceil(k));
    const std::uint64_t top = pixel_count(std::max(marks.label_y - 7.0f * k, 0.0f));
    std::uint64_t start = pixel_count(marks.label_x);
    const std::string_view text = marks.label;
    for (std::size_t pos = 0; pos < text.size();) {
      if (start >= width_) break;
      // next_scalar moves pos on; a character without a glyph paints nothing but still takes its
      // advance.
      const std::array<std::uint8_t, 7> rows = label_glyph(next_scalar(text, pos));
      for (int j = 0; j < 7; ++j) {
        for (int b = 0; b < 5; ++b) {
          if (((rows[j] >> (4 - b)) & 1u) == 0) continue;
          const std::uint64_t x0 = start + pixel_count(static_cast<float>(b) * k);
          const std::uint64_t y0 = top + pixel_count(static_cast<float>(j) * k);
          fill({std::min<std::uint64_t>(x0, width_), std::min<std::uint64_t>(x0 + cell, width_)},
               {std::min<std::uint64_t>(y0, height_), std::min<std::uint64_t>(y0 + cell, height_)});
        }
      }
      start += advance;
      if (advance == 0) break;  // never happens (k >= 1), but no endless loop either
    }
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t width_;
  std::uint64_t height_;
};

// The label stands between the bottom crop marks on the plate's left and right edges (x = m and
// x = right), at least one stroke width clear of their painted pixels in every writer: the raster
// font's real advance, the SVG's monospace and the PDF's Helvetica widths decide its size, and a
// label too long even at the smallest size loses its last characters.
void fit_label(PrintMarks& marks, std::string_view label, float dpi, float m, float right) {
  const float stroke = marks.stroke_width;
  const float half = stroke * 0.5f;
  // The rounding outwards matches how Page::line paints the crop marks. With m = 240 and a stroke
  // of 7 the paint ends before column 244, so the label area starts at 251.
  const float clear_left = std::ceil(m + half) + stroke;
  const float clear_right = std::floor(right - half) - stroke;
  constexpr float kSmallest = 6.0f;
  const float largest = std::max(std::round(0.11f * dpi), kSmallest);

  // Start of the label and the end of its widest rendering for `size` and a prefix whose widths
  // in cells (raster, monospace) and in ems (Helvetica) are given.
  const auto start_for = [&](float size) { return clear_left + std::ceil(kOutlineOverhang * size); };
  // One test covers the raster, SVG and PDF output: the widest of the three decides. Raster width
  // comes from the character count, since each character advances equally, while wide characters
  // count double only for the SVG.
  const auto fits = [&](float size, std::uint64_t characters, std::uint64_t cells, float helvetica) {
    const float raster = static_cast<float>(characters) * static_cast<float>(raster_label_advance(size));
    const float outline = kOutlineOverhang * size;
    const float vector = std::max(static_cast<float>(cells) * kSvgMonospaceAdvance, helvetica) * size + outline;
    return start_for(size) + std::max(raster, vector) <= clear_right;
  };

  const std::uint64_t characters = count_scalars(label);
  const std::uint64_t cells = monospace_cells(label);
  const float helvetica = helvetica_text_width(label);
  // Every width grows at least linearly with the size, so bounds from below give a size a few
  // steps above the answer; the walk down is bounded for sizes where a step of 1 is lost.
  const float room = clear_right - clear_left;
  const float em = std::max(static_cast<float>(cells) * kSvgMonospaceAdvance, helvetica);
  const float count = static_cast<float>(characters);
  // The overhang is needed before and after the text, hence twice. It also keeps the divisor above
  // zero for an empty label.
  const float vector_bound = room / (em + 2.0f * kOutlineOverhang);
  // The raster advance is round(6 k), so never below 0.75 size - 0.5 per character; solving the
  // fit for size gives this bound.
  const float raster_bound = (room + 0.5f * count) / (kOutlineOverhang + 0.75f * count);
  float size = std::max(std::min({largest, std::floor(vector_bound), std::floor(raster_bound) + 1.0f}), kSmallest);
  for (int step = 0; step < 64 && size > kSmallest && !fits(size, characters, cells, helvetica); ++step) {
    size = std::max(size - 1.0f, kSmallest);
  }
  marks.font_size = size;
  marks.label_x = start_for(size);

  std::size_t kept = label.size();
  if (!fits(size, characters, cells, helvetica)) {
    // Keep the longest prefix that fits at the smallest size.
    kept = 0;
    std::uint64_t kept_characters = 0, prefix_cells = 0;
    float prefix_helvetica = 0.0f;
    for (std::size_t pos = 0; pos < label.size();) {
      const std::size_t begin = pos;
      next_scalar(label, pos);
      // Measuring whole characters means the cut never splits a multi-byte sequence. If even the
      // first does not fit, kept stays 0 and the label ends up empty, which the renderers skip.
      const std::string_view character = label.substr(begin, pos - begin);
      const std::uint64_t next_cells = prefix_cells + monospace_cells(character);
      const float next_helvetica = prefix_helvetica + helvetica_text_width(character);
      if (!fits(size, kept_characters + 1, next_cells, next_helvetica)) break;
      ++kept_characters;
      prefix_cells = next_cells;
      prefix_helvetica = next_helvetica;
      kept = pos;
    }
  }
  marks.label = std::string(label.substr(0, kept));
}

// The value goes in unescaped, so it must not contain quotes or markup; the callers here pass
// numbers and fixed words.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(value);
  out.push_back('"');
}

void append_number_attribute(std::string& out, std::string_view name, float value) {
  append_attribute(out, name, shortest_float_text(value));
}

}  // namespace

// Folds a to z and five accented capitals to plain capitals, then searches the table. What is not
// found, a space included, gives seven zero rows.
std::array<std::uint8_t, 7> label_glyph(char32_t c) {
  if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  if (c == U'\u00C0' || c == U'\u00C2') c = U'A';
  if (c == U'\u00C8' || c == U'\u00C9' || c == U'\u00CA') c = U'E';
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return {};
}

// Everything but the plate size scales with the dpi. At 600 the margin is 240, each cross is
// centred in it at 120 with arms of 90 and a circle radius of 54, and the crop lines run from 36
// to 168 pixels outside the plate edge, so the marks stay inside the margin.
PrintMarks marks_geometry(std::uint32_t width, std::uint32_t height, float dpi, std::string_view label) {
  dpi = export_dpi(dpi);
  PrintMarks marks;
  const std::uint32_t margin = round_to<std::uint32_t>(0.4f * dpi);
  const float m = static_cast<float>(margin);
  const float c = m * 0.5f;
  const float e = 0.15f * dpi;
  const float r = 0.09f * dpi;
  const float gap = std::round(0.06f * dpi);
  const float end = 0.22f * dpi + gap;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float u = (w + m) + c;
  const float v = (h + m) + c;
  const MarkCircle centres[4] = {{c, c, r}, {u, c, r}, {c, v, r}, {u, v, r}};
  for (int i = 0; i < 4; ++i) {
    const MarkCircle& p = centres[i];
    marks.circles[i] = p;
    marks.lines[2 * i] = {p.cx - e, p.cy, p.cx + e, p.cy};
    marks.lines[2 * i + 1] = {p.cx, p.cy - e, p.cx, p.cy + e};
  }
  const float right = w + m;
  const float bottom = h + m;
  marks.lines[8] = {m - gap, m, m - end, m};
  marks.lines[9] = {m, m - gap, m, m - end};
  marks.lines[10] = {gap + right, m, end + right, m};
  marks.lines[11] = {right, m - gap, right, m - end};
  marks.lines[12] = {m - gap, bottom, m - end, bottom};
  marks.lines[13] = {m, gap + bottom, m, end + bottom};
  marks.lines[14] = {gap + right, bottom, end + right, bottom};
  marks.lines[15] = {right, gap + bottom, right, end + bottom};

  marks.stroke_width = std::max(std::round(dpi / 85.0f), 1.0f);
  // fit_label reads stroke_width, and label_y below needs the font size it chooses, so this order
  // matters.
  fit_label(marks, label, dpi, m, right);
  marks.label_y = (gap + bottom) + marks.font_size;

  // Sizes saturate instead of wrapping, so an impossible page is refused rather than drawn small.
  const auto page_side = [&](std::uint32_t side) {
    const std::uint64_t total = std::uint64_t{side} + 2 * std::uint64_t{margin};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
  };
  marks.page_width = page_side(width);
  marks.page_height = page_side(height);
  marks.offset_x = margin;
  marks.offset_y = margin;
  return marks;
}

std::expected<std::vector<std::uint8_t>, std::string> marks_page(std::span<const std::uint8_t> plate,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 const PrintMarks& marks, bool draw_marks) {
  const std::uint64_t pixels = std::uint64_t{marks.page_width} * marks.page_height;
  const std::string size_text = std::to_string(marks.page_width) + " x " + std::to_string(marks.page_height);
  if (pixels == 0 || pixels > kMaxMarksPagePixels ||
      pixels > std::numeric_limits<std::size_t>::max()) {
    return std::unexpected("page de repères trop grande (" + size_text + ")");
  }
  // Guards the row copies below, which read width x height bytes without further checks.
  if (plate.size() < std::uint64_t{width} * height) {
    return std::unexpected(std::string("plaque incomplète"));
  }
  std::vector<std::uint8_t> page;
  // A page within the limit can still be too large for the memory at hand, which is reported as an
  // error instead of an exception.
  try {
    page.assign(static_cast<std::size_t>(pixels), 255);
  } catch (const std::bad_alloc&) {
    return std::unexpected("page de repères trop grande (" + size_text + ")");
  }
  // Copy the plate at its offset, clipped to the page.
  const std::uint64_t page_w = marks.page_width;
  const std::uint64_t copy_w = marks.offset_x < page_w ? std::min<std::uint64_t>(width, page_w - marks.offset_x) : 0;
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint64_t y = marks.offset_y + row;
    if (y >= marks.page_height) break;
    const std::uint8_t* source = plate.data() + row * width;
    std::copy(source, source + copy_w, page.data() + y * page_w + marks.offset_x);
  }
  if (draw_marks) {
    Page canvas(page, marks.page_width, marks.page_height);
    const float s = marks.stroke_width * 0.5f;
    // Painting only ever sets bytes to 0, so marks may overlap and their order does not matter.
    for (const MarkLine& line : marks.lines) canvas.line(line, s);
    for (const MarkCircle& circle : marks.circles) canvas.circle(circle, s);
    canvas.label(marks);
  }
  return page;
}

// Writes coordinates in page pixels, so the surrounding SVG must use that unit. The fill of none
// keeps the circles hollow, and the label is written outside the group so that it does not inherit
// the stroke.
std::string marks_svg_group(const PrintMarks& marks) {
  std::string out = "<g";
  append_attribute(out, "fill", "none");
  append_attribute(out, "stroke", "#000");
  append_number_attribute(out, "stroke-width", marks.stroke_width);
  out.push_back('>');
  for (const MarkLine& line : marks.lines) {
    out += "<line";
    append_number_attribute(out, "x1", line.x1);
    append_number_attribute(out, "y1", line.y1);
    append_number_attribute(out, "x2", line.x2);
    append_number_attribute(out, "y2", line.y2);
    out += "/>";
  }
  for (const MarkCircle& circle : marks.circles) {
    out += "<circle";
    append_number_attribute(out, "cx", circle.cx);
    append_number_attribute(out, "cy", circle.cy);
    append_number_attribute(out, "r", circle.r);
    out += "/>";
  }
  out += "</g>";
  if (!marks.label.empty()) {
    out += "<text";
    append_number_attribute(out, "x", marks.label_x);
    append_number_attribute(out, "y", marks.label_y);
    append_attribute(out, "font-family", "monospace");
    append_number_attribute(out, "font-size", marks.font_size);
    append_attribute(out, "fill", "#000");
    out.push_back('>');
    // The label is free text, so characters special to XML must be escaped here.
    out += xml_escape(marks.label);
    out += "</text>";
  }
  return out;
}

}  // namespace ondarine
