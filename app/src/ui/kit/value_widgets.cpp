/*
 * Draws the panel controls that edit a caller's value or report a choice: sliders, toggles,
 * segments, tabs, swatches, drag and text fields, and drop-down rows. The self-painted ones
 * reserve a rectangle, sense the pointer on it and paint with the palette; the others push styles
 * around a toolkit widget and pop the same number afterwards. No state is kept here between calls.
 * It lives in the caller's variables, whose addresses often serve as widget ids, so such a
 * variable has to stay at one address while it is being edited.
 */
#include "ui/kit/draw.hpp"
#include "ui/kit/value_widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "ui/kit/text.hpp"

#include <imgui_stdlib.h>

#include "inks/color.hpp"
#include "output/number_text.hpp"

namespace ondarine {
namespace {

// An empty text adds no second level to the id stack, so pop_id has to be given the same text as
// the push it closes, or the stack is left unbalanced.
void push_id(const void* address, std::string_view text = {}) {
  ImGui::PushID(address);
  if (!text.empty()) ImGui::PushID(text.data(), text.data() + text.size());
}
void pop_id(std::string_view text = {}) {
  if (!text.empty()) ImGui::PopID();
  ImGui::PopID();
}

bool write_if_moved(float& value, float next) {
  // The negated comparison also turns away NaN: when either number is NaN the difference is not
  // greater than the epsilon, so nothing is written and no change is reported.
  if (!(std::fabs(next - value) > kValueEpsilon)) return false;
  value = next;
  return true;
}

// The toolkit's frame widgets sized to a cell of `height` points.
void push_cell_height(float height) {
  // A frame is as tall as its font plus twice this padding: 28 points with a 12-point font need 8.
  // It uses the font current at the call, and a font taller than the cell gets no padding. The
  // caller pops this style variable along with its own.
  const float pad_y = std::max((height - ImGui::GetFontSize()) * 0.5f, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
}

std::string printf_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // The result becomes part of a printf format, where a unit such as "%" has to be written "%%"
    // to appear as itself.
    if (c == '%') out += '%';
  }
  return out;
}

bool drag_cell(const UiPalette& p, float width, float& value, float min, float max, double speed,
               std::string_view unit, std::optional<int> decimals) {
  push_id(&value);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, p.surface_alt);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border_strong);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
  push_cell_height(28.0f);
  // A speed of 0.1 with the unit "mm" gives "%.1f mm". The toolkit also rounds edited values to
  // the precision of this format, so the decimals affect what is stored and not only what is
  // shown.
  std::string format = "%." + std::to_string(decimals.value_or(drag_decimals(speed))) + "f";
  if (!unit.empty()) format += " " + printf_escaped(unit);
  ImGui::SetNextItemWidth(width);
  // The toolkit clamps a drag that moves the value, and typed text through AlwaysClamp; it
  // leaves an untouched out-of-range value alone.
  const bool changed = ImGui::DragFloat("##drag", &value, static_cast<float>(speed), min, max,
                                        format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  // Three variables: the two pushed above and the frame padding from push_cell_height.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  pop_id();
  return changed;
}

}  // namespace

// A step of 0.05 falls in the 0.01 band and shows two decimals. Steps below 0.001, including the
// zero that means no snapping, show four.
int slider_decimals(double step) {
  if (step >= 1.0) return 0;
  if (step >= 0.1) return 1;
  if (step >= 0.01) return 2;
  if (step >= 0.001) return 3;
  return 4;
}

std::string slider_value_text(float value, double step, std::string_view suffix) {
  std::string text = fixed_float_text(value, slider_decimals(step));
  if (!suffix.empty()) {
    text += ' ';
    text += suffix;
  }
  return text;
}

float slider_value_at(float pointer_x, float left, float width, float min, float max, double step) {
  const double u = std::clamp((static_cast<double>(pointer_x) - left) / width, 0.0, 1.0);
  double v = static_cast<double>(min) + (static_cast<double>(max) - min) * u;
  // Multiples are counted from zero, not from `min`, and halves round away from zero: on 0 to 10
  // with step 1, a pointer a quarter of the way along gives 2.5 and then 3.
  if (step > 0.0) v = std::round(v / step) * step;
  // Rounding can leave the range: with a maximum of 10 and step 4, the right end gives 10 / 4 =
  // 2.5, rounds to 3 steps and would store 12 without this clamp.
  return std::clamp(static_cast<float>(v), min, max);
}

// Lays out an 18-point label row over a 16-point track. The value can change in three ways, by a
// double click on the label row, by dragging on the track and by the wheel, and each passes
// through write_if_moved, so the result is true only when the number really moved.
bool ui_slider_row(const UiPalette& p, std::string_view label, float& value, float min, float max,
                   double step, std::string_view suffix, std::optional<float> default_value) {
  push_id(&value, label);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  bool changed = false;

  // Label row: both texts show the value as the row found it.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float mid = top.y + 9.0f;
  paint_text_anchored(list, ImVec2(top.x, mid), Anchor::LeftCenter,
                      {std::string(label), TextFamily::Proportional, 12.0f, p.text_muted});
  paint_text_anchored(list, ImVec2(top.x + width, mid), Anchor::RightCenter,
                      {slider_value_text(value, step, suffix), TextFamily::Monospace, 10.5f, p.text_faint});
  const Hit label_hit = sense("##label", ImVec2(width, 18.0f));
  if (default_value) {
    if (label_hit.hovered) {
      ImGui::SetTooltip("double-clic : %s", slider_value_text(*default_value, step, suffix).c_str());
    }
    if (label_hit.double_clicked) changed |= write_if_moved(value, *default_value);
  }

  // Track row.
  const Hit track = sense("##track", ImVec2(width, 16.0f));
  // Asked directly after the track is added, since item_wheel works on the item added last.
  const int wheel = item_wheel(track.hovered);
  // The knob is 11 points wide, so its centre travels between points 5.5 in from each end and the
  // knob never sticks out of the track. The pointer is mapped over this same span, which keeps the
  // knob under it.
  const float left = track.rect.Min.x + 5.5f;
  const float span = std::max(width - 11.0f, 1.0f);
  // On the frame of the release the track may no longer be held, and `clicked` still takes in that
  // last position. An invalid mouse position would be a huge negative number and throw the value
  // to its minimum.
  if ((track.held || track.clicked) && ImGui::IsMousePosValid()) {
    changed |= write_if_moved(value, slider_value_at(ImGui::GetIO().MousePos.x, left, span, min, max, step));
  }
  if (wheel != 0 && step > 0.0) {
    // The wheel moves one step from the current value without snapping to a multiple: 0.3 with
    // step 1 goes to 1.3. With a step of zero there is no distance to move, so the wheel does
    // nothing.
    const double next = static_cast<double>(value) + (wheel > 0 ? step : -step);
    changed |= write_if_moved(value, std::clamp(static_cast<float>(next), min, max));
  }

  // Computed after the input, so the knob shows this frame's value. The clamp is for painting
  // only: a value outside the range parks the knob at an end and is not altered.
  const float t = std::clamp((value - min) / (max - min), 0.0f, 1.0f);
  const float knob_x = left + t * span;
  const float cy = track.rect.GetCenter().y;
  hline(list, track.rect.Min.x, track.rect.Max.x, cy, p.border_strong, 2.0f);
  hline(list, track.rect.Min.x, knob_x, cy, p.accent, 2.0f);
  const ImRect knob(ImVec2(knob_x - 5.5f, cy - 5.5f), ImVec2(knob_x + 5.5f, cy + 5.5f));
  fill_rect(list, knob, p.accent);
  inside_border(list, knob, p.bg);
  pop_id(label);
  return changed;
}

// Acts as a switch: a key that is present loses all its tracks, otherwise one is added from the
// current value to a target a quarter of the range away. On 0 to 1, a value of 0.5 aims up at
// 0.75, while 0.9 has no room above and aims down at 0.65.
void toggle_anim_track(std::vector<AnimTrack>& tracks, std::string_view key, std::string_view label,
                       float value, float min, float max) {
  const auto same_key = [&](const AnimTrack& track) { return track.key == key; };
  if (std::any_of(tracks.begin(), tracks.end(), same_key)) {
    std::erase_if(tracks, same_key);
    return;
  }
  const float quarter = (max - min) * 0.25f;
  float to = 0.0f;
  if (value + quarter <= max) {
    to = value + quarter;
  } else {
    const float down = value - quarter;
    // std::max with NaN as its first argument returns NaN, so that case is sent to the minimum
    // explicitly.
    to = std::isnan(down) ? min : std::max(down, min);
  }
  tracks.push_back(AnimTrack{std::string(key), std::string(label), value, to});
}

bool ui_anim_slider(const UiPalette& p, std::vector<AnimTrack>& tracks, std::string_view param_id,
                    std::string_view label, float& value, float min, float max, double step,
                    std::string_view suffix, float default_value) {
  // Read before the click is handled, so the diamond shows the new state from the next frame on.
  const bool animated = std::any_of(tracks.begin(), tracks.end(),
                                    [&](const AnimTrack& track) { return track.key == param_id; });
  push_id(&tracks, param_id);
  const Hit cell = sense("##animate", ImVec2(14.0f, 34.0f));
  ImGui::SameLine(0.0f, 6.0f);
  // The group makes the slider's two rows stack to the right of the diamond cell; without it the
  // track would go back to the left margin under the cell.
  ImGui::BeginGroup();
  bool changed = ui_slider_row(p, label, value, min, max, step, suffix, default_value);
  ImGui::EndGroup();

  const float cx = cell.rect.GetCenter().x;
  const float top = cell.rect.Min.y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 a(cx, top + 4), b(cx + 5, top + 9), c(cx, top + 14), d(cx - 5, top + 9);
  if (animated) {
    list->AddQuadFilled(a, b, c, d, p.accent);
  } else {
    list->AddQuad(a, b, c, d, cell.hovered ? p.accent : p.track, 1.0f);
  }
  if (cell.hovered) {
    ImGui::SetTooltip("%s", animated ? "\xE2\x97\x86 anim\xC3\xA9 : clic pour arr\xC3\xAAter"
                                     : "\xE2\x97\x86 animer ce r\xC3\xA9glage dans la timeline");
  }
  if (cell.clicked) {
    toggle_anim_track(tracks, param_id, label, value, min, max);
    // Starting or stopping an animation counts as a change too, so true does not imply that
    // `value` is different.
    changed = true;
  }
  pop_id(param_id);
  return changed;
}

bool ui_toggle_row(const UiPalette& p, std::string_view label, bool& flag) {
  push_id(&flag, label);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Laid out before the row is sensed, because the wrapped height decides the size of the click
  // area. The 22 points are the 14-point box and a gap of 8.
  const TextBlock block = layout_text({std::string(label), TextFamily::Proportional, 12.0f, p.text_muted},
                                      std::max(width - 22.0f, 40.0f));
  const float height = std::max(block.size.y + 8.0f, 22.0f);
  const Hit row = sense("##toggle", ImVec2(width, height));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 o = row.rect.Min;
  const ImRect box(o + ImVec2(0, 4), o + ImVec2(14, 18));
  fill_rect(list, box, flag ? p.accent : p.surface_alt);
  inside_border(list, box, flag ? p.accent : p.accent_dim);
  if (!label.empty()) {
    TextBlock painted = block;
    painted.run.colour = row.hovered ? p.text : p.text_muted;
    const float line = block.size.y / static_cast<float>(std::max<std::size_t>(block.lines.size(), 1));
    // Centres the first line on the box, whose middle is 11 points down (4 to 18). Further lines
    // run on below it, so a wrapped label stays aligned with its box.
    paint_block(list, ImVec2(o.x + 22.0f, o.y + 11.0f - line * 0.5f), painted);
  }
  bool changed = false;
  if (row.clicked) {
    flag = !flag;
    changed = true;
  }
  pop_id(label);
  return changed;
}

std::vector<float> segment_widths(std::span<const std::string> labels, float font_size,
                                  std::optional<float> fixed_width) {
  std::vector<float> widths;
  widths.reserve(labels.size());
  for (const std::string& label : labels) {
    // 12 points of room on either side of the text, with the same 0.8 letter spacing ui_segmented
    // paints with. The regular family is measured even for the selected label, so widths stay put
    // when the selection moves.
    widths.push_back(fixed_width ? *fixed_width
                                 : text_width(label, TextFamily::Monospace, font_size, 0.8f) + 24.0f);
  }
  return widths;
}

std::optional<std::size_t> ui_segmented(const UiPalette& p, std::span<const std::string> labels,
                                        std::size_t selected, float height,
                                        std::optional<float> fixed_width) {
  const float size = height >= 28.0f ? 11.0f : 10.0f;
  const std::vector<float> widths = segment_widths(labels, size, fixed_width);
  // One point of border on each side, which is also why the first segment starts at pos.x + 1: two
  // segments of 40 make a control 82 wide.
  float total = 2.0f;
  for (float w : widths) total += w;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + ImVec2(total, height));
  ImGui::ItemSize(rect.GetSize());
  // The space is already reserved at this point, so a control scrolled out of view keeps its place
  // and merely reports no choice.
  if (!ImGui::ItemAdd(rect, 0)) return std::nullopt;
  ImDrawList* list = ImGui::GetWindowDrawList();
  inside_border(list, rect, p.accent_dim);

  std::optional<std::size_t> result;
  float x = pos.x + 1.0f;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ImRect seg(ImVec2(x, pos.y + 1.0f), ImVec2(x + widths[i], pos.y + height - 1.0f));
    // The index keeps equal labels apart within one control. Two controls with the same labels
    // need different id scopes around them, because nothing else enters the id.
    const std::string id = "seg" + labels[i] + std::to_string(i);
    const Hit hit = sense_at(ImGui::GetID(id.c_str()), seg);
    TextRun run{labels[i], TextFamily::Monospace, size, hit.hovered ? p.text : p.text_muted, 0.8f};
    if (i == selected) {
      fill_rect(list, seg, p.accent);
      run.family = TextFamily::MonoBold;
      run.colour = kOnAccentText;
    } else if (hit.hovered) {
      fill_rect(list, seg, p.surface_alt);
    }
    paint_text_anchored(list, seg.GetCenter(), Anchor::CenterCenter, run);
    if (i + 1 < labels.size()) vline(list, seg.Max.x - 0.5f, seg.Min.y, seg.Max.y, p.accent_dim);
    // The selection is only reported, never stored: the caller has to pass the new index in the
    // next frame. A click on the selected segment reports nothing.
    if (hit.clicked && i != selected) result = i;
    x += widths[i];
  }
  return result;
}

bool ui_tab_strip(const UiPalette& p, std::span<const CodeLabel> tabs, std::string& current) {
  push_id(&current);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + ImVec2(width, 32.0f));
  ImGui::ItemSize(rect.GetSize());
  bool changed = false;
  // The test for an empty list also guards the division by the number of tabs below.
  if (ImGui::ItemAdd(rect, 0) && !tabs.empty()) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    fill_rect(list, rect, tab_strip_fill(p));
    const float tab_width = width / static_cast<float>(tabs.size());
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      const float x0 = pos.x + static_cast<float>(i) * tab_width;
      const ImRect tab(ImVec2(x0, rect.Min.y), ImVec2(x0 + tab_width, rect.Max.y));
      // The id is built from the code, so codes have to be unique within a strip, while labels may
      // repeat.
      const std::string id = "ptab" + tabs[i].code;
      const Hit hit = sense_at(ImGui::GetID(id.c_str()), tab);
      const bool is_current = tabs[i].code == current;
      if (is_current) {
        fill_rect(list, tab, p.surface);
        hline(list, tab.Min.x, tab.Max.x, tab.Min.y + 1.0f, p.accent, 2.0f);
      }
      paint_text_anchored(list, tab.GetCenter(), Anchor::CenterCenter,
                          {tabs[i].label, TextFamily::Monospace, 11.0f,
                           is_current || hit.hovered ? p.text : p.text_muted, 0.8f});
      if (i + 1 < tabs.size()) vline(list, tab.Max.x - 0.5f, tab.Min.y, tab.Max.y, p.border);
      if (hit.clicked && !is_current) {
        current = tabs[i].code;
        changed = true;
      }
    }
    hline(list, rect.Min.x, rect.Max.x, rect.Max.y - 0.5f, p.border);
  }
  pop_id();
  return changed;
}

std::string swatch_hex(const float rgb[3]) {
  int c[3];
  // 0.5 gives 127.5, rounds to 128 and prints as 80. The clamp keeps each channel to two digits,
  // so the text with its terminator exactly fills the 8 bytes.
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(static_cast<int>(std::lround(rgb[i] * 255.0f)), 0, 255);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c[0], c[1], c[2]);
  return text;
}

bool ui_color_swatch(const UiPalette& p, std::string& hex) {
  const Rgb parsed = parse_hex_color(hex);
  float rgb[3] = {parsed.r, parsed.g, parsed.b};
  // Brings the parsed colour onto the 255 steps that swatch_hex can write, so the picker starts
  // from a colour the text can hold.
  for (float& c : rgb) c = std::clamp(std::round(c * 255.0f), 0.0f, 255.0f) / 255.0f;
  push_id(&hex);
  ImGui::PushStyleColor(ImGuiCol_Border, p.accent_dim);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  push_cell_height(26.0f);
  const bool picked = ImGui::ColorEdit3("##swatch", rgb,
                                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                            ImGuiColorEditFlags_NoAlpha);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  pop_id();
  // Without an edit the string is left as the caller wrote it, even if swatch_hex would spell the
  // same colour differently.
  if (!picked) return false;
  hex = swatch_hex(rgb);
  return true;
}

// Used when the caller of drag_cell gives no decimals. Unlike slider_decimals it stops at three.
int drag_decimals(double speed) {
  if (speed >= 1.0) return 0;
  if (speed >= 0.1) return 1;
  if (speed >= 0.01) return 2;
  return 3;
}

bool ui_labelled_field_row(const UiPalette& p, std::string_view label, float& value, float min,
                           float max, double speed, std::string_view unit, std::optional<int> decimals) {
  // Only the vertical gap between the label and the field is narrowed; the horizontal spacing is
  // passed through unchanged.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
  ImGui::BeginGroup();
  if (!label.empty()) text_label({std::string(label), TextFamily::Proportional, 11.0f, p.text_muted});
  const bool changed = drag_cell(p, std::max(ImGui::GetContentRegionAvail().x, 1.0f), value, min,
                                 max, speed, unit, decimals);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  return changed;
}

bool ui_drag_field(const UiPalette& p, float width, float& value, float min, float max,
                   double speed, std::string_view unit, std::optional<int> decimals) {
  return drag_cell(p, width, value, min, max, speed, unit, decimals);
}

FieldResponse ui_text_field(const UiPalette& p, std::string& text, std::string_view hint, float width) {
  push_id(&text);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, p.surface_alt);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border_strong);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  push_cell_height(28.0f);
  ImGui::SetNextItemWidth(width);
  // A string_view need not end in a zero byte, which the toolkit's hint argument requires.
  const std::string hint_text(hint);
  FieldResponse response;
  response.changed = ImGui::InputTextWithHint("##text", hint_text.c_str(), &text);
  // Both queries refer to the item added last, so they have to follow the input directly.
  // `deactivated` is true only in the frame where the field loses its focus.
  response.active = ImGui::IsItemActive();
  response.deactivated = ImGui::IsItemDeactivated();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  pop_id();
  return response;
}

ComboText combo_text_layout(const std::string& text, float width, ImU32 colour) {
  // What the closed combo leaves for text: its width less the arrow button and the padding on both
  // sides. It reads the current font and style, as combo_width_for does.
  const float room = width - ImGui::GetFrameHeight() - 2.0f * ImGui::GetStyle().FramePadding.x;
  ComboText out;
  out.block = layout_text({text, TextFamily::Monospace, kComboTextSize, colour});
  if (out.block.size.x <= room) return out;
  // Too long for one line: two smaller ones rather than losing its end.
  out.block = layout_text({text, TextFamily::Monospace, kComboSmallTextSize, colour}, room);
  // More lines, or a single word wider than the room, are still returned in the block; this flag
  // is how the caller learns that they do not fit.
  out.fits = out.block.lines.size() <= 2 && out.block.size.x <= room;
  return out;
}

// The inverse of the room in combo_text_layout: a text 100 wide with padding 4 and an arrow of 20
// needs 128, and 128 - 20 - 8 gives back 100.
float combo_width_for(std::string_view text) {
  return text_width(text, TextFamily::Monospace, kComboTextSize) + 2.0f * ImGui::GetStyle().FramePadding.x +
         ImGui::GetFrameHeight();
}

ComboListSize combo_list_size(std::size_t entries, float spacing) {
  ComboListSize size;
  size.row_height = line_height(TextFamily::Proportional, kComboEntryTextSize);
  // An empty list is sized as one row, and a long one stops at kComboListRows and scrolls. Three
  // rows of 14 with spacing 4 take 42 + 8, plus both paddings and the spare point.
  const auto rows = static_cast<float>(std::clamp<std::size_t>(entries, 1, kComboListRows));
  // One point spare, so rounding never gives a list that fits a scroll bar it does not need.
  size.max_height = rows * size.row_height + (rows - 1.0f) * spacing + 2.0f * kComboListPadding + 1.0f;
  return size;
}

// The combo is given an empty preview and the row paints the closed text itself, once the list has
// been handled. `current` holds a code, while the labels of `options` are what the user sees.
bool ui_row(const UiPalette& p, std::string_view label, std::string& current,
            std::span<const CodeLabel> options) {
  const float row_height = 28.0f;
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float right = ImGui::GetCursorScreenPos().x + avail;
  CenteredRow row(row_height, ImGui::GetStyle().ItemSpacing.x);
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (!label.empty()) {
    const TextRun run{std::string(label), TextFamily::Proportional, 12.0f, p.text_muted};
    const ImRect r = row.next(ImVec2(text_width(run), row_height));
    paint_text_anchored(list, ImVec2(r.Min.x, r.GetCenter().y), Anchor::LeftCenter, run);
  }
  // A code that matches no option is shown as it is. This is settled before the list runs, so a
  // new choice appears in the closed combo from the next frame.
  std::string shown = current;
  for (const CodeLabel& option : options) {
    if (option.code == current) {
      shown = option.label;
      break;
    }
  }
  // After a label the row puts one spacing before the combo, so the combo's width is measured from
  // beyond that gap and its right edge stays at `right`.
  const float start_x = label.empty() ? row.cursor_x() : row.cursor_x() + ImGui::GetStyle().ItemSpacing.x;
  const ImRect combo_rect = row.next(ImVec2(std::max(right - start_x, 1.0f), row_height));

  // With a label the id comes from its text alone, so two rows with the same label need separate
  // id scopes around them.
  if (label.empty()) {
    ImGui::PushID(&current);
  } else {
    ImGui::PushID(label.data(), label.data() + label.size());
  }
  ImGui::PushStyleColor(ImGuiCol_FrameBg, p.surface_alt);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, p.surface_alt);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, p.surface_alt);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border_strong);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  push_cell_height(row_height);
  ImGui::SetNextItemWidth(combo_rect.GetWidth());
  const ComboListSize list_size = combo_list_size(options.size(), ImGui::GetStyle().ItemSpacing.y);
  // Applies to the next window begun, which is the list: at least as wide as the combo, and no
  // taller than combo_list_size allows.
  ImGui::SetNextWindowSizeConstraints(ImVec2(combo_rect.GetWidth(), 0.0f), ImVec2(FLT_MAX, list_size.max_height));
  // The toolkit gives the list the window's vertical padding, which the panels set to none: the
  // last entry would end on the list's border, under its clipping.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().WindowPadding.x, kComboListPadding));
  bool changed = false;
  const bool open = ImGui::BeginCombo("##row", "", 0);
  const bool hovered = ImGui::IsItemHovered();
  // The list took its padding when it began. Popping here, open or not, keeps the value away from
  // the entries and leaves two variables for the later pop.
  ImGui::PopStyleVar();
  if (open) {
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = 0; i < options.size(); ++i) {
      const CodeLabel& option = options[i];
      ImGui::PushID(static_cast<int>(i));
      const bool is_current = option.code == current;
      // The entry paints its own text: a name may hold "##", which the toolkit would cut.
      const TextRun run{option.label, TextFamily::Proportional, kComboEntryTextSize, text_colour};
      // Taken before the entry moves the cursor. The text is painted after the entry, so it lies
      // on top of the highlight.
      const ImVec2 text_pos = ImGui::GetCursorScreenPos();
      // The text's width is passed as the entry's size, so the list can grow to its longest name,
      // while the highlight spans the whole list. Choosing the current entry again closes the list
      // without reporting a change.
      if (ImGui::Selectable("##entry", is_current, ImGuiSelectableFlags_SpanAvailWidth,
                            ImVec2(std::max(text_width(run), 1.0f), list_size.row_height)) &&
          !is_current) {
        current = option.code;
        changed = true;
      }
      paint_text(ImGui::GetWindowDrawList(), text_pos, run);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(4);
  ImGui::PopID();
  // The closed text in the monospace family, over the toolkit's empty preview.
  const float arrow = ImGui::GetFrameHeight();
  // Keeps a text that does not fit from running over the arrow button.
  list->PushClipRect(combo_rect.Min, ImVec2(combo_rect.Max.x - arrow, combo_rect.Max.y), true);
  const ComboText text = combo_text_layout(shown, combo_rect.GetWidth(), p.text);
  paint_block(list,
              ImVec2(combo_rect.Min.x + ImGui::GetStyle().FramePadding.x,
                     std::floor(combo_rect.GetCenter().y - text.block.size.y * 0.5f)),
              text.block);
  list->PopClipRect();
  // Drawn last and outside the clip, so the hover outline also encloses the arrow.
  if (hovered) inside_border(list, combo_rect, p.accent_dim);
  row.finish();
  return changed;
}

}  // namespace ondarine
