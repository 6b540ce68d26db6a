/*
 * Checks the two interface themes without opening a window: first that applying a theme to a Dear
 * ImGui style gives the expected fields, then that the palette behind it keeps its colour rules.
 * The style tests fill a local ImGuiStyle through apply_theme and compare it either as text from
 * describe or against ui_palette. The palette tests split packed colours with channels, which
 * contrast_ratio also uses to judge how readable the side panel's tab labels are. No state is
 * shared between tests, so they can run in whatever order.
 */
#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ondarine {
namespace {

// Every field of the style as text, so a difference names the field that moved.
std::vector<std::string> describe(const ImGuiStyle& s) {
  std::vector<std::string> out;
  auto add = [&](const char* name, float v) { out.push_back(std::string(name) + "=" + std::to_string(v)); };
  auto add2 = [&](const char* name, ImVec2 v) {
    // The temporary string lives until the end of this statement, so the pointer from c_str stays
    // valid while add copies it.
    add((std::string(name) + ".x").c_str(), v.x);
    add((std::string(name) + ".y").c_str(), v.y);
  };
// The stringised member name and the value come from the same token, so a label cannot drift from
// its field. The cast to float lets booleans and enumerations share add with the real numbers. A
// style field takes part in the comparison only if it is listed below.
#define F(field) add(#field, float(s.field))
#define V(field) add2(#field, s.field)
  F(Alpha); F(DisabledAlpha); V(WindowPadding); F(WindowRounding); F(WindowBorderSize);
  V(WindowMinSize); V(WindowTitleAlign); F(WindowMenuButtonPosition); F(ChildRounding);
  F(ChildBorderSize); F(PopupRounding); F(PopupBorderSize); V(FramePadding); F(FrameRounding);
  F(FrameBorderSize); V(ItemSpacing); V(ItemInnerSpacing); V(CellPadding); V(TouchExtraPadding);
  F(IndentSpacing); F(ColumnsMinSpacing); F(ScrollbarSize); F(ScrollbarRounding); F(GrabMinSize);
  F(GrabRounding); F(LogSliderDeadzone); F(TabRounding); F(TabBorderSize);
  F(TabMinWidthForCloseButton); F(ColorButtonPosition); V(ButtonTextAlign); V(SelectableTextAlign);
  V(DisplayWindowPadding); V(DisplaySafeAreaPadding); F(MouseCursorScale); F(AntiAliasedLines);
  F(AntiAliasedLinesUseTex); F(AntiAliasedFill); F(CurveTessellationTol);
  F(CircleTessellationMaxError);
#undef F
#undef V
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    const ImVec4 c = s.Colors[i];
    out.push_back(std::string(ImGui::GetStyleColorName(i)) + "=" + std::to_string(c.x) + "," +
                  std::to_string(c.y) + "," + std::to_string(c.z) + "," + std::to_string(c.w));
  }
  return out;
}

// Applies a theme over a style that already carries the other one. A field that one theme sets and
// the other leaves alone, or a size scaled again at each call, would survive the round trip and
// show up here.
TEST(Theme, DarkLightDarkGivesTheStyleOfTheFirstDark) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    const UiTheme other = theme == UiTheme::Dark ? UiTheme::Light : UiTheme::Dark;
    ImGuiStyle once;
    apply_theme(once, theme);
    ImGuiStyle switched;
    apply_theme(switched, theme);
    apply_theme(switched, other);
    // Without this the round trip would prove nothing, since two identical themes would pass the
    // last check too.
    EXPECT_NE(describe(switched), describe(once));
    apply_theme(switched, theme);
    EXPECT_EQ(describe(switched), describe(once));
  }
}

TEST(Theme, WidgetsAreSquareWithOnePointOutlinesAndThePaletteFills) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    ImGuiStyle s;
    apply_theme(s, theme);
    const UiPalette p = ui_palette(theme);
    EXPECT_EQ(s.FrameRounding, 0.0f);
    EXPECT_EQ(s.WindowRounding, 0.0f);
    EXPECT_EQ(s.PopupRounding, 0.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    EXPECT_EQ(s.ItemSpacing.x, 6.0f);
    EXPECT_EQ(s.ItemSpacing.y, 4.0f);
    EXPECT_EQ(s.FramePadding.x, 12.0f);
    // The style holds floats and the palette packed bytes, so colours are packed before comparing,
    // which avoids exact float comparison.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), p.surface);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Button]), p.bg);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ButtonHovered]), p.surface_alt);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ButtonActive]), p.surface_active);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), p.text);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_TextSelectedBg]), p.accent_wash);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_ModalWindowDimBg]),
              IM_COL32(0, 0, 0, 100));
  }
}

std::array<int, 4> channels(ImU32 c) {
  // The shift binds tighter than the mask, so each channel is moved down first and then cut to 8
  // bits.
  return {int(c >> IM_COL32_R_SHIFT & 0xFF), int(c >> IM_COL32_G_SHIFT & 0xFF),
          int(c >> IM_COL32_B_SHIFT & 0xFF), int(c >> IM_COL32_A_SHIFT & 0xFF)};
}

TEST(Palette, AccentWashIsTheAccentAtLowAlphaAndTintsTheBackgroundGreen) {
  struct Case { UiTheme theme; int alpha; };
  for (Case c : {Case{UiTheme::Dark, 24}, Case{UiTheme::Light, 26}}) {
    const UiPalette p = ui_palette(c.theme);
    const auto wash = channels(p.accent_wash);
    const auto accent = channels(p.accent);
    EXPECT_EQ(wash[3], c.alpha);
    EXPECT_EQ((std::array<int, 3>{wash[0], wash[1], wash[2]}),
              (std::array<int, 3>{accent[0], accent[1], accent[2]}));
    // Blended as Dear ImGui draws (straight alpha) over bg: green rises more than red and blue.
    const auto bg = channels(p.bg);
    // Integer division drops fractions, as in whole 8-bit levels: the dark accent 74, 222, 128 at
    // alpha 24 over a channel of 0 gives 6, 20 and 12.
    auto blend = [&](int i) { return (wash[i] * wash[3] + bg[i] * (255 - wash[3])) / 255; };
    EXPECT_GT(blend(1) - bg[1], blend(0) - bg[0]);
    EXPECT_GT(blend(1) - bg[1], blend(2) - bg[2]);
    // The two checks above would also hold if green stayed put while red and blue fell, so green
    // itself must move.
    EXPECT_NE(blend(1), bg[1]);
  }
}

TEST(Palette, EveryColourButTheWashIsOpaqueAndLightHoverMatchesItsBackground) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    const UiPalette p = ui_palette(theme);
    const ImU32 opaque[] = {p.bg, p.bg_deep, p.surface, p.surface_alt, p.surface_active,
                            p.surface_raised, p.border, p.border_strong, p.accent_dim, p.text,
                            p.text_muted, p.text_faint, p.track, p.accent, p.danger, p.warning};
    for (ImU32 c : opaque) EXPECT_EQ(channels(c)[3], 255);
  }
  // Buttons rest on bg and hover on surface_alt, so in the light theme hovering does not change
  // their fill.
  EXPECT_EQ(ui_palette(UiTheme::Light).bg, ui_palette(UiTheme::Light).surface_alt);
  EXPECT_EQ(channels(ui_palette(UiTheme::Dark).accent), (std::array<int, 4>{74, 222, 128, 255}));
  EXPECT_EQ(channels(ui_palette(UiTheme::Light).text), (std::array<int, 4>{11, 16, 11, 255}));
}

// WCAG contrast ratio of two opaque colours: relative luminances of the linear channels.
double contrast_ratio(ImU32 a, ImU32 b) {
  const auto luminance = [](ImU32 c) {
    const auto ch = channels(c);
    double out = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      const double v = ch[i] / 255.0;
      // Undoes the sRGB curve, which is linear near black: channel 10 (0.039) takes the division,
      // channel 11 (0.043) the power.
      out += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return out;
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so argument order does not matter; black against white gives
  // 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The bound 4.5 is the WCAG AA minimum for normal-size text, so a palette change that dims labels
// or lightens the strip can fail here.
TEST(Palette, SidePanelTabLabelsReadInBothThemes) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    const UiPalette p = ui_palette(theme);
    // Inactive labels are muted, hovered ones full text, both on the strip; the current tab is
    // full text on the surface.
    EXPECT_GE(contrast_ratio(p.text_muted, tab_strip_fill(p)), 4.5) << int(theme);
    EXPECT_GE(contrast_ratio(p.text, tab_strip_fill(p)), 4.5) << int(theme);
    EXPECT_GE(contrast_ratio(p.text, p.surface), 4.5) << int(theme);
  }
}

}  // namespace
}  // namespace ondarine
