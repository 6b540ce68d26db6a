// Painting and interaction helpers the toolkit lacks: inside borders, lines, fixed colours,
// click-sensing rectangles with per-state colours, wheel ownership, ids for rows without a
// label, a spinner, and rows whose items are vertically centred or placed from the right.
#pragma once

#include <string_view>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#endif
#include <imgui.h>
#include <imgui_internal.h>

namespace ondarine {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// Colours that are the same in both themes.
inline constexpr ImU32 kOnAccentText = rgb(8, 12, 8);  // text on an accent fill, logo square
inline constexpr ImU32 kLogoMark = rgb(74, 222, 128);
inline constexpr ImU32 kWhite = rgb(255, 255, 255);

// A border of `thickness` points drawn inside the rectangle (its outer edge on the rectangle).
void inside_border(ImDrawList* list, const ImRect& rect, ImU32 colour, float thickness = 1.0f);
void fill_rect(ImDrawList* list, const ImRect& rect, ImU32 colour);
// Lines `thickness` thick, centred on y (horizontal) or x (vertical).
void hline(ImDrawList* list, float x0, float x1, float y, ImU32 colour, float thickness = 1.0f);
void vline(ImDrawList* list, float x, float y0, float y1, ImU32 colour, float thickness = 1.0f);

// What a click-sensing rectangle reports for this frame.
struct Hit {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool held = false;
  bool clicked = false;         // released over it after a press on it
  bool double_clicked = false;  // second press of a double click while hovered
};

// A rectangle at the layout cursor that senses clicks and drags (the toolkit's invisible
// button, which also takes part in disabled scopes).
Hit sense(std::string_view str_id, ImVec2 size);
// The same at a given place, without moving the layout cursor (close buttons inside tabs).
Hit sense_at(ImGuiID id, const ImRect& rect);

// Colours per interaction state, chosen after the interaction of this frame.
struct StateColours {
  ImU32 idle;
  ImU32 hovered;
  ImU32 active;
  ImU32 pick(const Hit& hit) const { return hit.held ? active : hit.hovered ? hovered : idle; }
};
// A sensing rectangle painted with a fill and a 1-point inside outline per state.
Hit outlined_box(std::string_view str_id, ImVec2 size, StateColours fill, StateColours outline);

// The wheel direction (+1 up, -1 down, 0 none) that the hovered item just added owns in this
// frame. A hovered item claims the wheel, so the next frames do not scroll the window under
// it; while a window is being scrolled by the wheel (the toolkit keeps that gesture until the
// pointer moves or the wheel rests), no item claims it, so rows scrolling past a resting pointer
// are never edited by the wheel.
int item_wheel(bool hovered);

// Ids for rows whose label may be empty or repeated.
class ScopedId {
 public:
  explicit ScopedId(int index) { ImGui::PushID(index); }
  explicit ScopedId(std::string_view text) { ImGui::PushID(text.data(), text.data() + text.size()); }
  ~ScopedId() { ImGui::PopID(); }
  ScopedId(const ScopedId&) = delete;
  ScopedId& operator=(const ScopedId&) = delete;
};

// A turning arc the size of one interactive row, driven by the toolkit's frame clock.
void spinner(ImU32 colour, float size = 0.0f);

// A row of items of known sizes, each vertically centred on the row, placed left to right
// from the cursor, or right to left from a right edge. The caller places each item with
// `next` and draws it at the layout cursor; `finish` moves the cursor below the row.
class CenteredRow {
 public:
  CenteredRow(float height, float spacing);
  // Right-to-left rows start at `right` and move leftwards.
  static CenteredRow from_right(float right, float top, float height, float spacing);
  ImRect next(ImVec2 item_size);
  // Extra empty space before the next item, on top of the spacing.
  void skip(float amount) { x_ += rightwards_ ? amount : -amount; }
  float cursor_x() const { return x_; }
  void finish();

 private:
  CenteredRow() = default;
  float left_ = 0, top_ = 0, height_ = 0, spacing_ = 0, x_ = 0;
  bool rightwards_ = true;
  bool first_ = true;
  ImVec2 start_{0, 0};
};

// Wrapping rows: items go left to right and start a new line when the next one would pass
// the right edge of the available width.
class FlowLayout {
 public:
  explicit FlowLayout(ImVec2 spacing);
  ImRect next(ImVec2 item_size);
  void finish();

 private:
  ImVec2 origin_;
  float right_;
  ImVec2 spacing_;
  ImVec2 cursor_;
  float line_height_ = 0;
  bool first_ = true;
};

// Narrows the content region of the current window by insets on the left and right for its
// scope (frames with inner margins), so available widths and wrapping follow.
class ScopedInset {
 public:
  ScopedInset(float left, float right);
  ~ScopedInset();
  ScopedInset(const ScopedInset&) = delete;
  ScopedInset& operator=(const ScopedInset&) = delete;

 private:
  float left_, right_;
};

// Fixes the right edge of the content region at `right` for a scope, so widgets that fill the
// available width, and wrapping, stop there whatever the window's own width.
class ScopedRightEdge {
 public:
  explicit ScopedRightEdge(float right);
  ~ScopedRightEdge();
  ScopedRightEdge(const ScopedRightEdge&) = delete;
  ScopedRightEdge& operator=(const ScopedRightEdge&) = delete;

 private:
  float saved_content_, saved_work_;
};

}  // namespace ondarine
