// The timeline panel: a header (collapse, play, time, target and easing, export), and when
// expanded the timing and stagger rows, the ruler, the target's curve lanes, up to five track
// lanes and the playhead. It edits the animation settings in place; playing, exporting, a
// scrub and the collapse toggle go back to the frame update.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/buttons.hpp"  // first: it enables the toolkit's vector arithmetic

#include "chrome/regions.hpp"
#include "chrome/timeline_layout.hpp"
#include "params/records.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

// The header and stagger rows also subtract this gap when they work out the space left, because
// row.next adds it before the following item.
constexpr float kItemGap = 8.0f;
constexpr const char* kPlayGlyph = "\xE2\x96\xB6";   // ▶
constexpr const char* kStopGlyph = "\xE2\x96\xA0";   // ■
constexpr const char* kRemoveGlyph = "\xC3\x97";     // ×
constexpr const char* kTrackMark = "\xE2\x97\x86 ";  // ◆ and a space

std::vector<CodeLabel> code_labels(const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<CodeLabel> list;
  list.reserve(options.size());
  for (const auto& [code, label] : options) list.push_back({code, label});
  return list;
}

// A label of the timing and stagger rows, as a row item.
void row_label(CenteredRow& row, const UiPalette& p, std::string_view text) {
  const TextRun run{std::string(text), TextFamily::Monospace, 9.5f, p.text_muted};
  const ImRect rect = row.next(ImVec2(text_width(run), line_height(run.family, run.size)));
  paint_text(ImGui::GetWindowDrawList(), rect.Min, run);
}

// The cell is claimed before the field is drawn, since the field is given a width but no position.
// The edit lands in `value` through the reference; the result tells the caller whether there was
// one.
bool row_field(CenteredRow& row, const UiPalette& p, float width, float& value, float min, float max,
               double speed, std::string_view unit) {
  row.next(ImVec2(width, 28.0f));
  return ui_drag_field(p, width, value, min, max, speed, unit);
}

bool row_combo(CenteredRow& row, const UiPalette& p, float width, std::string& value,
               const std::vector<std::pair<std::string, std::string>>& options) {
  const ImRect rect = row.next(ImVec2(width, 28.0f));
  const std::vector<CodeLabel> list = code_labels(options);
  // The combo stops at its cell, not at the panel's edge.
  ScopedRightEdge edge(rect.Max.x);
  return ui_row(p, "", value, list);
}

struct ComboWidths {
  float target;
  float ease;
};

// An unlisted code comes back as its own label, so the combo's width is still measured from some
// text.
std::string option_label(const std::vector<std::pair<std::string, std::string>>& options, const std::string& code) {
  for (const auto& [option, label] : options) {
    if (option == code) return label;
  }
  return code;
}

// Both combos of the header; they grow from their set widths towards the widths their current
// texts need, sharing `room` (the width both may take in all) by need.
void grow_combos(ComboWidths& widths, float room, float target_need, float ease_need) {
  // Each combo's need is what its text lacks beyond the set width. With widths 250 and 200, a room
  // of 500 and needs of 330 and 220, the lacks are 80 and 20 and the spare is 50. The share is
  // then 0.5, and the widths become 290 and 210.
  const float target_more = std::max(target_need - widths.target, 0.0f);
  const float ease_more = std::max(ease_need - widths.ease, 0.0f);
  const float spare = room - widths.target - widths.ease;
  // No spare room leaves the widths as they are, never smaller. The second test also keeps the
  // division below from dividing by zero.
  if (spare <= 0.0f || target_more + ease_more <= 0.0f) return;
  // The cap at 1 stops a combo from growing past its text; rounding down afterwards keeps the sum
  // within `room`.
  const float share = std::min(1.0f, spare / (target_more + ease_more));
  widths.target += std::floor(target_more * share);
  widths.ease += std::floor(ease_more * share);
}

void header_row(const TimelineView& view, const UiPalette& p, const UiTexts& texts, BatchParams& anim,
                const ImRect& body, float top, TimelineAnswer& answer) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // All three are needed: a running job without animation frames does not count as an animation
  // export, so it leaves play, scrubbing and the export button alone.
  const bool anim_export = view.exporting && view.export_total != 0 && view.export_frames != 0;
  ImGui::SetCursorScreenPos(ImVec2(body.Min.x, top));
  CenteredRow row(kTimelineHeaderHeight, kItemGap);
  row.skip(8.0f);

  {
    ScopedId id("collapse");
    row.next(ui_icon_button_size(""));
    // The glyph is empty because the triangle is painted by hand over the button, from the
    // rectangle the hit reports.
    const Hit hit = ui_icon_button(p, "", true);
    hover_text(hit, texts.get("timeline"));
    // Rounding the centre puts the triangle's corners on whole points, as the offsets below are
    // whole numbers.
    const ImVec2 c(std::round(hit.rect.GetCenter().x), std::round(hit.rect.GetCenter().y));
    const ImU32 colour = hit.hovered ? p.text : p.text_muted;
    if (view.expanded) {
      // Points down while expanded; the other branch points right. Both list their corners
      // clockwise on screen, the order ImGui expects for filled shapes.
      list->AddTriangleFilled(c + ImVec2(-5, -3), c + ImVec2(5, -3), c + ImVec2(0, 3), colour);
    } else {
      list->AddTriangleFilled(c + ImVec2(-3, -5), c + ImVec2(3, 0), c + ImVec2(-3, 5), colour);
    }
    if (hit.clicked) answer.toggle_collapse = true;
  }
  {
    ScopedId id("play");
    // The glyph shows what a click will do. The same toggle action serves both ways, and
    // view.playing is not changed here.
    const char* glyph = view.playing ? kStopGlyph : kPlayGlyph;
    row.next(ui_icon_button_size(glyph));
    if (ui_icon_button(p, glyph, !anim_export).clicked) {
      answer.actions.push_back(Action::plain(ActionKind::TogglePlayback));
    }
  }
  {
    const TextRun run{timeline_time_label(view.playhead, view.duration), TextFamily::Monospace, 10.5f, p.text};
    const ImRect rect = row.next(ImVec2(text_width(run), line_height(run.family, run.size)));
    paint_text(list, rect.Min, run);
  }
  // The cursor plus one gap is where the target combo will start, so this is the width from there
  // to the panel's edge.
  const float rest = body.Max.x - (row.cursor_x() + kItemGap);
  const float room = std::max(rest - 170.0f, 200.0f);
  const std::string label(texts.get("tlExport"));
  const ImVec2 export_size = ui_button_size(label, true);
  // The set widths are shares of the room held within limits. A room of 300 gives 165 and 126; a
  // room of 500 would give 275 and 210, held to 250 and 200; the smallest room, 200, gives the
  // minimums 150 and 120.
  ComboWidths widths{std::clamp(0.55f * room, 150.0f, 250.0f), std::clamp(0.42f * room, 120.0f, 200.0f)};
  // Room left of the export button (and its progress, when shown) lets the combos grow to show
  // their whole current texts, which the French ones need.
  const TextRun progress{std::to_string(view.export_done) + " / " + std::to_string(view.export_total),
                         TextFamily::Monospace, 10.0f, p.text_muted};
  // This sum must match what the right-hand row places below: its 8-point margin, the button, and
  // the progress text with its gap.
  float reserved = 8.0f + export_size.x + kItemGap;
  if (anim_export) reserved += text_width(progress) + kItemGap;
  // Two gaps come off: one before the target combo and one between the two combos.
  grow_combos(widths, body.Max.x - reserved - (row.cursor_x() + 2.0f * kItemGap),
              combo_width_for(option_label(view.targets, anim.anim_target)),
              combo_width_for(option_label(view.easings, anim.anim_ease)));
  // A new target chosen here is already in `anim` when lane_area runs, so the lanes change in the
  // same frame. The sample curves were prepared before, in `view`.
  row_combo(row, p, widths.target, anim.anim_target, view.targets);
  row_combo(row, p, widths.ease, anim.anim_ease, view.easings);

  // This row fills from the right edge leftwards, so the button, placed first, ends up outermost
  // and the progress text to its left.
  CenteredRow right = CenteredRow::from_right(body.Max.x, top, kTimelineHeaderHeight, kItemGap);
  right.skip(8.0f);
  right.next(export_size);
  // Export needs playback stopped as well, while the play button is greyed just by an animation
  // export.
  if (ui_button(p, label, true, !anim_export && !view.playing).clicked) {
    answer.actions.push_back(Action::plain(ActionKind::ExportAnimation));
  }
  if (anim_export) {
    const ImRect rect = right.next(ImVec2(text_width(progress), line_height(progress.family, progress.size)));
    paint_text(list, rect.Min, progress);
  }
}

void timing_row(const UiPalette& p, const UiTexts& texts, BatchParams& anim, const ImRect& body, float top) {
  ImGui::SetCursorScreenPos(ImVec2(body.Min.x, top));
  CenteredRow row(kTimelineRowHeight, kItemGap);
  row.skip(10.0f);
  row_label(row, p, texts.get("tlDur"));
  row_field(row, p, 62.0f, anim.anim_dur, 0.2f, 120.0f, 0.1, "s");
  row_label(row, p, texts.get("tlFps"));
  row_field(row, p, 48.0f, anim.anim_fps, 1.0f, 60.0f, 1.0, "");
  row_label(row, p, texts.get("tlFrom"));
  // From and to may go half a cycle's range beyond 0 and 1 on either side.
  row_field(row, p, 56.0f, anim.anim_from, -0.5f, 1.5f, 0.01, "");
  row_label(row, p, texts.get("tlTo"));
  row_field(row, p, 56.0f, anim.anim_to, -0.5f, 1.5f, 0.01, "");
  row_label(row, p, texts.get("tlHold"));
  // The field shows percent; the setting keeps the fraction, written only on an edit.
  float hold_percent = anim.anim_hold * 100.0f;
  ScopedId id("hold");
  // An edit to 30 stores 0.3, and the field's upper limit of 80 stores 0.8.
  if (row_field(row, p, 56.0f, hold_percent, 0.0f, 80.0f, 1.0, "%")) anim.anim_hold = hold_percent / 100.0f;
}

void stagger_row(const TimelineView& view, const UiPalette& p, const UiTexts& texts, BatchParams& anim,
                 const ImRect& body, float top) {
  ImGui::SetCursorScreenPos(ImVec2(body.Min.x, top));
  CenteredRow row(kTimelineRowHeight, kItemGap);
  row.skip(10.0f);
  row_label(row, p, texts.get("tlStagger"));
  row_field(row, p, 56.0f, anim.anim_stagger, 0.0f, 1.0f, 0.01, "");
  row_combo(row, p, 170.0f, anim.anim_order, view.orders);
  row.skip(8.0f);
  const std::string label(texts.get("animPingpong"));
  // What is left of the row after the combo and one gap goes to the toggle, with a floor of 1 so
  // that a narrow panel never yields a negative width.
  const float width = std::max(body.Max.x - (row.cursor_x() + kItemGap), 1.0f);
  // The label is wrapped in advance because the row needs the cell's height to centre it before
  // the toggle is drawn.
  const TextBlock block = layout_text({label, TextFamily::Proportional, 12.0f, p.text_muted},
                                      std::max(width - 22.0f, 40.0f));
  // The height follows the wrapped text: a 30-point block takes 38, while a single 13-point line
  // is raised to the minimum of 22.
  row.next(ImVec2(width, std::max(block.size.y + 8.0f, 22.0f)));
  ScopedRightEdge edge(body.Max.x);
  ui_toggle_row(p, label, anim.anim_pingpong);
}

void lane_curve(ImDrawList* list, std::span<const float> samples, float left, float right, float top,
                float height, ImU32 colour) {
  // Each curve is scaled to the range of its own samples, so heights in two lanes cannot be
  // compared with each other.
  const LaneRange range = lane_range(samples);
  const std::vector<ImVec2> points = lane_curve_points(samples, left, right, top, height, range.lo, range.hi);
  // A line needs two points; with fewer the lane stays empty.
  if (points.size() >= 2) list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, 1.5f);
}

// The ruler, curves, playhead and scrub all share `left` and `width`, so one phase falls on the
// same x in each of them. Keep any new lane content on that mapping.
void lane_area(const TimelineView& view, const UiPalette& p, const UiTexts& texts, BatchParams& anim,
               const ImRect& body, float top, TimelineAnswer& answer) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool anim_export = view.exporting && view.export_total != 0 && view.export_frames != 0;
  const float x0 = body.Min.x;
  const float x1 = body.Max.x;
  const float y0 = top + 4.0f;
  const float left = x0 + kTimelineLabelColumn;
  const float right = x1 - kTimelineRightInset;
  const float width = right - left;
  // The floor keeps the division by duration in the ruler loop away from zero.
  const float duration = std::max(view.duration, 0.1f);
  // Tracks past the shown limit stay in the settings but get no lane.
  const std::size_t shown = std::min(anim.anim_tracks.size(), kTimelineShownTracks);
  const std::vector<TargetLane> lanes = target_lanes(anim.anim_target);
  const float area_height = target_area_height(anim.anim_target, anim.anim_tracks.size());

  ImGui::SetCursorScreenPos(ImVec2(x0, y0));
  // The sensed area covers the ruler and target lanes and stops where the track lanes begin, so
  // dragging a track's fields does not scrub. Its result is used at the end.
  const Hit area = sense("##lanes", ImVec2(x1 - x0, area_height));

  hline(list, x0, x1, y0 + 0.5f, p.surface_raised);
  for (double second : ruler_seconds(duration, width)) {
    // With a duration of 4 seconds over 400 points, the tick for second 1 stands 100 points right
    // of `left`.
    const float x = left + static_cast<float>(second / duration) * width;
    vline(list, x + 0.5f, y0, y0 + kTimelineRulerHeight, p.border_strong);
    const TextRun label{ruler_label(second), TextFamily::Monospace, kTimelineRulerLabelSize, p.text_muted};
    // The place is found from the label's width and the right limit; a label put left of its tick
    // is anchored by its right end.
    const RulerLabelPlace place = ruler_label_place(x, text_width(label), x1 - 2.0f);
    paint_text_anchored(list, ImVec2(place.x, y0 + 9.0f), place.left_of_tick ? Anchor::RightCenter : Anchor::LeftCenter,
                        label);
  }
  // The hint needs both conditions: a single track is enough to replace it, even with no target.
  if (anim.anim_target == "none" && anim.anim_tracks.empty()) {
    paint_text_anchored(list, ImVec2(x0 + 12.0f, y0 + 35.0f), Anchor::LeftCenter,
                        {std::string(texts.get("tlHint")), TextFamily::Proportional, 11.5f, p.text_muted});
  }
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    const float lane_top = y0 + kTimelineRulerHeight + kTimelineTargetLaneHeight * static_cast<float>(k);
    hline(list, x0, x1, lane_top + 0.5f, p.surface_raised);
    paint_text_anchored(list, ImVec2(x0 + 12.0f, lane_top + 17.0f), Anchor::LeftCenter,
                        {std::string(texts.get(lanes[k].label_key)), TextFamily::Proportional, 11.5f, p.text});
    if (lanes[k].linked) {
      paint_text_anchored(list, ImVec2(linked_tag_right(x0), lane_top + 17.0f), Anchor::RightCenter,
                          {std::string(texts.get("tlLinked")), TextFamily::Monospace, 9.0f, p.text_muted});
    }
    // Lanes marked `phases` plot the curve samples, the others the value samples. A linked lane is
    // drawn faint.
    lane_curve(list, lanes[k].phases ? view.curve_samples : view.value_samples, left, right, lane_top,
               kTimelineTargetLaneHeight, lanes[k].linked ? p.text_faint : p.accent);
  }

  // The track lanes, with the playhead through them. In a panel held below its full height they
  // scroll in their own area; the target lanes above stay put.
  std::optional<std::size_t> remove;
  // Clamping keeps the line within the curves' span. A playhead of 0.25 over 400 points stands at
  // left + 100.
  const float playhead_x = left + std::clamp(view.playhead, 0.0f, 1.0f) * width;
  // The draw list and the top are parameters so that the same code can draw straight into the
  // panel or into the scrolling child.
  const auto track_lanes = [&](ImDrawList* lanes_list, float tracks_top) {
    for (std::size_t j = 0; j < shown; ++j) {
      // This reference points into the vector, so nothing in the loop may add or erase tracks.
      AnimTrack& track = anim.anim_tracks[j];
      const float lane_top = tracks_top + kTimelineTrackLaneHeight * static_cast<float>(j);
      hline(lanes_list, x0, x1, lane_top + 0.5f, p.surface_raised);
      paint_text_anchored(lanes_list, ImVec2(x0 + 12.0f, lane_top + 10.0f), Anchor::LeftCenter,
                          {kTrackMark + track.label, TextFamily::Proportional, 11.5f, p.text});
      // The curve is drawn before the fields below, so an edit to from or to shows in it on the
      // next frame.
      lane_curve(lanes_list, track_samples(view.curve_samples, track.from, track.to), left, right, lane_top,
                 kTimelineTrackLaneHeight, p.accent);
      // The from and to fields and the remove button, in the label column under the label.
      ScopedId id(static_cast<int>(j));
      ImGui::SetCursorScreenPos(ImVec2(x0 + 8.0f, lane_top + 19.0f));
      CenteredRow fields(24.0f, 4.0f);
      row_field(fields, p, 64.0f, track.from, -10000.0f, 10000.0f, 0.01, "");
      row_field(fields, p, 64.0f, track.to, -10000.0f, 10000.0f, 0.01, "");
      fields.next(ui_icon_button_size(kRemoveGlyph));
      // The click is just noted here. Erasing at once would invalidate `track` and leave the loop
      // running to a count taken before the removal.
      if (ui_icon_button(p, kRemoveGlyph, true).clicked) remove = j;
    }
    // Drawn after the lanes so that it lies over their curves, and in the same list so that it
    // scrolls and clips with them.
    vline(lanes_list, playhead_x, tracks_top, tracks_top + kTimelineTrackLaneHeight * static_cast<float>(shown), p.text);
  };
  const float tracks_top = y0 + area_height;
  const float tracks_height = kTimelineTrackLaneHeight * static_cast<float>(shown);
  // One point is kept free at the bottom for the panel's border, and rounding down gives the child
  // a whole height.
  const float room = std::floor(body.Max.y - 1.0f - tracks_top);
  // This piece of the playhead crosses the ruler and target lanes; track_lanes draws the rest.
  vline(list, playhead_x, y0, tracks_top, p.text);
  // With 44-point lanes and a room of 150, three tracks (132) are drawn directly and four (176) go
  // into the scrolling child. Under one point of room, no track lane is drawn.
  if (tracks_height <= room + 0.5f) {
    track_lanes(list, tracks_top);
  } else if (room >= 1.0f) {
    ImGui::SetCursorScreenPos(ImVec2(x0, tracks_top));
    // The result is not tested because ImGui requires EndChild after BeginChild whatever it
    // returned.
    ImGui::BeginChild("##tracks", ImVec2(x1 - x0, room), false, ImGuiWindowFlags_NoBackground);
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // moves with the scroll
    // The lanes are placed at absolute positions, so this item states the full content height that
    // the child can scroll through.
    ImGui::Dummy(ImVec2(1.0f, tracks_height));
    // The child's own draw list clips the lanes to its area; the panel's list would let them run
    // outside it.
    track_lanes(ImGui::GetWindowDrawList(), origin.y);
    ImGui::EndChild();
  }
  // Safe at this point because both drawing paths are done with their references. If there are
  // more tracks than lanes, the next hidden one moves into view on the following frame.
  if (remove) anim.anim_tracks.erase(anim.anim_tracks.begin() + static_cast<std::ptrdiff_t>(*remove));

  // Both states are accepted, so a plain click moves the playhead as a drag does. During an
  // animation export the playhead cannot be moved, and without a valid mouse position there is no
  // x to convert.
  if ((area.held || area.clicked) && !anim_export && ImGui::IsMousePosValid()) {
    // The phase goes into the answer; `view` is read-only here, so the playhead drawn above is
    // still the old one.
    if (const auto phase = scrub_phase(ImGui::GetIO().MousePos.x, left, width)) answer.scrub = *phase;
  }
}

}  // namespace

TimelineAnswer draw_timeline(const TimelineView& view, UiPalette palette, const UiTexts& texts,
                             BatchParams& animation) {
  TimelineAnswer answer;
  const UiPalette& p = palette;
  // The region holds the panel and, below it, its outer margin, which stays unpainted as the
  // side panels' margins do.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect region(window->Pos, window->Pos + window->Size);
  // In a region shorter than the margin, the lower edge stays at the top instead of turning the
  // frame inside out.
  const ImRect frame(region.Min, ImVec2(region.Max.x, std::max(region.Max.y - kTimelineOuterMargin, region.Min.y)));
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, frame, p.surface);

  float y = frame.Min.y;
  // A collapse click goes into the answer, so the rest of this frame still follows the old
  // `expanded` flag.
  header_row(view, p, texts, animation, frame, y, answer);
  y += kTimelineHeaderHeight;
  if (view.expanded) {
    timing_row(p, texts, animation, frame, y);
    y += kTimelineRowHeight;
    stagger_row(view, p, texts, animation, frame, y);
    y += kTimelineRowHeight;
    lane_area(view, p, texts, animation, frame, y, answer);
  }
  // The border comes after the rows because their rules span the frame's full width and would
  // otherwise cross it.
  inside_border(list, frame, p.border);
  return answer;
}

}  // namespace ondarine
