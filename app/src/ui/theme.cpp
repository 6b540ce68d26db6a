#include "ui/theme.hpp"

namespace ondarine {
namespace {

void set_colours(ImGuiStyle& style, const UiPalette& p) {
  ImVec4* c = style.Colors;
  auto set = [&](ImGuiCol which, ImU32 colour) { c[which] = palette_vec4(colour); };

  set(ImGuiCol_Text, p.text);
  // Inactive and non-interactive foregrounds.
  set(ImGuiCol_TextDisabled, p.text_muted);

  set(ImGuiCol_WindowBg, p.surface);
  set(ImGuiCol_ChildBg, p.surface);
  set(ImGuiCol_PopupBg, p.surface);
  set(ImGuiCol_Border, p.accent_dim);
  set(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));

  // Interactive widgets by state: at rest, hovered, pressed.
  set(ImGuiCol_FrameBg, p.bg);
  set(ImGuiCol_FrameBgHovered, p.surface_alt);
  set(ImGuiCol_FrameBgActive, p.surface_active);
  set(ImGuiCol_Button, p.bg);
  set(ImGuiCol_ButtonHovered, p.surface_alt);
  set(ImGuiCol_ButtonActive, p.surface_active);
  // Headers carry menu items, selectables and open combo entries.
  set(ImGuiCol_Header, p.surface_active);
  set(ImGuiCol_HeaderHovered, p.surface_alt);
  set(ImGuiCol_HeaderActive, p.surface_active);
  set(ImGuiCol_Tab, p.bg);
  set(ImGuiCol_TabHovered, p.surface_alt);
  set(ImGuiCol_TabActive, p.surface_active);
  set(ImGuiCol_TabUnfocused, p.bg);
  set(ImGuiCol_TabUnfocusedActive, p.surface_active);

  set(ImGuiCol_TitleBg, p.surface);
  set(ImGuiCol_TitleBgActive, p.surface);
  set(ImGuiCol_TitleBgCollapsed, p.surface);
  set(ImGuiCol_MenuBarBg, p.bg);

  set(ImGuiCol_ScrollbarBg, p.surface_alt);
  set(ImGuiCol_ScrollbarGrab, p.accent_dim);
  set(ImGuiCol_ScrollbarGrabHovered, p.accent);
  set(ImGuiCol_ScrollbarGrabActive, p.accent);

  set(ImGuiCol_CheckMark, p.text);
  set(ImGuiCol_SliderGrab, p.text_muted);
  set(ImGuiCol_SliderGrabActive, p.text);

  set(ImGuiCol_Separator, p.border);
  set(ImGuiCol_SeparatorHovered, p.accent);
  set(ImGuiCol_SeparatorActive, p.accent);

  set(ImGuiCol_TableRowBgAlt, p.surface_alt);
  set(ImGuiCol_TableBorderLight, p.border);
  set(ImGuiCol_TableBorderStrong, p.accent_dim);

  set(ImGuiCol_TextSelectedBg, p.accent_wash);
  set(ImGuiCol_DragDropTarget, p.accent);
  set(ImGuiCol_NavHighlight, p.accent);
  // The dialog backdrop: black at alpha 100.
  set(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
}

}  // namespace

void apply_theme(ImGuiStyle& style, UiTheme theme) {
  // The stock set of the same kind first, so whatever is not named below keeps its stock value
  // and a switch back and forth leaves nothing of the other theme behind.
  if (theme == UiTheme::Light) {
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  set_colours(style, UiPalette::for_theme(theme));

  // Flat and square: no corner anywhere, one-point outlines.
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.FrameRounding = 0.0f;
  style.GrabRounding = 0.0f;
  style.ScrollbarRounding = 0.0f;
  style.TabRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.TabBorderSize = 1.0f;

  // Spacing.
  style.ItemSpacing = ImVec2(6.0f, 4.0f);
  style.FramePadding = ImVec2(12.0f, 4.0f);
  style.WindowPadding = ImVec2(6.0f, 6.0f);
  // Dear ImGui's grab is as wide as this minimum; the kit sizes the handle from the frame height.
  style.GrabMinSize = kSliderHandleWidthRatio * kWidgetMinHeight;
}

}  // namespace ondarine
