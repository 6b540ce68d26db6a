/*
 * Builds the dark and light palettes from 0xRRGGBB constants and converts packed colours to Dear
 * ImGui's float form. Both builders start from a zeroed palette, so a field left unset would be
 * fully transparent black. The wash is derived from the accent, which must therefore be assigned
 * before it.
 */
#include "ui/palette.hpp"

#include <cstdint>

namespace ondarine {
namespace {

// "#RRGGBB" written as 0xRRGGBB, opaque.
constexpr ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

// Swaps the alpha byte and leaves the colour channels unmultiplied. Alpha is not masked, so it has
// to stay within 0..255; 24 gives about 9% opacity.
constexpr ImU32 with_alpha(ImU32 opaque, std::uint32_t alpha) {
  return (opaque & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

constexpr UiPalette dark_palette() {
  UiPalette p{};
  p.bg = rgb(0x080C08);
  p.bg_deep = rgb(0x050805);
  p.surface = rgb(0x0A0F0A);
  p.surface_alt = rgb(0x0E150E);
  p.surface_active = rgb(0x132013);
  p.surface_raised = rgb(0x101810);
  p.border = rgb(0x162216);
  p.border_strong = rgb(0x1B2D1F);
  p.accent_dim = rgb(0x1F5532);
  p.text = rgb(0xE6EFE6);
  p.text_muted = rgb(0x93A093);
  p.text_faint = rgb(0x5F6F62);
  p.track = rgb(0x36443A);
  p.accent = rgb(0x4ADE80);
  p.accent_wash = with_alpha(p.accent, 24);
  p.danger = rgb(0xF06B6B);
  p.warning = rgb(0xF5C04A);
  return p;
}

constexpr UiPalette light_palette() {
  UiPalette p{};
  p.bg = rgb(0xF3F6F3);
  p.bg_deep = rgb(0xE9EEE9);
  p.surface = rgb(0xFFFFFF);
  p.surface_alt = rgb(0xF3F6F3);
  p.surface_active = rgb(0xE9EFE9);
  p.surface_raised = rgb(0xE6ECE6);
  p.border = rgb(0xDBE3DB);
  p.border_strong = rgb(0xCFD9CF);
  p.accent_dim = rgb(0x86C79B);
  p.text = rgb(0x0B100B);
  p.text_muted = rgb(0x4F5F52);
  p.text_faint = rgb(0x8A968C);
  p.track = rgb(0xB7C0B8);
  p.accent = rgb(0x15A34A);
  p.accent_wash = with_alpha(p.accent, 26);
  p.danger = rgb(0xD03A3A);
  p.warning = rgb(0xB07A10);
  return p;
}

}  // namespace

UiPalette UiPalette::for_theme(UiTheme theme) {
  // Every value other than Light selects the dark palette.
  return theme == UiTheme::Light ? light_palette() : dark_palette();
}

UiPalette ui_palette(UiTheme theme) { return UiPalette::for_theme(theme); }

// Reads the channels through the IM_COL32 shifts, so it follows whichever byte order Dear ImGui is
// built with; 0xFF becomes 1.0 and 0x00 becomes 0.0.
ImVec4 palette_vec4(ImU32 colour) {
  constexpr float k = 1.0f / 255.0f;
  return ImVec4(float((colour >> IM_COL32_R_SHIFT) & 0xFF) * k,
                float((colour >> IM_COL32_G_SHIFT) & 0xFF) * k,
                float((colour >> IM_COL32_B_SHIFT) & 0xFF) * k,
                float((colour >> IM_COL32_A_SHIFT) & 0xFF) * k);
}

}  // namespace ondarine
