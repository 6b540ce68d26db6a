// The widget kit driven through a headless toolkit context: what each widget writes for
// clicks, drags, double clicks and wheel notches, and what it leaves alone.
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/text_case.hpp"
#include "ui/kit/value_widgets.hpp"

namespace ondarine {
namespace {

using testing::ImGuiHarness;

// Mouse input is queued on a headless ImGui harness, one frame is run with the widget in its body,
// and the value, the returned flag and the item rectangle are read back. A widget's return value
// covers a single frame, so the bodies store it anew on every run, and a test either looks at it
// right after the frame of interest or adds it up in a counter. Tests that aim at a recorded
// rectangle run a frame first, because the rectangle is known only after layout. The remaining
// checks call the formatting, sizing, colour and text functions directly, and one compares the
// painted vertices with the palette.
const UiPalette kPalette = ui_palette(UiTheme::Dark);

TEST(SliderText, DecimalsFollowTheStep) {
  const struct {
    double step;
    int decimals;
  } cases[] = {{5.0, 0}, {1.0, 0}, {0.5, 1}, {0.1, 1}, {0.05, 2}, {0.01, 2}, {0.005, 3}, {0.001, 3},
               {0.0005, 4}, {0.0, 4}};
  // The decimals are those needed to write the step itself: 0.05 needs two, 0.005 three. A step of
  // zero means no rounding and gets four.
  for (const auto& c : cases) EXPECT_EQ(slider_decimals(c.step), c.decimals) << c.step;
  EXPECT_EQ(slider_value_text(12.5f, 0.1, "px"), "12.5 px");
  EXPECT_EQ(slider_value_text(3.0f, 1.0, ""), "3");
  // A step of zero pads to four decimals, and an empty unit leaves no trailing space.
  EXPECT_EQ(slider_value_text(0.25f, 0.0, ""), "0.2500");
}

TEST(SliderText, TrackValueRoundsToTheStepThenClamps) {
  // Track from 0 over 100 points, range 0..1, step 0.4: the far right end gives max although
  // the range is not a multiple of the step (1 rounds to 1.2, clamped).
  const struct {
    float x;
    double step;
    float expected;
  } cases[] = {{-50.0f, 0.4, 0.0f}, {0.0f, 0.4, 0.0f}, {200.0f, 0.4, 1.0f}, {100.0f, 0.4, 1.0f},
               {50.0f, 0.4, 0.4f},   {70.0f, 0.4, 0.8f}, {14.0f, 0.3, 0.0f}, {16.0f, 0.3, 0.3f},
               {37.0f, 0.0, 0.37f}};
  // With a step of 0.4, x = 70 is 0.7, or 1.75 steps, which rounds to 2 and gives 0.8, while x =
  // 50 is 1.25 steps and falls back to 0.4. With a step of 0.3, x = 14 and x = 16 lie on either
  // side of half a step. A step of zero keeps 0.37 as it is, and x = -50 is held at the minimum.
  for (const auto& c : cases) {
    EXPECT_NEAR(slider_value_at(c.x, 0.0f, 100.0f, 0.0f, 1.0f, c.step), c.expected, 1e-6f) << c.x;
  }
  // A half step rounds away from zero.
  EXPECT_FLOAT_EQ(slider_value_at(25.0f, 0.0f, 100.0f, -1.0f, 1.0f, 1.0), -1.0f);
  // Here the raw value is 0.5 and goes up to 1. The case before it, -0.5, goes down to -1, which
  // shows that steps are counted from zero and not from min: half a step up from -1 would have
  // ended on 0.
  EXPECT_FLOAT_EQ(slider_value_at(75.0f, 0.0f, 100.0f, -1.0f, 1.0f, 1.0), 1.0f);
}

// One slider in a 300-point window; the body records the track rectangle.
struct SliderRig {
  ImGuiHarness ui;
  SliderRig() { ui.use_window({0, 0}, {300, 200}); }
  float value = 0.0f;
  float min = 0.0f;
  float max = 10.0f;
  double step = 1.0;
  std::optional<float> default_value;
  ImRect track;
  ImRect label;
  // Result of the latest frame alone; the next frame overwrites it.
  bool changed = false;
  // Running total of frames that reported a change, so a test can tell one write from several, or
  // from none, over a whole gesture.
  int changes = 0;

  void body() {
    // Taken before the row is laid out, since drawing it moves the cursor on.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    changed = ui_slider_row(kPalette, "Taille", value, min, max, step, "px", default_value);
    changes += changed ? 1 : 0;
    // ImGui reports the rectangle of the last item submitted, so this works only while the track
    // is the last item of the row and nothing is drawn in between.
    track = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The label is not the last item, so its rectangle is built by hand: 18 points down from the
    // top of the row, as wide as the track.
    label = ImRect(top, ImVec2(top.x + track.GetWidth(), top.y + 18.0f));
  }
  // Must run once before track or label is used, as both are empty rectangles until then.
  void step_frame() {
    ui.frame_in_window([&] { body(); });
  }
};

TEST(SliderRow, DragWritesTheValueUnderThePointer) {
  SliderRig rig;
  rig.value = 5.0f;
  rig.step_frame();
  // The window's own border takes the outermost point on each side.
  ASSERT_FLOAT_EQ(rig.track.GetWidth(), 300.0f);
  ASSERT_FLOAT_EQ(rig.track.GetHeight(), 16.0f);
  const float y = rig.track.GetCenter().y;
  // The third x takes the values to span 289 points from 5.5, which leaves 5.5 free at each end of
  // the 300-point track. Three tenths of the way is 5.5 + 86.7 = 92.2, hence 3. The first two lie
  // in those end margins and give the limits.
  const struct {
    float x;
    float expected;
  } cases[] = {{1.0f, 0.0f}, {298.0f, 10.0f}, {5.5f + 289.0f * 0.3f, 3.0f}};
  for (const auto& c : cases) {
    // Move, press and release get a frame each, so the widget sees the hover, the button going
    // down and the button going up as separate states. The pointer does not move while the button
    // is held: the place of the press alone sets the value.
    rig.ui.move_mouse({c.x, y});
    rig.step_frame();
    rig.ui.press();
    rig.step_frame();
    rig.ui.release();
    rig.step_frame();
    EXPECT_FLOAT_EQ(rig.value, c.expected) << c.x;
  }
}

TEST(SliderRow, WritesOnlyWhenTheValueMovesBeyondEpsilon) {
  SliderRig rig;
  // The value already equals what a press at x = 298 gives, so the whole gesture must report
  // nothing.
  rig.value = 10.0f;
  rig.step_frame();
  rig.ui.move_mouse({298.0f, rig.track.GetCenter().y});
  rig.step_frame();
  rig.ui.press();
  rig.step_frame();
  rig.ui.release();
  rig.step_frame();
  EXPECT_EQ(rig.changes, 0);
  EXPECT_FLOAT_EQ(rig.value, 10.0f);

  // A value within epsilon of the target is left as it is.
  rig.max = 1.0f;
  // A step of zero switches rounding off, so the target is exactly the maximum and the stored
  // value differs from it by a single float increment, about 6e-8. The pointer still rests at the
  // right end and needs no new move.
  rig.step = 0.0;
  rig.value = std::nextafter(1.0f, 0.0f);
  rig.ui.press();
  rig.step_frame();
  rig.ui.release();
  rig.step_frame();
  // The counter has run since the start of the test, so this covers both gestures.
  EXPECT_EQ(rig.changes, 0);
}

TEST(SliderRow, DoubleClickOnTheLabelRestoresTheDefault) {
  const struct {
    float start;
    float fallback;
    bool changes;
  } cases[] = {{4.0f, 1.5f, true}, {1.5f, 1.5f, false}, {1.5f + 1e-8f, 1.5f, false}};
  for (const auto& c : cases) {
    SliderRig rig;
    rig.value = c.start;
    // Other tests on this rig leave the default unset; the label has something to restore only
    // because it is given here.
    rig.default_value = c.fallback;
    rig.step_frame();
    rig.ui.move_mouse(rig.label.GetCenter());
    rig.step_frame();
    rig.ui.press();
    rig.step_frame();
    rig.ui.release();
    rig.step_frame();
    // A single click on the label writes nothing, even where the value differs from the default.
    EXPECT_EQ(rig.changes, 0);
    // Pressing again at the same point, two frames after the first press, makes the pair a double
    // click. A move in between could break it.
    rig.ui.press();
    rig.step_frame();
    rig.ui.release();
    rig.step_frame();
    // A value that already is the default is not reported as changed.
    EXPECT_EQ(rig.changes, c.changes ? 1 : 0) << c.start;
    EXPECT_FLOAT_EQ(rig.value, c.changes ? c.fallback : c.start);
  }
}

TEST(SliderRow, EachWheelNotchIsOneStepWithinTheRange) {
  const struct {
    float start;
    double step;
    float notches;
    float expected;
    int changes;
  } cases[] = {{5.0f, 1.0, 1.0f, 6.0f, 1},   {5.0f, 1.0, -3.0f, 4.0f, 1}, {10.0f, 1.0, 1.0f, 10.0f, 0},
               {0.0f, 1.0, -1.0f, 0.0f, 0},  {9.5f, 1.0, 1.0f, 10.0f, 1}, {5.0f, 0.0, 1.0f, 5.0f, 0},
               {5.0f, 0.25, 0.2f, 5.25f, 1}};
  // Only the direction of the wheel counts: -3 notches take 5 to 4, and a fifth of a notch still
  // moves a whole step, 5 to 5.25. From 9.5 one step would reach 10.5, so it is held at 10 and
  // counts as a change, while at 10 nothing is left to change. A step of zero gives the wheel
  // nothing to move by.
  for (const auto& c : cases) {
    SliderRig rig;
    rig.value = c.start;
    rig.step = c.step;
    rig.step_frame();
    rig.ui.move_mouse(rig.track.GetCenter() + ImVec2(0, 0));
    // Keep the knob away from the pointer: the pointer only hovers.
    rig.step_frame();
    // The pointer has already rested on the track for a frame. That order matters, because a
    // slider that scrolling brings under the pointer does not get the wheel.
    rig.ui.wheel(c.notches);
    rig.step_frame();
    EXPECT_FLOAT_EQ(rig.value, c.expected) << c.start << " " << c.notches;
    EXPECT_EQ(rig.changes, c.changes);
  }
}

// Forty sliders under a 40-point spacer in a scroll area 200 high.
struct ScrollRig {
  ImGuiHarness ui;
  std::array<float, 40> values{};
  std::array<ImRect, 40> tracks{};
  float scroll = 0.0f;

  ScrollRig() {
    // The middle of the range, so that a stray notch in either direction would show.
    values.fill(5.0f);
    ui.use_window({0, 0}, {300, 200});
  }
  void step_frame() {
    ui.frame_in_window(
        [&] {
          // The child is as high as the window, so the forty rows overflow it and the wheel has
          // something to scroll.
          ImGui::BeginChild("scroll", ImVec2(300, 200));
          ImGui::Dummy(ImVec2(300, 40));
          for (std::size_t i = 0; i < values.size(); ++i) {
            ui_slider_row(kPalette, "Valeur", values[i], 0.0f, 10.0f, 1.0, "");
            // Screen positions, which shift with the scroll: they hold for the latest frame only.
            tracks[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          }
          // Has to be read before EndChild, since ImGui answers for the current window.
          scroll = ImGui::GetScrollY();
          ImGui::EndChild();
        });
  }
  bool all_values_unchanged() const {
    for (float v : values) {
      // Exact comparison is right here: a value nobody wrote keeps its bits.
      if (v != 5.0f) return false;
    }
    return true;
  }
};

TEST(WheelOwnership, ASliderUnderARestingPointerTakesTheWheelAndThePanelStays) {
  ScrollRig rig;
  rig.step_frame();
  rig.ui.move_mouse(rig.tracks[0].GetCenter());
  rig.step_frame();
  for (int notch = 0; notch < 3; ++notch) {
    rig.ui.wheel(-1.0f);
    rig.step_frame();
  }
  // Three notches down took 5 to 2, and none of them reached the panel.
  EXPECT_FLOAT_EQ(rig.values[0], 2.0f);
  EXPECT_FLOAT_EQ(rig.scroll, 0.0f);
}

TEST(WheelOwnership, APanelBeingScrolledKeepsTheWheelAsSlidersPassUnderThePointer) {
  ScrollRig rig;
  rig.step_frame();
  rig.ui.move_mouse({150.0f, 20.0f});  // over the spacer
  rig.step_frame();
  float last_scroll = rig.scroll;
  for (int notch = 0; notch < 6; ++notch) {
    rig.ui.wheel(-1.0f);
    rig.step_frame();
    // The scroll must grow at every notch. Were a slider to take one on its way past the pointer,
    // the panel would stand still for that notch.
    EXPECT_GT(rig.scroll, last_scroll) << notch;
    last_scroll = rig.scroll;
  }
  EXPECT_TRUE(rig.all_values_unchanged());

  // Once the pointer moves onto a slider, the next notch is the slider's.
  std::size_t under = 0;
  // Finds the first track well inside the visible area, using the positions of the last frame and
  // so with the scroll included. Its centre then cannot be cut off by the edge of the panel.
  for (std::size_t i = 0; i < rig.tracks.size(); ++i) {
    if (rig.tracks[i].Min.y > 60.0f && rig.tracks[i].Max.y < 180.0f) {
      under = i;
      break;
    }
  }
  rig.ui.move_mouse(rig.tracks[under].GetCenter());
  rig.step_frame();
  rig.ui.wheel(1.0f);
  rig.step_frame();
  EXPECT_FLOAT_EQ(rig.values[under], 6.0f);
  // An upward notch given to the panel would have lowered the scroll.
  EXPECT_FLOAT_EQ(rig.scroll, last_scroll);
}

TEST(DragField, ClampsOnlyWhenTheUserEdits) {
  ImGuiHarness ui;
  float value = 150.0f;
  ImRect field;
  bool changed = false;
  const auto body = [&] {
    changed = ui_drag_field(kPalette, 56.0f, value, 0.0f, 100.0f, 1.0, "\xC2\xB0");
    field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  // Drawing alone must not pull the stored 150 into 0..100, nor report a change; three idle frames
  // check that it stays so.
  for (int i = 0; i < 3; ++i) {
    ui.frame_in_window(body);
    EXPECT_FALSE(changed);
  }
  EXPECT_FLOAT_EQ(value, 150.0f);
  EXPECT_FLOAT_EQ(field.GetWidth(), 56.0f);
  EXPECT_FLOAT_EQ(field.GetHeight(), 28.0f);

  // A drag to the left is an edit: the value lands inside the range.
  ImVec2 pos = field.GetCenter();
  ui.move_mouse(pos);
  ui.frame_in_window(body);
  ui.press();
  bool any_change = false;
  // Five moves of 4 points, 20 in all. The flag is gathered over the frames because it tells of
  // the latest one only, and the edit may end before the last frame.
  for (int i = 0; i < 5; ++i) {
    pos.x -= 4.0f;
    ui.move_mouse(pos);
    ui.frame_in_window(body);
    any_change |= changed;
  }
  ui.release();
  ui.frame_in_window(body);
  EXPECT_TRUE(any_change);
  EXPECT_LE(value, 100.0f);
  // After 20 points at a step of 1 the value may lie up to 20 below the maximum. Starting from the
  // stored 150 without clamping would have left it above 100.
  EXPECT_GE(value, 80.0f);
}

TEST(DragField, AStoredValueBelowTheRangeStaysUntilEdited) {
  ImGuiHarness ui;
  float value = -5.0f;
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    // The labelled form follows the same rule at the lower end: -5 is shown as it is, although the
    // minimum is 36.
    ui.frame_in_window([&] { changed = ui_labelled_field_row(kPalette, "dpi", value, 36.0f, 2400.0f, 1.0, ""); });
    EXPECT_FALSE(changed);
  }
  EXPECT_FLOAT_EQ(value, -5.0f);
}

TEST(ColorSwatch, WritesUpperCaseHexOnlyWhenAColourIsPicked) {
  const struct {
    std::array<float, 3> rgb;
    const char* hex;
  } cases[] = {{{1.0f, 0.0f, 0.0f}, "#FF0000"},
               {{0.0f, 120.0f / 255.0f, 191.0f / 255.0f}, "#0078BF"},
               {{1.2f, -0.1f, 0.5f}, "#FF0080"},
               {{0.999f, 0.001f, 171.0f / 255.0f}, "#FF00AB"}};
  // Channels are clamped before they are scaled, so 1.2 gives FF and -0.1 gives 00. They are then
  // rounded, not cut: 0.5 is 127.5 and becomes 80, and 0.999 is 254.7 and becomes FF.
  for (const auto& c : cases) EXPECT_EQ(swatch_hex(c.rgb.data()), c.hex);

  ImGuiHarness ui;
  // Short and lower case on purpose: showing the swatch must neither expand it nor change its
  // case.
  std::string hex = "#abc";
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    ui.frame_in_window([&] { changed = ui_color_swatch(kPalette, hex); });
    EXPECT_FALSE(changed);
  }
  EXPECT_EQ(hex, "#abc");
}

TEST(AnimTrack, TheDiamondAddsATrackTowardsAQuarterOfTheRangeOrRemovesIt) {
  const struct {
    float value;
    float min;
    float max;
    float to;
  } cases[] = {{0.0f, 0.0f, 100.0f, 25.0f}, {90.0f, 0.0f, 100.0f, 65.0f},
               {100.0f, 0.0f, 100.0f, 75.0f}, {0.5f, 0.0f, 1.0f, 0.75f}, {-1.0f, -1.0f, 1.0f, -0.5f}};
  // The target is the value plus a quarter of the range, or minus it where the sum would pass the
  // maximum: 90 + 25 is over 100, so the track goes to 65. Over -1..1 a quarter is 0.5, and -1
  // goes to -0.5. The new track is appended and the one already there stays first.
  for (const auto& c : cases) {
    std::vector<AnimTrack> tracks{{"echo_n", "Copies", 1.0f, 2.0f}};
    toggle_anim_track(tracks, "zone_size", "Taille", c.value, c.min, c.max);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1], (AnimTrack{"zone_size", "Taille", c.value, c.to}));
  }
  std::vector<AnimTrack> tracks{{"a", "A", 0, 1}, {"b", "B", 0, 1}, {"a", "A2", 0, 1}, {"c", "C", 0, 1}};
  // Removal goes by the code alone: both tracks of code "a" go, though their labels differ, and
  // the others keep their order.
  toggle_anim_track(tracks, "a", "A", 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(tracks, (std::vector<AnimTrack>{{"b", "B", 0, 1}, {"c", "C", 0, 1}}));
}

TEST(AnimTrack, ClickingTheDiamondTogglesTheTrackAndReportsAChange) {
  ImGuiHarness ui;
  std::vector<AnimTrack> tracks;
  float value = 40.0f;
  ImVec2 diamond;
  int changes = 0;
  const auto body = [&] {
    // The click point is an offset from the top left of the row, taken before the row is drawn.
    diamond = ImGui::GetCursorScreenPos() + ImVec2(7, 17);
    changes += ui_anim_slider(kPalette, tracks, "zone_size", "Taille", value, 0.0f, 100.0f, 1.0, "px", 40.0f) ? 1 : 0;
  };
  ui.frame_in_window(body);
  ui.click(diamond, body);
  EXPECT_EQ(changes, 1);
  // The end is 40 + 25 = 65.
  EXPECT_EQ(tracks, (std::vector<AnimTrack>{{"zone_size", "Taille", 40.0f, 65.0f}}));
  // The diamond shares the row with the slider, so a click on it must not be taken as a press on
  // the track.
  EXPECT_FLOAT_EQ(value, 40.0f);
  ui.click(diamond, body);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(tracks.empty());
}

TEST(Toggle, AWrappedLabelMakesTheRowEightPointsTallerThanTheText) {
  ImGuiHarness ui;
  bool flag = false;
  ImRect row;
  const std::string label = "un libellé assez long pour passer sur plusieurs lignes dans une colonne étroite";
  ui.use_window({0, 0}, {120, 300});
  ui.frame_in_window([&] {
    ui_toggle_row(kPalette, label, flag);
    row = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  });
  // The same text laid out apart, in the 120-point column less the 22 points that the row keeps
  // from its label.
  const TextBlock block = layout_text({label, TextFamily::Proportional, 12.0f, 0}, 120.0f - 22.0f);
  // Without this guard the height check could pass on a label that never wrapped.
  ASSERT_GE(block.lines.size(), 3u);
  EXPECT_FLOAT_EQ(row.GetHeight(), block.size.y + 8.0f);
  ui.click(row.GetCenter(), [&] { ui_toggle_row(kPalette, label, flag); });
  EXPECT_TRUE(flag);
}

TEST(Segmented, AClickOnTheSelectedSegmentGivesNothing) {
  ImGuiHarness ui;
  const std::vector<std::string> labels{"Trame", "Gris", "Original"};
  std::optional<std::size_t> result;
  ImVec2 origin;
  const auto body = [&] {
    origin = ImGui::GetCursorScreenPos();
    result = ui_segmented(kPalette, labels, 1, 24.0f);
  };
  const std::vector<float> widths = segment_widths(labels, 10.0f, std::nullopt);
  // A fixed width replaces the measured ones for every segment.
  EXPECT_EQ(segment_widths(labels, 10.0f, 40.0f), (std::vector<float>{40, 40, 40}));
  ui.frame_in_window(body);
  // The one point is the edge before the first segment; adding its width and half of the next
  // gives the middle of the selected segment, at half the 24-point height.
  ui.move_mouse(origin + ImVec2(1.0f + widths[0] + widths[1] * 0.5f, 12.0f));
  ui.frame_in_window(body);
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  EXPECT_FALSE(result.has_value());
  // Three points into the third segment, just past the boundary, so a wrong sum of widths would
  // hit the selected one.
  ui.move_mouse(origin + ImVec2(1.0f + widths[0] + widths[1] + 3.0f, 12.0f));
  ui.frame_in_window(body);
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  // The choice is returned in the frame of the release.
  EXPECT_EQ(result, std::optional<std::size_t>(2));
}

TEST(TabStrip, AnUnknownCodeShowsNoTabAndAClickRepairsIt) {
  ImGuiHarness ui;
  const std::vector<CodeLabel> tabs{{"pat", "Motif"}, {"fx", "Effets"}, {"presets", "Préréglages"}};
  std::string current = "bogus";
  bool changed = false;
  const auto body = [&] { changed = ui_tab_strip(kPalette, tabs, current); };
  ui.use_window({0, 0}, {300, 100});
  ui.frame_in_window(body);
  // Halfway across the 300 points, on the second of the three tabs.
  ui.move_mouse({150, 16});
  ui.frame_in_window(body);
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  EXPECT_TRUE(changed);
  EXPECT_EQ(current, "fx");
  // The current tab again: nothing changes.
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  // The pointer has not moved, so this click lands on the tab that is now current.
  EXPECT_FALSE(changed);
}

TEST(TabStrip, TheStripIsFilledFromThePaletteOfTheTheme) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    ImGuiHarness ui;
    const UiPalette palette = ui_palette(theme);
    const std::vector<CodeLabel> tabs{{"img", "Image"}, {"out", "Output"}};
    std::string current = "img";
    ui.use_window({0, 0}, {300, 100});
    ui.frame_in_window([&] { ui_tab_strip(palette, tabs, current); });
    // The strip is the first shape painted: its corners carry the fill colour.
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    bool strip_filled = false;
    for (int i = 0; i < data->CmdListsCount; ++i) {
      // Draw data carries no widget names, so the strip is recognised by a vertex of its fill
      // colour exactly at the window's origin.
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
        if (v.col == tab_strip_fill(palette) && v.pos.x == 0.0f && v.pos.y == 0.0f) strip_filled = true;
      }
    }
    EXPECT_TRUE(strip_filled) << int(theme);
  }
}

TEST(ComboText, OneLineThenTwoSmallerLinesThenTooLong) {
  ImGuiHarness ui;
  // Text is measured inside a frame, where ImGui has a current font.
  ui.frame([&] {
    const std::string text = "Accelerate then slow down";
    const float one_line = combo_width_for(text);
    const ComboText wide = combo_text_layout(text, one_line, 0);
    EXPECT_TRUE(wide.fits);
    EXPECT_EQ(wide.block.lines.size(), 1u);
    EXPECT_EQ(wide.block.run.size, kComboTextSize);
    const ComboText narrow = combo_text_layout(text, 0.6f * one_line, 0);
    EXPECT_TRUE(narrow.fits);
    // At 0.6 of the one-line width the text drops to the small size and takes two lines; at 0.3
    // even that is too narrow and the layout says so.
    EXPECT_EQ(narrow.block.lines.size(), 2u);
    EXPECT_EQ(narrow.block.run.size, kComboSmallTextSize);
    EXPECT_FALSE(combo_text_layout(text, 0.3f * one_line, 0).fits);
  });
}

// The open list shows every entry whole up to twelve (the nine pattern modes need no wheel), and
// no more whole rows than the screen beside the combo holds.
TEST(ComboList, ShowsEveryEntryWholeWhereTheScreenAllows) {
  ImGuiHarness ui;
  ui.frame([] {});
  const float spacing = 4.0f;
  const float row = combo_list_size(1, spacing).row_height;
  // Rows, the gaps between them (one fewer than the rows), padding above and below, and one point
  // more.
  const auto height = [&](float rows) { return rows * row + (rows - 1.0f) * spacing + 2.0f * kComboListPadding + 1.0f; };
  struct Case {
    std::size_t entries;
    float room;
    float rows;
  };
  const Case cases[] = {
      {1, FLT_MAX, 1.0f},  {8, FLT_MAX, 8.0f},  {9, FLT_MAX, 9.0f},   {12, FLT_MAX, 12.0f},
      {30, FLT_MAX, 12.0f}, {9, height(9.0f), 9.0f}, {9, height(9.0f) - 1.0f, 8.0f}, {9, height(3.0f) + 2.0f, 3.0f},
      {9, 5.0f, 1.0f},     {0, FLT_MAX, 1.0f},
  };
  // One point short of nine rows leaves eight, since a row is never cut, and spare room below a
  // full row goes unused: room for three and 2 points gives three. Thirty entries stop at twelve.
  // The height never falls below one row, whether the list is empty or the room is only 5 points.
  for (const Case& c : cases) {
    const ComboListSize size = combo_list_size(c.entries, spacing, c.room);
    EXPECT_FLOAT_EQ(size.max_height, height(c.rows)) << c.entries << " in " << c.room;
  }
}

// The nine-entry list opened in a window: all nine entries inside it, nothing to scroll.
TEST(ComboList, TheNineModesOpenWithoutAScrollBar) {
  ImGuiHarness ui({1240.0f, 700.0f});
  ui.use_window({0, 100}, {326, 400});
  const std::vector<CodeLabel> modes = {{"rd", "Réaction-diffusion"}, {"am", "Points AM"},  {"ln", "Lignes"},
                                        {"bc", "Berceau"},            {"fl", "Flux"},       {"sp", "Spirales"},
                                        {"bn", "Bruit bleu"},         {"ed", "Diffusion"},  {"cu", "Tuile"}};
  std::string mode = "rd";
  const auto body = [&] { ui_row(kPalette, "Motif", mode, modes); };
  ui.frame_in_window(body);
  // The combo fills the 28-point row right of its label.
  ui.move_mouse(ImVec2(326.0f - 40.0f, 100.0f + 14.0f));
  ui.frame_in_window(body);
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  // One more frame after the click, because ImGui needs a frame to measure a new popup before it
  // has its final size.
  ui.frame_in_window(body);
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    // ImGui keeps windows after they close, so the popup must also be active in the current frame.
    if (window->Active && (window->Flags & ImGuiWindowFlags_Popup) != 0) list = window;
  }
  ASSERT_NE(list, nullptr) << "the list did not open";
  EXPECT_FLOAT_EQ(list->ScrollMax.y, 0.0f);
  EXPECT_FALSE(list->ScrollbarY);
  // Nine selectable rows fit between the list's top and bottom.
  const float rows = 9.0f * combo_list_size(9, ImGui::GetStyle().ItemSpacing.y).row_height +
                     8.0f * ImGui::GetStyle().ItemSpacing.y;
  // At least, not exactly: the window adds its padding to the nine rows and eight gaps.
  EXPECT_GE(list->Size.y, rows);
}

TEST(Buttons, RowCellsShareTheWidthAndDisabledButtonsNeverClick) {
  // Three cells of 96 take 288 of the 300 points, which leaves 12 for the two gaps.
  EXPECT_FLOAT_EQ(button_row_cell_width(300.0f, 3), 96.0f);
  EXPECT_FLOAT_EQ(logo_corner_radius(20.0f), 4.0f);
  ImGuiHarness ui;
  const std::vector<ButtonEntry> entries{{"A", false, true}, {"B", true, false}, {"C", false, true}};
  std::optional<std::size_t> clicked;
  const auto body = [&] { clicked = button_row(kPalette, entries, 30.0f); };
  ui.use_window({0, 0}, {300, 100});
  ui.frame_in_window(body);
  // Middle cell: disabled.
  ui.click({150, 15}, [&] { body(); }, true);
  EXPECT_FALSE(clicked.has_value());
  // Inside the third cell, which starts at 2 x (96 + 6) = 204.
  ui.move_mouse({250, 15});
  ui.frame_in_window(body);
  ui.press();
  ui.frame_in_window(body);
  ui.release();
  ui.frame_in_window(body);
  EXPECT_EQ(clicked, std::optional<std::size_t>(2));
}

TEST(TextCase, LettersOfEuropeanScriptsChangeCase) {
  const struct {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {{"Préréglages", "préréglages", "PRÉRÉGLAGES"},
               {"ŒUVRE Ÿ", "œuvre ÿ", "ŒUVRE Ÿ"},
               {"Łódź", "łódź", "ŁÓDŹ"},
               {"Σοφία", "σοφία", "ΣΟΦΊΑ"},
               {"Ёжик", "ёжик", "ЁЖИК"},
               {"x\xFFy", "x\xFFy", "X\xFFY"},
               {"9 × 3", "9 × 3", "9 × 3"}};
  // The byte FF is not valid UTF-8 and must pass through while its neighbours change. The
  // multiplication sign stands among the Latin-1 capitals, so shifting that whole range by 32
  // would turn it into a division sign. Ÿ and ÿ are not 32 apart and need a pair of their own.
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
  EXPECT_TRUE(contains_ignoring_case("Trame Élégante", "éLÉG"));
  // An empty search text matches everything, so an empty filter hides nothing.
  EXPECT_TRUE(contains_ignoring_case("abc", ""));
  EXPECT_FALSE(contains_ignoring_case("abc", "abd"));
}

TEST(TextLayout, LinesBreakAtSpacesAndLetterSpacingWidensRuns) {
  ImGuiHarness ui;
  ui.frame([&] {
    const float one = text_width("M", TextFamily::Monospace, 10.0f);
    // Spacing goes between letters only: three letters have two gaps, 2 x 2 = 4 points.
    EXPECT_FLOAT_EQ(text_width("MMM", TextFamily::Monospace, 10.0f, 2.0f), 3 * one + 4.0f);
    const auto lines = wrap_lines("aa bb cc\ndd", TextFamily::Monospace, 10.0f, 0.0f,
                                  text_width("aa bb", TextFamily::Monospace, 10.0f));
    // A line exactly as wide as the limit still fits, the space at a break belongs to neither
    // line, and a newline always breaks.
    EXPECT_EQ(lines, (std::vector<std::string_view>{"aa bb", "cc", "dd"}));
    // A negative width turns wrapping off; line ends still break, and the carriage return is
    // dropped with the newline.
    const auto unwrapped = wrap_lines("a b\r\nc", TextFamily::Monospace, 10.0f, 0.0f, -1.0f);
    EXPECT_EQ(unwrapped, (std::vector<std::string_view>{"a b", "c"}));
  });
}

TEST(ScopedFont, AScopeSpanningAMenuOpeningLeavesThePopupItsTexture) {
  ImGuiHarness ui;
  ImTextureID in_popup = nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    ui.frame([&] {
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_MenuBar);
      if (ImGui::BeginMenuBar()) {
        // Opened before BeginMenu and under the same name, so the menu opens while the font scope
        // below is active.
        if (frame == 1) ImGui::OpenPopup("menu");
        bool open = false;
        {
          // An open BeginMenu makes the popup the current window, so this scope begins in the bar
          // and ends in the popup. A plain ImGui font push and pop would then put its texture on
          // one window's draw list and take it off another's.
          ScopedFont font(TextFamily::Proportional, 12.0f);
          open = ImGui::BeginMenu("menu");
        }
        // EndMenu may follow only a BeginMenu that returned true, which is why the result outlives
        // the font scope.
        if (open) {
          // The texture that the popup's next draw command would use, read once the font scope has
          // closed.
          in_popup = ImGui::GetWindowDrawList()->_CmdHeader.TextureId;
          ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
      }
      ImGui::End();
    });
  }
  EXPECT_EQ(in_popup, ImGui::GetIO().Fonts->TexID);
}

}  // namespace
}  // namespace ondarine
