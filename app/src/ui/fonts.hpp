#pragma once
// The interface's font faces, baked into Dear ImGui's atlas at the sizes the panels draw with.

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace ondarine {

// The named families. Each is led by its own face and falls back as follows (then DejaVu Sans for
// the symbols): Proportional = Inter; Monospace = Space Mono; MonoBold = Space Mono Bold, Space
// Mono; Serif = Instrument Serif, Inter; SerifItalic = Instrument Serif Italic, Inter.
enum class UiFont { Proportional, Monospace, MonoBold, Serif, SerifItalic };

// The text size of the toolkit's own widgets, in points.
inline constexpr float kDefaultTextSize = 12.5f;

// Adds every family at its sizes to io.Fonts (baked at ppp pixels per point, shown at the size in
// points) and builds the atlas. The proportional family at kDefaultTextSize becomes the default.
void install_fonts(ImGuiIO& io, float ppp);

// The baked font of the family whose size is nearest to size_pt; null before install_fonts.
ImFont* ui_font(UiFont which, float size_pt = kDefaultTextSize);

// Every codepoint the atlas is built for: Basic Latin, Latin-1, the symbols the panels draw, and
// every character of the text table in both languages. Sorted, without repeats.
std::vector<ImWchar> interface_codepoints();

}  // namespace ondarine
