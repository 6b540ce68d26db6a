// The timeline panel: its lanes and geometry as pure functions, and the panel body in a headless
// toolkit context (playing and exporting, removing a track, scrubbing the ruler).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imgui_harness.hpp"

#include "app/animation.hpp"
#include "chrome/regions.hpp"
#include "chrome/timeline_layout.hpp"
#include "presets/easing.hpp"
#include "ui/fonts.hpp"
#include "ui/kit/value_widgets.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

using testing::ImGuiHarness;

TEST(TimelineLayout, LanesAndTargetAreaFollowTheTarget) {
  const struct {
    const char* target;
    std::size_t tracks;
    std::vector<std::string> lanes;
    float area;
  } cases[] = {
      {"wave", 0, {"tlTrackSlices", "tlTrackZone"}, 86.0f},
      {"slices", 2, {"tlTrackSlices"}, 52.0f},
      {"zone", 0, {"tlTrackZone"}, 52.0f},
      {"flow", 0, {"tlTrackFlow"}, 52.0f},
      {"rotate", 0, {"tlTrackRotate"}, 52.0f},
      {"echo", 0, {"tlTrackEcho"}, 52.0f},
      {"stagger", 0, {"tlTrackStagger"}, 52.0f},
      {"none", 0, {}, 52.0f},   // room for the hint
      {"none", 3, {}, 18.0f},   // the ruler alone above the track lanes
      {"spin", 0, {"tlTrackSlices", "tlTrackZone"}, 86.0f},
  };
  for (const auto& c : cases) {
    const std::vector<TargetLane> lanes = target_lanes(c.target);
    std::vector<std::string> keys;
    for (const TargetLane& lane : lanes) keys.push_back(lane.label_key);
    EXPECT_EQ(keys, c.lanes) << c.target;
    EXPECT_FLOAT_EQ(target_area_height(c.target, c.tracks), c.area) << c.target;
  }
  // The wave's second lane is the linked one; only the stagger lane draws eased phases.
  EXPECT_FALSE(target_lanes("wave")[0].linked);
  EXPECT_TRUE(target_lanes("wave")[1].linked);
  EXPECT_TRUE(target_lanes("stagger")[0].phases);
  EXPECT_FALSE(target_lanes("slices")[0].phases);
}

TEST(TimelineLayout, CurvePointsStayFivePointsInsideTheLane) {
  // Lane from y 100, 44 high; the curve area from x 10 to 110.
  const std::vector<float> samples{0.0f, 0.5f, 1.0f};
  const std::vector<ImVec2> points = lane_curve_points(samples, 10.0f, 110.0f, 100.0f, 44.0f, 0.0f, 1.0f);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_FLOAT_EQ(points[0].x, 10.0f);
  EXPECT_FLOAT_EQ(points[1].x, 60.0f);
  EXPECT_FLOAT_EQ(points[2].x, 110.0f);
  EXPECT_FLOAT_EQ(points[0].y, 139.0f);  // lowest value at the bottom, 5 inside
  EXPECT_FLOAT_EQ(points[1].y, 122.0f);
  EXPECT_FLOAT_EQ(points[2].y, 105.0f);  // highest at the top, 5 inside

  // A track from 0.9 to 1.2 widens the range to 0..1.2 and stays in the upper part; a flat
  // track at 0.5 sits at half height.
  const std::vector<float> phases{0.0f, 0.5f, 1.0f};
  const std::vector<float> rising = track_samples(phases, 0.9f, 1.2f);
  const LaneRange range = lane_range(rising);
  EXPECT_FLOAT_EQ(range.lo, 0.0f);
  EXPECT_FLOAT_EQ(range.hi, 1.2f);
  for (const ImVec2& p : lane_curve_points(rising, 0.0f, 100.0f, 0.0f, 44.0f, range.lo, range.hi)) {
    EXPECT_LT(p.y, 22.0f);
  }
  const std::vector<float> flat = track_samples(phases, 0.5f, 0.5f);
  const LaneRange flat_range = lane_range(flat);
  for (const ImVec2& p : lane_curve_points(flat, 0.0f, 100.0f, 0.0f, 44.0f, flat_range.lo, flat_range.hi)) {
    EXPECT_FLOAT_EQ(p.y, 22.0f);
  }
}

TEST(TimelineLayout, RulerAndTimeLabel) {
  // A short animation on a wide ruler: every whole second, as far as it goes.
  EXPECT_EQ(ruler_seconds(0.1f, 500.0f), std::vector<double>{0.0});
  EXPECT_EQ(ruler_seconds(2.5f, 500.0f), (std::vector<double>{0.0, 1.0, 2.0}));
  EXPECT_EQ(ruler_seconds(3.0f, 500.0f), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
  EXPECT_EQ(ruler_label(20.0), "20 S");
  EXPECT_EQ(ruler_label(1e9), "1000000000 S");
  EXPECT_EQ(timeline_time_label(0.5f, 3.0f), "1.50 / 3.00 S");
  EXPECT_EQ(timeline_time_label(0.0f, 0.1f), "0.00 / 0.10 S");
}

// The panel keeps its full height where the window allows, and at most half of the centre
// column where it does not (the minimum window, 1240 x 700, has a 566-point column), never less
// than the panel without tracks; collapsed, 40 points always.
TEST(TimelineLayout, PanelHeightTakesAtMostHalfTheCentreColumn) {
  struct Case {
    bool expanded;
    std::size_t tracks;
    float column;
    float height;
  };
  const Case cases[] = {
      {true, 0, 566.0f, 218.0f},  {true, 1, 566.0f, 262.0f},  {true, 3, 566.0f, 273.0f},
      {true, 5, 566.0f, 273.0f},  {true, 3, 726.0f, 350.0f},  {true, 4, 726.0f, 353.0f},
      {true, 5, 2000.0f, 438.0f}, {true, 9, 2000.0f, 438.0f}, {true, 2, 300.0f, 218.0f},
      {false, 5, 566.0f, 40.0f},  {false, 0, 300.0f, 40.0f},
  };
  for (const Case& c : cases) {
    const float height = timeline_panel_height(c.expanded, c.tracks, c.column);
    EXPECT_FLOAT_EQ(height, c.height) << c.tracks << " tracks in " << c.column;
    EXPECT_LE(height, timeline_panel_height(c.expanded, c.tracks));
    // Where the column allows, the canvas keeps half of it (the panel's 10-point margin included).
    if (c.column >= 2.0f * (218.0f + kTimelineOuterMargin)) {
      EXPECT_GE(c.column - height - kTimelineOuterMargin, std::floor(c.column * 0.5f)) << c.column;
    }
  }
}

// A label that would pass the panel's right edge goes left of its tick, whole; the others sit 4
// points right of theirs. The linked tag stays left of the curves, where the playhead never is.
TEST(TimelineLayout, RulerLabelsStayInsideThePanelAndTheLinkedTagOffThePlayhead) {
  struct Case {
    float tick;
    float width;
    float limit;
    float x;
    bool left_of_tick;
  };
  const Case cases[] = {
      {100.0f, 20.0f, 200.0f, 104.0f, false},
      {176.0f, 20.0f, 200.0f, 180.0f, false},  // ends on the edge
      {177.0f, 20.0f, 200.0f, 173.0f, true},
      {190.0f, 16.2f, 198.0f, 186.0f, true},   // "1 S" at the end of a one-second ruler
  };
  for (const Case& c : cases) {
    const RulerLabelPlace place = ruler_label_place(c.tick, c.width, c.limit);
    EXPECT_FLOAT_EQ(place.x, c.x) << c.tick;
    EXPECT_EQ(place.left_of_tick, c.left_of_tick) << c.tick;
    const float label_right = place.left_of_tick ? place.x : place.x + c.width;
    EXPECT_LE(label_right, c.limit) << c.tick;
  }
  for (const float panel_left : {0.0f, 326.0f, 1000.5f}) {
    const float curves_left = panel_left + kTimelineLabelColumn;
    // The playhead runs from the curves' left edge (phase 0) rightwards.
    EXPECT_LT(linked_tag_right(panel_left), curves_left);
    EXPECT_GT(linked_tag_right(panel_left), panel_left + 120.0f);  // right of the lane's label
  }
}

TEST(TimelineLayout, RulerNeverMarksMoreThanItsWidthShows) {
  struct Case {
    float duration;
    float width;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{0.2f, 500.0f}, Case{120.0f, 500.0f}, Case{120.0f, 60.0f}, Case{1e6f, 500.0f},
                       Case{1e9f, 500.0f}, Case{1e9f, 2000.0f}, Case{3e38f, 500.0f}, Case{inf, 500.0f},
                       Case{120.0f, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.duration << " s over " << c.width << " points");
    const std::vector<double> ticks = ruler_seconds(c.duration, c.width);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 0.0);
    if (ticks.size() == 1) continue;
    const double step = ticks[1];
    // 1, 2 or 5 times a power of ten, and no tick past the end.
    const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = step / decade;
    EXPECT_TRUE(std::abs(mantissa - 1.0) < 1e-9 || std::abs(mantissa - 2.0) < 1e-9 || std::abs(mantissa - 5.0) < 1e-9)
        << step;
    EXPECT_LE(ticks.back(), static_cast<double>(c.duration));
    EXPECT_GT(ticks.back() + step, static_cast<double>(c.duration));
    // Neighbouring labels never overlap.
    const double spacing = step / c.duration * c.width;
    EXPECT_GE(spacing, ruler_label_room(ticks.back()));
    EXPECT_LE(static_cast<float>(ticks.size()), c.width / ruler_label_room(0.0) + 1.0f);
  }
  // Under a second, or with no finite length, only the tick 0.
  EXPECT_EQ(ruler_seconds(0.2f, 500.0f).size(), 1u);
  EXPECT_EQ(ruler_seconds(std::numeric_limits<float>::infinity(), 500.0f).size(), 1u);
  EXPECT_EQ(ruler_seconds(std::nanf(""), 500.0f).size(), 1u);
  // Two minutes over 500 points: the smallest step whose labels fit is 10 s.
  const std::vector<double> two_minutes = ruler_seconds(120.0f, 500.0f);
  EXPECT_EQ(two_minutes.size(), 13u);
  EXPECT_EQ(two_minutes.back(), 120.0);
  // A thousand million seconds: a handful of ticks, not one per second.
  const std::vector<double> long_run = ruler_seconds(1e9f, 500.0f);
  EXPECT_LE(long_run.size(), 10u);
  EXPECT_GE(long_run.size(), 2u);
}

TEST(TimelineLayout, ScrubPhaseIgnoresTheLabelColumnAndClamps) {
  EXPECT_FALSE(scrub_phase(99.0f, 100.0f, 200.0f));
  EXPECT_FLOAT_EQ(*scrub_phase(100.0f, 100.0f, 200.0f), 0.0f);
  EXPECT_FLOAT_EQ(*scrub_phase(150.0f, 100.0f, 200.0f), 0.25f);
  EXPECT_FLOAT_EQ(*scrub_phase(900.0f, 100.0f, 200.0f), 1.0f);
}

// The panel body in a 708 x 400 window, as between the two side panels at 1360 points.
struct TimelineRig {
  ImGuiHarness ui;
  UiTexts texts = UiTexts::create(UiLang::En);
  UiPalette palette = ui_palette(UiTheme::Dark);
  BatchParams anim;
  TimelineView view;
  TimelineAnswer last;
  std::optional<float> scrub;
  std::vector<Action> actions;

  TimelineRig() { ui.use_window({0, 0}, {708, 400}); }

  void body() {
    view.value_samples = anim_value_samples(anim, 0, 160, 160);
    view.curve_samples = anim_curve_samples(anim, parse_ease(anim.anim_ease), 0, 160, 160);
    view.duration = std::max(anim.anim_dur, 0.1f);
    last = draw_timeline(view, palette, texts, anim);
    if (last.scrub) scrub = last.scrub;
    for (const Action& action : last.actions) actions.push_back(action);
  }
  void click(ImVec2 at) {
    ui.click(at, [&] { body(); });
  }
  void step() {
    ui.frame_in_window([&] { body(); });
  }
  bool pushed(ActionKind kind) const {
    for (const Action& action : actions) {
      if (action.kind == kind) return true;
    }
    return false;
  }
};

// Header: buttons from x 8, 30 wide, 8 apart, centred in 38 points; the export button ends 8
// points from the right edge.
const ImVec2 kPlayButton{61.0f, 19.0f};
const ImVec2 kExportButton{708.0f - 8.0f - 20.0f, 19.0f};
// The ruler: lanes start 4 points under the three rows (38 + 32 + 32).
constexpr float kRulerY = 106.0f + 9.0f;
constexpr float kCurveLeft = 190.0f;
constexpr float kCurveWidth = 708.0f - 10.0f - 190.0f;

TEST(TimelinePanel, PlayAndExportPushTheirActions) {
  TimelineRig rig;
  rig.click(kPlayButton);
  rig.click(kExportButton);
  EXPECT_TRUE(rig.pushed(ActionKind::TogglePlayback));
  EXPECT_TRUE(rig.pushed(ActionKind::ExportAnimation));

  // While playing the export button is disabled; while an animation export runs the play
  // button is too, and the ruler does not scrub.
  TimelineRig playing;
  playing.view.playing = true;
  playing.click(kExportButton);
  EXPECT_FALSE(playing.pushed(ActionKind::ExportAnimation));

  TimelineRig exporting;
  exporting.view.exporting = true;
  exporting.view.export_total = 72;
  exporting.view.export_frames = 72;
  exporting.click(kPlayButton);
  exporting.click(ImVec2(kCurveLeft + 100.0f, kRulerY));
  EXPECT_FALSE(exporting.pushed(ActionKind::TogglePlayback));
  EXPECT_FALSE(exporting.scrub);

  // A batch export is no animation export: play stays enabled.
  TimelineRig batch;
  batch.view.exporting = true;
  batch.view.export_total = 4;
  batch.click(kPlayButton);
  EXPECT_TRUE(batch.pushed(ActionKind::TogglePlayback));
}

TEST(TimelinePanel, HeaderCombosShowTheirWholeTextsAtTheSmallestWindowInFrench) {
  // The timeline between the two side panels of the smallest window, 1240 points wide.
  TimelineRig rig;
  rig.ui.use_window({0, 0}, {1240.0f - 2.0f * (326.0f + 10.0f) + 4.0f, 400});
  rig.texts = UiTexts::create(UiLang::Fr);
  // The program's own fonts: widths are what the window shows.
  install_fonts(rig.ui.io(), 1.0f);
  unsigned char* pixels = nullptr;
  int atlas_width = 0, atlas_height = 0;
  rig.ui.io().Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  rig.ui.io().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  const auto labelled = [&](std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& [code, key] : rows) list.emplace_back(code, std::string(rig.texts.get(key)));
    return list;
  };
  rig.view.targets = labelled({{"wave", "animWave"}, {"slices", "animSlices"}, {"zone", "animZone"},
                               {"stagger", "animStaggerOnly"}, {"flow", "animFlow"}, {"rotate", "animRotate"},
                               {"echo", "animEcho"}, {"none", "animNone"}});
  rig.view.easings = labelled({{"linear", "easeLinear"}, {"in", "easeIn"}, {"out", "easeOut"},
                               {"inout", "easeInOut"}, {"overshoot", "easeOvershoot"}, {"elastic", "easeElastic"},
                               {"bounce", "easeBounce"}, {"steps", "easeSteps"}});
  for (const auto& [target, target_label] : rig.view.targets) {
    for (const char* ease : {"inout", "overshoot"}) {
      rig.anim.anim_target = target;
      rig.anim.anim_ease = ease;
      const std::string ease_label = ease == std::string("inout") ? rig.view.easings[3].second : rig.view.easings[4].second;
      rig.step();
      // The header's items along its middle line: collapse, play, the two combos, export.
      std::vector<std::pair<float, float>> runs;
      ImGuiID last = 0;
      for (float x = 0.0f; x < 572.0f; x += 1.0f) {
        rig.ui.move_mouse(ImVec2(x, 19.0f));
        rig.step();
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        if (id != 0 && id == last) {
          runs.back().second = x;
        } else if (id != 0) {
          runs.emplace_back(x, x);
        }
        last = id;
      }
      ASSERT_EQ(runs.size(), 5u) << target << " " << ease;
      const float target_width = runs[2].second - runs[2].first + 1.0f;
      const float ease_width = runs[3].second - runs[3].first + 1.0f;
      bool target_fits = false, ease_fits = false, ease_one_line = false;
      rig.ui.frame_in_window([&] {
        rig.body();
        target_fits = combo_text_layout(target_label, target_width, 0).fits;
        ease_fits = combo_text_layout(ease_label, ease_width, 0).fits;
        ease_one_line = combo_text_layout(ease_label, ease_width, 0).block.lines.size() == 1;
      });
      EXPECT_TRUE(target_fits) << target_label << " in " << target_width;
      EXPECT_TRUE(ease_fits) << ease_label << " in " << ease_width;
      // Only the longest target text leaves the easing too little room for a single line.
      if (target != "stagger") {
        EXPECT_TRUE(ease_one_line) << ease_label << " beside " << target_label;
      }
    }
  }
}

TEST(TimelinePanel, RemovingTheSecondOfThreeTracksKeepsTheOthersInOrder) {
  TimelineRig rig;
  rig.anim.anim_tracks = {{"echo_zoom", "Zoom", 1.0f, 1.2f}, {"echo_rot", "Rotation", 0.0f, 5.0f},
                          {"cell_seed", "Seed", 0.0f, 10.0f}};
  // Track lanes start under the wave's 86-point target area; the remove button follows the two
  // 64-point fields from x 8, 4 apart, and is centred on the lane's field row.
  const float lane_top = 106.0f + 86.0f + 44.0f;
  rig.click(ImVec2(8.0f + 64.0f + 4.0f + 64.0f + 4.0f + 15.0f, lane_top + 31.0f));
  ASSERT_EQ(rig.anim.anim_tracks.size(), 2u);
  EXPECT_EQ(rig.anim.anim_tracks[0].key, "echo_zoom");
  EXPECT_EQ(rig.anim.anim_tracks[1].key, "cell_seed");
}

TEST(TimelinePanel, ScrubbingTheRuler) {
  // A click in the label column does not move the playhead.
  TimelineRig rig;
  rig.click(ImVec2(100.0f, kRulerY));
  EXPECT_FALSE(rig.scrub);

  // A click at a quarter of the curve area asks for phase 0.25; dragging past the right end
  // clamps to 1.
  rig.click(ImVec2(kCurveLeft + kCurveWidth * 0.25f, kRulerY));
  ASSERT_TRUE(rig.scrub);
  EXPECT_NEAR(*rig.scrub, 0.25f, 1e-5f);
  rig.ui.move_mouse(ImVec2(kCurveLeft + 10.0f, kRulerY));
  rig.step();
  rig.ui.press();
  rig.step();
  rig.ui.move_mouse(ImVec2(1000.0f, kRulerY));
  rig.step();
  EXPECT_FLOAT_EQ(*rig.last.scrub, 1.0f);
  rig.ui.release();
  rig.step();
  // The panel itself never writes the animation target's parameters or the playhead.
  EXPECT_EQ(rig.anim, BatchParams{});
}

TEST(TimelinePanel, TheHoldFieldEditsPercentOfTheFraction) {
  TimelineRig rig;
  rig.anim.anim_hold = 0.15f;
  // The hold field is the fifth of the timing row; a drag to the right raises it by whole
  // percents and never above 80.
  rig.step();
  ImGuiWindow* window = ImGui::FindWindowByName("harness");
  ASSERT_NE(window, nullptr);
  // Find the field by sweeping the timing row for the widget that becomes active on press.
  const float row_y = 38.0f + 16.0f;
  float hold_x = 0.0f;
  for (float x = 700.0f; x > 300.0f && hold_x == 0.0f; x -= 4.0f) {
    rig.ui.move_mouse(ImVec2(x, row_y));
    rig.step();
    if (ImGui::GetCurrentContext()->HoveredId != 0) hold_x = x;
  }
  ASSERT_GT(hold_x, 0.0f);
  rig.ui.press();
  rig.step();
  rig.ui.move_mouse(ImVec2(hold_x + 400.0f, row_y));
  rig.step();
  rig.step();
  rig.ui.release();
  rig.step();
  EXPECT_FLOAT_EQ(rig.anim.anim_hold, 0.8f);
}

TEST(TimelinePanel, FieldsClampOnlyWhatTheUserEdits) {
  // Values from a project file outside the fields' ranges stay as they are while nobody edits
  // them; the hold keeps its fraction, not a value read back from percent.
  TimelineRig rig;
  rig.anim.anim_dur = 500.0f;
  rig.anim.anim_fps = 0.5f;
  rig.anim.anim_hold = 0.95f;
  rig.anim.anim_tracks = {{"echo_zoom", "Zoom", -20000.0f, 20000.0f}};
  const BatchParams before = rig.anim;
  for (int i = 0; i < 3; ++i) rig.step();
  EXPECT_EQ(rig.anim, before);
}

}  // namespace
}  // namespace ondarine
