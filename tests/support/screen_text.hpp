// Texts a frame painted, found again on screen: the glyphs of the last frame's draw lists read
// back by their texture corners (ASCII only), so a test can click what a user would read.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#endif
#include <imgui.h>
#include <imgui_internal.h>

namespace ondarine::testing {

// Glyphs painted in the last frame, read back from the draw lists by their texture corners.
struct ScreenGlyph {
  char c;
  ImRect rect;
  int list;
  float line_top;  // the top of the glyph's line, whatever its own height
};

inline std::vector<ScreenGlyph> screen_glyphs() {
  std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible && glyph.Codepoint < 128) by_corner[{glyph.U0, glyph.V0}] = &glyph;
    }
  }
  std::vector<ScreenGlyph> glyphs;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    const auto& v = list->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
      const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
      if (it == by_corner.end()) continue;
      const ImFontGlyph& g = *it->second;
      if (v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
      const float scale = g.Y1 > g.Y0 ? (v[i + 2].pos.y - v[i].pos.y) / (g.Y1 - g.Y0) : 1.0f;
      glyphs.push_back({static_cast<char>(g.Codepoint), ImRect(v[i].pos, v[i + 2].pos), l,
                        v[i].pos.y - g.Y0 * scale});
      i += 3;
    }
  }
  return glyphs;
}

// Where a text (spaces ignored, since they paint nothing) was painted; the last match when
// `last` is set (a popup's entry over the window's own text).
inline std::optional<ImRect> find_text(std::string text, bool last = false) {
  std::erase(text, ' ');
  std::vector<ScreenGlyph> glyphs = screen_glyphs();
  // Lines of text: glyphs of one draw list sharing a baseline, left to right.
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const ScreenGlyph& a, const ScreenGlyph& b) {
    if (a.list != b.list) return a.list < b.list;
    if (std::fabs(a.line_top - b.line_top) > 1.0f) return a.line_top < b.line_top;
    return a.rect.Min.x < b.rect.Min.x;
  });
  std::optional<ImRect> found;
  for (std::size_t i = 0; i + text.size() <= glyphs.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < text.size() && match; ++k) {
      const ScreenGlyph& g = glyphs[i + k];
      match = g.c == text[k] && g.list == glyphs[i].list && std::fabs(g.line_top - glyphs[i].line_top) <= 1.0f;
    }
    if (!match) continue;
    ImRect rect = glyphs[i].rect;
    for (std::size_t k = 1; k < text.size(); ++k) rect.Add(glyphs[i + k].rect);
    found = rect;
    if (!last) break;
  }
  return found;
}

}  // namespace ondarine::testing
