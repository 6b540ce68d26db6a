#pragma once
// The 17 named colours of the interface for the theme in force. Every region body, the canvas and
// the small drawing routines paint with these and nothing else.

#include <imgui.h>

#include "store/settings.hpp"

namespace ondarine {

// Colours are Dear ImGui's packed 8-bit sRGB (IM_COL32 order). All are opaque except
// `accent_wash`. Dear ImGui blends vertex colours with straight alpha, so the wash keeps its
// unmultiplied colour channels: premultiplying them here would have the renderer multiply twice
// and turn the faint green tint into a faint darkening.
struct UiPalette {
  ImU32 bg;
  ImU32 bg_deep;
  ImU32 surface;
  ImU32 surface_alt;
  ImU32 surface_active;
  ImU32 surface_raised;
  ImU32 border;
  ImU32 border_strong;
  ImU32 accent_dim;
  ImU32 text;
  ImU32 text_muted;
  ImU32 text_faint;
  ImU32 track;
  ImU32 accent;
  ImU32 accent_wash;
  ImU32 danger;
  ImU32 warning;

  static UiPalette for_theme(UiTheme theme);

  bool operator==(const UiPalette&) const = default;
};

// Same as UiPalette::for_theme; the short name the region code uses.
UiPalette ui_palette(UiTheme theme);

// The fill of the side panels' tab strip: the theme's deepest background, under the muted and
// the full text colours of the tab labels alike.
inline ImU32 tab_strip_fill(const UiPalette& p) { return p.bg_deep; }

// A packed colour as Dear ImGui's float form (for style colours and ImGui::ColorConvert users).
ImVec4 palette_vec4(ImU32 colour);

}  // namespace ondarine
