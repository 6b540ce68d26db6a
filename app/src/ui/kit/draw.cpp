/*
 * Provides the drawing, mouse and layout helpers that the widgets build on. sense and sense_at
 * register an item with ImGui and report the mouse state as a Hit. CenteredRow and FlowLayout work
 * out positions and move ImGui's cursor there, so the widget has to be submitted right after next,
 * and finish has to close the run to reserve its height. The scoped types narrow or set the
 * current window's layout edges and restore them on destruction, so they must end in the same
 * window, innermost first.
 */
#include "ui/kit/draw.hpp"

#include <algorithm>
#include <cmath>

namespace ondarine {
namespace {

Hit behave(ImGuiID id, const ImRect& rect) {
  Hit hit;
  hit.id = id;
  hit.rect = rect;
  // With flags of 0 a click counts when the button is released over the item.
  hit.clicked = ImGui::ButtonBehavior(rect, id, &hit.hovered, &hit.held, 0);
  // ImGui reports a double click for the mouse as a whole, hence the hover test. It comes with the
  // second press, so before the clicked of that second release.
  hit.double_clicked = hit.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  return hit;
}

}  // namespace

void inside_border(ImDrawList* list, const ImRect& rect, ImU32 colour, float thickness) {
  // Pulling each side in by half the thickness keeps the stroke from spilling over rect.
  const float half = thickness * 0.5f;
  list->AddRect(rect.Min + ImVec2(half, half), rect.Max - ImVec2(half, half), colour, 0.0f, 0,
                thickness);
}

void fill_rect(ImDrawList* list, const ImRect& rect, ImU32 colour) {
  list->AddRectFilled(rect.Min, rect.Max, colour, 0.0f);
}

void hline(ImDrawList* list, float x0, float x1, float y, ImU32 colour, float thickness) {
  // A filled rectangle centred on y: thickness 1 at y = 10.5 covers exactly 10 to 11. That is why
  // callers pass half coordinates for a crisp line.
  list->AddRectFilled(ImVec2(x0, y - thickness * 0.5f), ImVec2(x1, y + thickness * 0.5f), colour);
}

void vline(ImDrawList* list, float x, float y0, float y1, ImU32 colour, float thickness) {
  list->AddRectFilled(ImVec2(x - thickness * 0.5f, y0), ImVec2(x + thickness * 0.5f, y1), colour);
}

Hit sense(std::string_view str_id, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(str_id.data(), str_id.data() + str_id.size());
  // An item needs some area to be registered and hit, so an empty or negative size becomes 1.
  size.x = std::max(size.x, 1.0f);
  size.y = std::max(size.y, 1.0f);
  // Taken before ItemSize, which moves the cursor on to the next item.
  const ImRect rect(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size);
  // A clipped item still returns its id and rectangle, but the mouse is not queried for it.
  if (!ImGui::ItemAdd(rect, id)) {
    Hit hit;
    hit.id = id;
    hit.rect = rect;
    return hit;
  }
  return behave(id, rect);
}

// Unlike sense, this reserves no space and leaves the cursor alone; the caller supplies a finished
// id and accounts for the layout.
Hit sense_at(ImGuiID id, const ImRect& rect) {
  if (!ImGui::ItemAdd(rect, id)) {
    Hit hit;
    hit.id = id;
    hit.rect = rect;
    return hit;
  }
  return behave(id, rect);
}

Hit outlined_box(std::string_view str_id, ImVec2 size, StateColours fill, StateColours outline) {
  Hit hit = sense(str_id, size);
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, hit.rect, fill.pick(hit));
  inside_border(list, hit.rect, outline.pick(hit));
  return hit;
}

// Gives one step per frame in the wheel's direction, however far it turned: 0.25 and 3 both give
// 1. Nothing is taken while a window is being scrolled or Ctrl is held.
int item_wheel(bool hovered) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!hovered || g.WheelingWindow != nullptr || g.IO.KeyCtrl) return 0;
  // Claims the wheel for the item submitted last, so that the window does not scroll too. Call
  // this function directly after that item.
  ImGui::SetItemUsingMouseWheel();
  const float y = g.IO.MouseWheel;
  return y > 0.0f ? 1 : y < 0.0f ? -1 : 0;
}

void spinner(ImU32 colour, float size) {
  if (size <= 0.0f) size = ImGui::GetFrameHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre = pos + ImVec2(size * 0.5f, size * 0.5f);
  const float radius = size * 0.5f - 2.0f;
  // Six radians a second is roughly one turn a second; the arc of 4.7 radians covers about three
  // quarters of the circle.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, std::max(radius, 1.0f), start, start + 4.7f, 24);
  list->PathStroke(colour, 0, 2.0f);
}

CenteredRow::CenteredRow(float height, float spacing) {
  start_ = ImGui::GetCursorScreenPos();
  left_ = start_.x;
  top_ = start_.y;
  height_ = height;
  spacing_ = spacing;
  x_ = left_;
}

// Lays items out from the right edge leftwards, so the first one added ends up rightmost. start_
// still holds the cursor, which lets finish return to the normal left margin.
CenteredRow CenteredRow::from_right(float right, float top, float height, float spacing) {
  CenteredRow row;
  row.start_ = ImGui::GetCursorScreenPos();
  row.left_ = right;
  row.top_ = top;
  row.height_ = height;
  row.spacing_ = spacing;
  row.x_ = right;
  row.rightwards_ = false;
  return row;
}

// With right = 200, spacing 6 and widths 30 and 40, a row from the right places the items at 170
// and 124. An item 23 high in a row of 30 sits 3 below the top, because the offset is rounded
// down.
ImRect CenteredRow::next(ImVec2 item_size) {
  if (!first_) x_ += rightwards_ ? spacing_ : -spacing_;
  first_ = false;
  if (!rightwards_) x_ -= item_size.x;
  const ImVec2 pos(x_, top_ + std::floor((height_ - item_size.y) * 0.5f));
  if (rightwards_) x_ += item_size.x;
  ImGui::SetCursorScreenPos(pos);
  return ImRect(pos, pos + item_size);
}

void CenteredRow::finish() {
  ImGui::SetCursorScreenPos(ImVec2(start_.x, top_));
  ImGui::Dummy(ImVec2(0.0f, height_));
}

// right_ and cursor_ are computed from origin_, so the class must declare origin_ before them.
FlowLayout::FlowLayout(ImVec2 spacing)
    : origin_(ImGui::GetCursorScreenPos()),
      right_(origin_.x + ImGui::GetContentRegionAvail().x),
      spacing_(spacing),
      cursor_(origin_) {}

ImRect FlowLayout::next(ImVec2 item_size) {
  if (!first_) {
    // The half point absorbs rounding when cells fill the line exactly. With 308 points, cells of
    // 100 and gaps of 4, the third ends at 308 and stays; the fourth wraps. A first item is placed
    // even if it is too wide.
    if (cursor_.x + spacing_.x + item_size.x > right_ + 0.5f) {
      cursor_.x = origin_.x;
      cursor_.y += line_height_ + spacing_.y;
      line_height_ = 0.0f;
    } else {
      cursor_.x += spacing_.x;
    }
  }
  first_ = false;
  const ImVec2 pos = cursor_;
  cursor_.x += item_size.x;
  // The tallest item so far decides where the next line starts.
  line_height_ = std::max(line_height_, item_size.y);
  ImGui::SetCursorScreenPos(pos);
  return ImRect(pos, pos + item_size);
}

void FlowLayout::finish() {
  // Only the last line needs reserving, as the cursor already stands below the earlier ones.
  // Without items the height is 0.
  ImGui::SetCursorScreenPos(ImVec2(origin_.x, first_ ? origin_.y : cursor_.y));
  ImGui::Dummy(ImVec2(0.0f, line_height_));
}

ScopedInset::ScopedInset(float left, float right) : left_(left), right_(right) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The toolkit reads an indent of 0 as its default indent width: a zero inset indents nothing.
  if (left_ != 0.0f) ImGui::Indent(left_);
  window->ContentRegionRect.Max.x -= right_;
  window->WorkRect.Max.x -= right_;
}

// Sets an absolute right edge, so the old values are saved; ScopedInset works with a difference
// and simply adds it back.
ScopedRightEdge::ScopedRightEdge(float right) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  saved_content_ = window->ContentRegionRect.Max.x;
  saved_work_ = window->WorkRect.Max.x;
  window->ContentRegionRect.Max.x = right;
  window->WorkRect.Max.x = right;
}

ScopedRightEdge::~ScopedRightEdge() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = saved_content_;
  window->WorkRect.Max.x = saved_work_;
}

ScopedInset::~ScopedInset() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x += right_;
  window->WorkRect.Max.x += right_;
  if (left_ != 0.0f) ImGui::Unindent(left_);
}

}  // namespace ondarine
