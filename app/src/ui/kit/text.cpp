/*
 * Measures, wraps and paints text glyph by glyph with extra letter spacing, and lends the same
 * fonts to the toolkit's own widgets. Fonts come from family_font and are scaled from their baked
 * size to the asked one, so measuring and painting agree. wrap_lines breaks a text using
 * text_width, layout_text turns the lines into an owned block with its size, and paint_block draws
 * that block. ScopedFont works differently: it changes the scale stored in the shared font itself,
 * so nested scopes have to end in reverse order.
 */
#include "ui/kit/text.hpp"

#include <algorithm>
#include <cmath>

#include "ui/fonts.hpp"

namespace ondarine {
namespace {

UiFont ui_family(TextFamily family) {
  switch (family) {
    case TextFamily::Proportional: return UiFont::Proportional;
    case TextFamily::Monospace: return UiFont::Monospace;
    case TextFamily::MonoBold: return UiFont::MonoBold;
    case TextFamily::Serif: return UiFont::Serif;
    case TextFamily::SerifItalic: return UiFont::SerifItalic;
  }
  return UiFont::Proportional;
}

// Decodes the code point at `p`; returns the number of bytes it took (at least 1).
int next_char(const char* p, const char* end, unsigned int& c) {
  int n = ImTextCharFromUtf8(&c, p, end);
  // A step of zero would keep the loops in text_width and paint_text on the same byte for ever.
  return n > 0 ? n : 1;
}

// A font baked at 16 and asked for at 12 gives 0.75; a font without a size gets 1 instead of a
// division by zero.
float font_scale(const ImFont* font, float size) {
  return font->FontSize > 0.0f ? size / font->FontSize : 1.0f;
}

}  // namespace

ImFont* family_font(TextFamily family, float size) {
  // Only a font of this context's atlas will do (tests run several contexts).
  if (ImFont* font = ui_font(ui_family(family), size)) {
    if (font->ContainerAtlas == ImGui::GetIO().Fonts) return font;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) return io.FontDefault;
  return io.Fonts->Fonts.empty() ? ImGui::GetFont() : io.Fonts->Fonts[0];
}

float text_width(std::string_view text, TextFamily family, float size, float spacing) {
  ImFont* font = family_font(family, size);
  const float scale = font_scale(font, size);
  const char* p = text.data();
  const char* end = p + text.size();
  float width = 0.0f;
  int count = 0;
  while (p < end) {
    unsigned int c = 0;
    p += next_char(p, end, c);
    if (c == '\n' || c == '\r') continue;
    width += font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    ++count;
  }
  // Spacing goes only between characters: three characters at 0.8 add 1.6. Line breaks were
  // skipped above and do not count.
  if (count > 1) width += spacing * static_cast<float>(count - 1);
  return width;
}

float line_height(TextFamily family, float size) {
  ImFont* font = family_font(family, size);
  return font->FontSize * font_scale(font, size);
}

void paint_text(ImDrawList* list, ImVec2 pos, const TextRun& run) {
  ImFont* font = family_font(run.family, run.size);
  const float scale = font_scale(font, run.size);
  const char* p = run.text.data();
  const char* end = p + run.text.size();
  float x = pos.x;
  while (p < end) {
    unsigned int c = 0;
    p += next_char(p, end, c);
    if (c == '\n' || c == '\r') continue;
    if (c != ' ' && c != '\t') {
      font->RenderChar(list, run.size, ImVec2(x, pos.y), run.colour, static_cast<ImWchar>(c));
    }
    // The same advance as in text_width, so glyphs land where they were measured; the spacing
    // added after the last one paints nothing.
    x += font->GetCharAdvance(static_cast<ImWchar>(c)) * scale + run.spacing;
  }
}

ImRect paint_text_anchored(ImDrawList* list, ImVec2 point, Anchor anchor, const TextRun& run) {
  const ImVec2 size(text_width(run), line_height(run.family, run.size));
  ImVec2 pos = point;
  switch (anchor) {
    case Anchor::LeftTop: break;
    case Anchor::LeftCenter: pos.y -= size.y * 0.5f; break;
    case Anchor::CenterCenter: pos -= size * 0.5f; break;
    case Anchor::RightCenter: pos.x -= size.x; pos.y -= size.y * 0.5f; break;
    case Anchor::RightTop: pos.x -= size.x; break;
    case Anchor::CenterTop: pos.x -= size.x * 0.5f; break;
  }
  paint_text(list, pos, run);
  return ImRect(pos, pos + size);
}

std::vector<std::string_view> wrap_lines(std::string_view text, TextFamily family, float size,
                                         float spacing, float wrap_width) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t stop = text.find('\n', start);
    std::string_view paragraph = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    if (wrap_width < 0.0f || text_width(paragraph, family, size, spacing) <= wrap_width) {
      lines.push_back(paragraph);
    } else {
      // Greedy: keep adding words while the line fits.
      std::size_t line_start = 0;
      std::size_t line_end = 0;  // end of the last word that fits
      std::size_t pos = 0;
      while (pos <= paragraph.size()) {
        std::size_t space = paragraph.find(' ', pos);
        std::size_t word_end = space == std::string_view::npos ? paragraph.size() : space;
        std::string_view candidate = paragraph.substr(line_start, word_end - line_start);
        // With room for "aa bb" only, "aa bb cc" is too wide at its third word: "aa bb" is stored,
        // line_start moves from 5 past the space to 6, and "cc" is measured again. Now line_end
        // (5) is not beyond line_start (6), so the word is accepted whatever its width, which is
        // what ends the loop for overlong words.
        if (line_end > line_start && text_width(candidate, family, size, spacing) > wrap_width) {
          lines.push_back(paragraph.substr(line_start, line_end - line_start));
          line_start = line_end;
          while (line_start < paragraph.size() && paragraph[line_start] == ' ') ++line_start;
          continue;  // measure the same word again at the start of the new line
        }
        line_end = word_end;
        if (space == std::string_view::npos) break;
        pos = space + 1;
      }
      lines.push_back(paragraph.substr(line_start));
    }
    // An empty text yields one empty line, and a text ending in a line break gets an empty last
    // line, so the result holds at least one entry.
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return lines;
}

TextBlock layout_text(const TextRun& run, float wrap_width) {
  TextBlock block;
  block.run = run;
  const float height = line_height(run.family, run.size);
  for (std::string_view line : wrap_lines(run.text, run.family, run.size, run.spacing, wrap_width)) {
    block.size.x = std::max(block.size.x, text_width(line, run.family, run.size, run.spacing));
    // The views point into the caller's run, so each line is copied for the block to outlive it.
    block.lines.emplace_back(line);
  }
  block.size.y = height * static_cast<float>(block.lines.size());
  return block;
}

void paint_block(ImDrawList* list, ImVec2 top_left, const TextBlock& block) {
  const float height = line_height(block.run.family, block.run.size);
  TextRun line_run = block.run;
  ImVec2 pos = top_left;
  for (const std::string& line : block.lines) {
    line_run.text = line;
    paint_text(list, pos, line_run);
    pos.y += height;
  }
}

ImRect text_label(const TextRun& run, bool wrap) {
  // At least 1, because a negative width would mean no wrapping at all in wrap_lines.
  const float wrap_width = wrap ? std::max(ImGui::GetContentRegionAvail().x, 1.0f) : -1.0f;
  TextBlock block = layout_text(run, wrap_width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + block.size);
  // This moves the layout cursor, so `pos` is read before it. A label that is clipped away still
  // takes its space; only its painting is skipped.
  ImGui::ItemSize(block.size);
  if (ImGui::ItemAdd(rect, 0)) paint_block(ImGui::GetWindowDrawList(), pos, block);
  return rect;
}

ScopedFont::ScopedFont(TextFamily family, float size)
    : font_(family_font(family, size)), saved_scale_(font_->Scale) {
  // The toolkit multiplies by the global scale (points per pixel when fonts are baked at the
  // display's density), so the font's own scale leaves that factor out.
  const float global = ImGui::GetIO().FontGlobalScale > 0.0f ? ImGui::GetIO().FontGlobalScale : 1.0f;
  // PushFont computes the current size from this scale, so it is set first. A font baked at 24,
  // wanted at 12 under a global scale of 0.5, gets 0.5 / 0.5 = 1, and the toolkit arrives at 24 *
  // 1 * 0.5 = 12.
  font_->Scale = font_scale(font_, size) / global;
  window_ = ImGui::GetCurrentWindow();
  ImGui::PushFont(font_);
}

ScopedFont::~ScopedFont() {
  // The scale goes back first, so the font popped to is measured with its own scale.
  font_->Scale = saved_scale_;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.CurrentWindow == window_) {
    ImGui::PopFont();
    return;
  }
  // The toolkit's pop would take the texture off the pop-up's draw list, leaving it without
  // one; the texture goes off the list it was pushed on instead.
  window_->DrawList->PopTextureID();
  g.FontStack.pop_back();
  ImGui::SetCurrentFont(g.FontStack.empty() ? ImGui::GetDefaultFont() : g.FontStack.back());
}

}  // namespace ondarine
