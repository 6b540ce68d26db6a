#include "output/label_metrics.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "base/unicode.hpp"

namespace ondarine {
namespace {

// Helvetica advance widths in 1/1000 em for the codes 32 to 126 in the standard encoding that a
// Type 1 font without an /Encoding uses (39 is quoteright and 96 quoteleft there).
constexpr std::uint16_t kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                                // 0-9
    278, 278, 584, 584, 584, 556, 1015,                                              // :;<=>?@
    667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,                 // A-M
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                 // N-Z
    278, 278, 278, 469, 556, 222,                                                    // [\]^_`
    556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,                 // a-m
    556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,                 // n-z
    334, 260, 334, 584,                                                              // {|}~
};

bool wide_character(char32_t c) {
  // The East Asian wide and full-width blocks: Hangul Jamo, CJK radicals to Yi, Hangul
  // syllables, compatibility ideographs, vertical and full-width forms, pictographs and the
  // supplementary ideographic planes.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::uint64_t raster_label_advance(float font_size) {
  const float k = std::max(font_size * 0.125f, 1.0f);
  return sat_cast<std::uint64_t>(std::round(6.0f * k));
}

std::uint64_t monospace_cells(std::string_view text) {
  std::uint64_t cells = 0;
  for (std::size_t pos = 0; pos < text.size();) cells += wide_character(next_scalar(text, pos)) ? 2 : 1;
  return cells;
}

float helvetica_text_width(std::string_view text) {
  std::uint64_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = next_scalar(text, pos);
    if (c < 32 || c > 126) c = U'?';
    units += kHelveticaWidths[c - 32];
  }
  return static_cast<float>(units) / 1000.0f;
}

}  // namespace ondarine
