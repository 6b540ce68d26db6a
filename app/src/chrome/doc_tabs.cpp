/*
 * Lays out and draws the strip of document tabs, with its close buttons, wheel scrolling and plus
 * tab. On each frame draw_doc_tabs measures the names, has layout_tabs turn them into widths and a
 * scroll range, updates the stored scroll offset, and then draws and senses each tab. The geometry
 * functions use no toolkit state and work on plain numbers. Clicks change no document here; they
 * become actions appended to the caller's list at the end.
 */
#include "chrome/doc_tabs.hpp"

#include <algorithm>
#include <numeric>

#include "chrome/chrome_common.hpp"
#include "chrome/regions.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// Below this a tab could no longer show a few letters beside its close button.
constexpr float kMinTabWidth = 72.0f;
// Points scrolled for one notch of the wheel.
constexpr float kWheelStep = 48.0f;

}  // namespace

float natural_tab_width(float name_width, std::size_t tab_count) {
  // A name 60 wide needs 84 as the only tab and 102 among several.
  return name_width + 24.0f + (tab_count > 1 ? 18.0f : 0.0f);
}

TabLayout layout_tabs(const std::vector<float>& name_widths, float strip_width) {
  TabLayout layout;
  const std::size_t n = name_widths.size();
  for (float w : name_widths) layout.widths.push_back(natural_tab_width(w, n));
  const float room = std::max(strip_width - kPlusTabWidth, 0.0f);
  const auto total = [&] { return std::accumulate(layout.widths.begin(), layout.widths.end(), 0.0f); };
  if (total() > room && n > 0) {
    // The widest tabs give way first: cap every width at the level that fills the room.
    std::vector<float> sorted = layout.widths;
    std::sort(sorted.begin(), sorted.end());
    float cap = kMinTabWidth;
    float below = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      // The room left for the tabs not yet kept, shared equally. Widths 80, 100 and 200 in a room
      // of 300 give 100, then 110, which the first two tabs stay under, and then 120, which the
      // third exceeds. The cap is 120 and the total exactly 300.
      const float candidate = (room - below) / static_cast<float>(n - i);
      if (candidate <= sorted[i]) {
        cap = candidate;
        break;
      }
      below += sorted[i];
    }
    // The minimum wins over fitting, and the excess becomes max_scroll. Tabs naturally narrower
    // than the minimum are not widened, since the cap only ever lowers a width.
    cap = std::max(cap, kMinTabWidth);
    for (float& w : layout.widths) w = std::min(w, cap);
  }
  layout.content = total();
  layout.max_scroll = std::max(layout.content - room, 0.0f);
  return layout;
}

float scroll_to_show(const TabLayout& layout, std::size_t index, float scroll, float visible_width) {
  // An index past the end, as with no documents, only brings the offset into range.
  if (index >= layout.widths.size()) return std::clamp(scroll, 0.0f, layout.max_scroll);
  float left = 0.0f;
  for (std::size_t i = 0; i < index; ++i) left += layout.widths[i];
  const float right = left + layout.widths[index];
  const float room = std::max(visible_width - kPlusTabWidth, 1.0f);
  if (left < scroll) scroll = left;
  // Tested after the left edge, so a tab wider than the room ends up showing its right end. With a
  // tab from 200 to 300, a room of 150 and no scroll, the offset becomes 150.
  if (right > scroll + room) scroll = right - room;
  return std::clamp(scroll, 0.0f, layout.max_scroll);
}

void draw_doc_tabs(const std::vector<Doc>& docs, std::size_t current, std::vector<Action>& actions,
                   UiPalette p) {
  std::vector<Action> local;
  const ImRect area = region_rect();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const std::size_t n = docs.size();
  std::vector<float> names;
  for (const Doc& doc : docs) names.push_back(text_width(doc.name, TextFamily::Monospace, 11.0f));
  const TabLayout layout = layout_tabs(names, area.GetWidth());

  // The scroll offset lives in the toolkit's per-window memory; the wheel moves it and a
  // change of the current tab brings that tab into view.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID scroll_id = ImGui::GetID("doctab-scroll");
  const ImGuiID current_id = ImGui::GetID("doctab-current");
  float scroll = storage->GetFloat(scroll_id, 0.0f);
  // Done only on a change, so the user can wheel away from the current tab. The default of -1
  // makes a window's first frame count as one.
  if (storage->GetInt(current_id, -1) != static_cast<int>(current)) {
    scroll = scroll_to_show(layout, current, scroll, area.GetWidth());
    storage->SetInt(current_id, static_cast<int>(current));
  }
  if (ImGui::IsMouseHoveringRect(area.Min, area.Max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
    scroll -= ImGui::GetIO().MouseWheel * kWheelStep;
  }
  // Clamped on each frame, because closing a tab or widening the window shrinks the range under a
  // stored offset.
  scroll = std::clamp(scroll, 0.0f, layout.max_scroll);
  storage->SetFloat(scroll_id, scroll);

  const float strip_right = area.Max.x - (layout.max_scroll > 0.0f ? kPlusTabWidth : 0.0f);
  list->PushClipRect(area.Min, ImVec2(strip_right, area.Max.y), true);
  float x = area.Min.x - scroll;
  for (std::size_t i = 0; i < n; ++i) {
    const Doc& doc = docs[i];
    const ImRect tab(ImVec2(x, area.Min.y), ImVec2(x + layout.widths[i], area.Min.y + 32.0f));
    const bool visible = tab.Max.x > area.Min.x && tab.Min.x < strip_right;
    // Keyed by the document's id rather than its position, so a tab keeps its identity when others
    // before it are closed.
    ImGui::PushID(static_cast<int>(doc.id));
    // The close button goes in first, so it wins the pointer over the tab under it.
    Hit close;
    ImRect close_rect;
    if (n > 1) {
      const ImVec2 c(tab.Max.x - 14.0f, tab.GetCenter().y);
      close_rect = ImRect(c - ImVec2(7, 7), c + ImVec2(7, 7));
      if (visible) close = sense_at(ImGui::GetID("doctab-close"), close_rect);
    }
    Hit hit;
    // Cut at the strip's end, so a partly hidden tab does not take clicks meant for the plus tab.
    if (visible) hit = sense_at(ImGui::GetID("doctab"), ImRect(tab.Min, ImVec2(std::min(tab.Max.x, strip_right), tab.Max.y)));
    ImGui::PopID();
    const bool is_current = i == current;
    if (is_current || hit.hovered) fill_rect(list, tab, p.surface);
    if (is_current) hline(list, tab.Min.x, tab.Max.x, tab.Min.y + 1.0f, p.accent, 2.0f);
    const float name_right = n > 1 ? close_rect.Min.x - 2.0f : tab.Max.x - 4.0f;
    list->PushClipRect(tab.Min, ImVec2(std::min(name_right, strip_right), tab.Max.y), true);
    paint_text_anchored(list, ImVec2(tab.Min.x + 12.0f, tab.GetCenter().y), Anchor::LeftCenter,
                        {doc.name, TextFamily::Monospace, 11.0f, is_current ? p.text : p.text_muted});
    list->PopClipRect();
    if (n > 1) {
      paint_text_anchored(list, close_rect.GetCenter(), Anchor::CenterCenter,
                          {"\xC3\x97", TextFamily::Monospace, 11.0f, close.hovered ? p.text : p.text_faint});
    }
    vline(list, tab.Max.x - 0.5f, tab.Min.y, tab.Max.y, p.surface_raised);
    if (close.clicked) {
      // The action carries the position in docs, so it is only valid for the list as it was when
      // drawn.
      local.push_back(Action::with_index(ActionKind::CloseDoc, i));
    } else if (hit.clicked) {
      local.push_back(Action::with_index(ActionKind::SelectDoc, i));
    }
    x = tab.Max.x;
  }
  list->PopClipRect();

  // The plus tab follows the last tab, or stays pinned at the right end while the strip scrolls.
  const float plus_x = layout.max_scroll > 0.0f ? strip_right : x;
  const ImRect plus(ImVec2(plus_x, area.Min.y), ImVec2(plus_x + kPlusTabWidth, area.Min.y + 32.0f));
  const Hit plus_hit = sense_at(ImGui::GetID("doctab-plus"), plus);
  paint_text_anchored(list, plus.GetCenter(), Anchor::CenterCenter,
                      {"+", TextFamily::Monospace, 13.0f, plus_hit.hovered ? p.text : p.text_muted});
  if (plus_hit.clicked) local.push_back(Action::plain(ActionKind::OpenImages));
  hline(list, area.Min.x, area.Max.x, area.Max.y - 0.5f, p.border);
  actions.insert(actions.end(), local.begin(), local.end());
}

}  // namespace ondarine
