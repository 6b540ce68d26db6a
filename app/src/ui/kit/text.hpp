// Text for custom painting: the five type families, runs with a size, colour and extra letter
// spacing, measured and painted glyph by glyph (the toolkit has no letter spacing of its own),
// greedy word wrapping with the same measure, and labels placed as layout items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#endif
#include <imgui.h>
#include <imgui_internal.h>

namespace ondarine {

enum class TextFamily { Proportional, Monospace, MonoBold, Serif, SerifItalic };

// The installed font of the family nearest to the size; the toolkit's default font until the
// program's fonts are installed (the headless tests run that way).
ImFont* family_font(TextFamily family, float size);

// One run of text in one style. `spacing` is added between neighbouring characters.
struct TextRun {
  std::string text;
  TextFamily family = TextFamily::Proportional;
  float size = 12.0f;
  ImU32 colour = IM_COL32_WHITE;
  float spacing = 0.0f;
};

// Width of one line (no line breaks considered) and the line height of the style.
float text_width(std::string_view text, TextFamily family, float size, float spacing = 0.0f);
inline float text_width(const TextRun& run) {
  return text_width(run.text, run.family, run.size, run.spacing);
}
float line_height(TextFamily family, float size);

// Paints one line with its top-left corner at `pos`.
void paint_text(ImDrawList* list, ImVec2 pos, const TextRun& run);

// Where a text sits relative to the point it is painted at.
enum class Anchor { LeftTop, LeftCenter, CenterCenter, RightCenter, RightTop, CenterTop };
// Paints one line anchored at a point; returns the rectangle it covers.
ImRect paint_text_anchored(ImDrawList* list, ImVec2 point, Anchor anchor, const TextRun& run);

// Lines of the text wrapped at `wrap_width` (negative: no wrapping): explicit line breaks
// always end a line; otherwise lines break at spaces, and a word wider than the width stands
// alone on its line.
std::vector<std::string_view> wrap_lines(std::string_view text, TextFamily family, float size,
                                         float spacing, float wrap_width);

// A text laid out as lines, ready to be placed and painted.
struct TextBlock {
  TextRun run;
  std::vector<std::string> lines;
  ImVec2 size{0, 0};
};
TextBlock layout_text(const TextRun& run, float wrap_width = -1.0f);
void paint_block(ImDrawList* list, ImVec2 top_left, const TextBlock& block);

// A label as a layout item of the current window: its own size, painted at the cursor.
// Wraps at the available width when `wrap` is set. Returns the item rectangle.
ImRect text_label(const TextRun& run, bool wrap = false);

// The toolkit's own widgets (combo boxes, drag fields, text edits) draw with the current font:
// this pushes a family at a size for their scope. The scope may span the start of a pop-up
// (a menu button whose menu opens): the font is then popped from the window it was pushed in.
class ScopedFont {
 public:
  ScopedFont(TextFamily family, float size);
  ~ScopedFont();
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  ImFont* font_;
  float saved_scale_;
  ImGuiWindow* window_;
};

}  // namespace ondarine
