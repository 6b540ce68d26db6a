// Filters: automatic levels, brightness, contrast, gamma, sharpening, negative, and the tone
// curve edited on its graph (drag a point, double-click to add one, drop an inner point well
// above or below the box to remove it) with three preset curves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curve/curve_lut.hpp"
#include "panels/right_sections.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

using CurvePoints = std::vector<std::array<float, 2>>;

constexpr float kBoxHeight = 130.0f;
constexpr float kPickRadius = 10.0f;
constexpr float kRemoveMargin = 20.0f;
constexpr float kNeighbourGap = 0.01f;

// Identifies the list a drag was started on: its owner and its points as the editor left them.
int curve_fingerprint(const CurvePoints& curve, std::uint64_t owner) {
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  };
  mix(&owner, sizeof owner);
  const std::size_t count = curve.size();
  mix(&count, sizeof count);
  if (!curve.empty()) mix(curve.data(), curve.size() * sizeof curve[0]);
  int out;
  std::memcpy(&out, &hash, sizeof out);
  return out;
}

}  // namespace

void curve_editor(const UiPalette& p, CurvePoints& curve, bool& changed, std::uint64_t owner) {
  const float w = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 290.0f);
  const float h = kBoxHeight;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImRect box(origin, origin + ImVec2(w, h));
  ImGui::InvisibleButton("curve", box.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool drag_started = ImGui::IsItemActivated();
  const bool drag_stopped = ImGui::IsItemDeactivated();

  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, box, p.surface_alt);
  for (int k = 1; k <= 3; ++k) {
    vline(list, box.Min.x + static_cast<float>(k) * w / 4.0f, box.Min.y, box.Max.y, p.border);
    hline(list, box.Min.x, box.Max.x, box.Min.y + static_cast<float>(k) * h / 4.0f, p.border);
  }
  inside_border(list, box, p.accent_dim);

  if (curve.size() < 2) {
    curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    changed = true;
  }
  const std::vector<std::uint8_t> lut = curve_lut(curve, 128);
  std::vector<ImVec2> line(lut.size());
  for (std::size_t i = 0; i < lut.size(); ++i) {
    line[i] = ImVec2(box.Min.x + w * static_cast<float>(i) / 127.0f,
                     box.Max.y - h * static_cast<float>(lut[i]) / 255.0f);
  }
  list->AddPolyline(line.data(), static_cast<int>(line.size()), p.accent, 0, 1.5f);

  const auto screen_of = [&](const std::array<float, 2>& pt) {
    return ImVec2(box.Min.x + pt[0] * w, box.Max.y - pt[1] * h);
  };
  const auto value_of = [&](ImVec2 pos) {
    return std::array<float, 2>{std::clamp((pos.x - box.Min.x) / w, 0.0f, 1.0f),
                                std::clamp((box.Max.y - pos.y) / h, 0.0f, 1.0f)};
  };

  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID drag_key = ImGui::GetID("curve-drag");
  const ImGuiID out_key = ImGui::GetID("curve-drag-out");
  const ImGuiID owner_key = ImGui::GetID("curve-drag-list");
  int d = storage->GetInt(drag_key, -1);
  // The held inner point leaves the list while the pointer is in the removal zone, so the list
  // never holds it pinned to the box's edge: a pause there records the removal itself, and one
  // undo brings the point back. `d` is then the slot it would come back to.
  bool out = d >= 0 && storage->GetBool(out_key, false);
  // A drag belongs to the list it started on: an undo, a preset or another document's curve
  // under the pointer ends it, so it never moves or erases a point of another list.
  if (d >= 0 && storage->GetInt(owner_key, 0) != curve_fingerprint(curve, owner)) {
    d = -1;
    out = false;
    storage->SetInt(drag_key, -1);
  }
  const bool pointer_known = ImGui::IsMousePosValid();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const auto valid = [&](int index) { return index >= 0 && static_cast<std::size_t>(index) < curve.size(); };
  const bool in_removal_zone =
      pointer_known && (pointer.y < box.Min.y - kRemoveMargin || pointer.y > box.Max.y + kRemoveMargin);
  // Where an inner point at slot `index` may go: between its neighbours, 0.01 short of each.
  const auto held_between = [&](std::size_t index, std::size_t next, float x) {
    const float a = curve[index - 1][0] + kNeighbourGap;
    const float b = curve[next][0] - kNeighbourGap;
    return std::clamp(x, std::min(a, b), std::max(a, b));
  };
  // The held point follows the pointer: out of the list in the removal zone, back in out of it.
  const auto follow = [&]() {
    if (out) {
      if (d < 1 || static_cast<std::size_t>(d) >= curve.size()) return;
      if (in_removal_zone || !pointer_known) return;
      const auto index = static_cast<std::size_t>(d);
      auto [x, y] = value_of(pointer);
      curve.insert(curve.begin() + d, {held_between(index, index, x), y});
      out = false;
      changed = true;
      return;
    }
    if (!valid(d) || !pointer_known) return;
    const auto index = static_cast<std::size_t>(d);
    const bool inner = index != 0 && index + 1 != curve.size();
    if (inner && in_removal_zone) {
      curve.erase(curve.begin() + d);
      out = true;
      changed = true;
      return;
    }
    auto [x, y] = value_of(pointer);
    if (index == 0) {
      x = 0.0f;
    } else if (index + 1 == curve.size()) {
      x = 1.0f;
    } else {
      x = held_between(index, index + 1, x);
    }
    curve[index] = {x, y};
    changed = true;
  };

  int stored = d;
  if (drag_started && pointer_known) {
    stored = -1;
    float best = kPickRadius;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      const ImVec2 s = screen_of(curve[i]);
      const float distance = std::hypot(s.x - pointer.x, s.y - pointer.y);
      if (distance < best) {
        best = distance;
        stored = static_cast<int>(i);
      }
    }
  }
  if (active && !drag_started) follow();
  if (drag_stopped) {
    // Let go in the removal zone, an inner point is gone; anywhere else it stays.
    const bool inner_held = !out && valid(d) && d != 0 && static_cast<std::size_t>(d) + 1 != curve.size();
    if ((out && pointer_known && !in_removal_zone) || (inner_held && in_removal_zone)) follow();
    if (out) d = -1;
    stored = -1;
    out = false;
  }
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && pointer_known) {
    const std::array<float, 2> point = value_of(pointer);
    std::size_t i = curve.size() - 1;
    for (std::size_t k = 0; k < curve.size(); ++k) {
      if (curve[k][0] > point[0]) {
        i = k;
        break;
      }
    }
    i = std::max<std::size_t>(i, 1);
    curve.insert(curve.begin() + static_cast<std::ptrdiff_t>(i), point);
    // A drag picked in this frame keeps hold of the same point.
    if (stored >= static_cast<int>(i)) ++stored;
    changed = true;
  }
  storage->SetInt(drag_key, stored);
  storage->SetBool(out_key, out);
  storage->SetInt(owner_key, curve_fingerprint(curve, owner));

  // A point out of the list has no square; the slot it left is its neighbour's.
  if (out) d = -1;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const ImVec2 s = screen_of(curve[i]);
    const bool picked = d >= 0 && static_cast<std::size_t>(d) == i;
    list->AddRectFilled(s - ImVec2(3.5f, 3.5f), s + ImVec2(3.5f, 3.5f), picked ? p.accent : p.text);
  }
}

void filters_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                     bool& changed, std::uint64_t owner) {
  SectionStart start(p, title);
  bool edited = ui_toggle_row(p, texts.get("autoTone"), img.auto_tone);
  edited |= ui_slider_row(p, texts.get("brightness"), img.bright, -100.0f, 100.0f, 1.0, "", 0.0f);
  edited |= ui_slider_row(p, texts.get("contrast"), img.contrast, -100.0f, 100.0f, 1.0, "%", 0.0f);
  edited |= ui_slider_row(p, texts.get("gamma"), img.gamma, 0.2f, 3.0f, 0.05, "", 1.0f);
  edited |= ui_slider_row(p, texts.get("sharpen"), img.sharpen, 0.0f, 300.0f, 5.0, "%", 0.0f);
  edited |= ui_slider_row(p, texts.get("sharpRadius"), img.sharp_r, 0.3f, 10.0f, 0.1, "px", 1.5f);
  edited |= ui_toggle_row(p, texts.get("invert"), img.invert);
  edited |= ui_toggle_row(p, texts.get("curveOn"), img.curve_on);
  if (img.curve_on) {
    curve_editor(p, img.curve, edited, owner);
    ui_caption(p, texts.get("curveHint"));
    const std::array<ButtonEntry, 3> presets{ButtonEntry{std::string(texts.get("curveReset"))},
                                             ButtonEntry{std::string(texts.get("curveLight"))},
                                             ButtonEntry{std::string(texts.get("curveDark"))}};
    if (const auto clicked = button_row(p, presets, 24.0f)) {
      const float middle[] = {0.0f, 0.62f, 0.38f};
      img.curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
      if (*clicked != 0) img.curve.insert(img.curve.begin() + 1, {0.5f, middle[*clicked]});
      edited = true;
    }
  }
  changed |= edited;
}

}  // namespace ondarine
