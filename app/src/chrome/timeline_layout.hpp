// The timeline's geometry and texts as pure functions: which lanes a target shows, how tall the
// target area is, where a curve's points fall in a lane, the ruler's seconds and the time label.
// draw_timeline paints with them; tests check them without a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace ondarine {

// Rows of the expanded panel body, top to bottom, in points.
inline constexpr float kTimelineHeaderHeight = 38.0f;
inline constexpr float kTimelineRowHeight = 32.0f;
inline constexpr float kTimelineRulerHeight = 18.0f;
inline constexpr float kTimelineTargetLaneHeight = 34.0f;
inline constexpr float kTimelineTrackLaneHeight = 44.0f;
// Lane labels and track fields sit left of the curves; the curves stop short of the right edge.
inline constexpr float kTimelineLabelColumn = 190.0f;
inline constexpr float kTimelineRightInset = 10.0f;
// Only this many tracks get a lane; playback applies every track.
inline constexpr std::size_t kTimelineShownTracks = 5;
// Below the panel's frame, inside its region: the frame update adds it, the panel paints it.
inline constexpr float kTimelineOuterMargin = 10.0f;

// The panel's height: 40 collapsed; expanded, the rows and lanes with 44 points per track up to
// five (218 + 44 n).
float timeline_panel_height(bool expanded, std::size_t tracks);

// The panel's height in a centre column `column` points high (between the toolbar and the status
// bar): as above, but the panel and its outer margin take at most half the column, so that the
// canvas keeps the other half in a small window; never less than the panel without tracks. The
// track lanes that do not fit then scroll.
float timeline_panel_height(bool expanded, std::size_t tracks, float column);

// One curve lane of the animation target.
struct TargetLane {
  std::string label_key;
  bool phases = false;  // draws the eased phases, not the target's values
  bool linked = false;  // a second lane repeating the first one's values
};

// The lanes of a target code; "wave" and any code outside the list get the wave's two lanes.
std::vector<TargetLane> target_lanes(std::string_view target);

// Height of the ruler plus the target lanes: the ruler alone for "none" with tracks, else one
// lane at least (the hint's room when nothing is animated).
float target_area_height(std::string_view target, std::size_t tracks);

// One point per sample over the curve area from `left` to `right`, in a lane of `top` and
// `height`; `lo`..`hi` spans the lane 5 points inside its edges, larger values higher.
std::vector<ImVec2> lane_curve_points(std::span<const float> samples, float left, float right,
                                      float top, float height, float lo, float hi);

// The range a lane draws: the samples' extremes widened to include 0 and 1.
struct LaneRange {
  float lo = 0.0f;
  float hi = 1.0f;
};
LaneRange lane_range(std::span<const float> samples);

// The values of a track over the loop: from + (to - from) x each eased phase.
std::vector<float> track_samples(std::span<const float> eased_phases, float from, float to);

// The size of the ruler's labels, in points.
inline constexpr float kTimelineRulerLabelSize = 9.0f;

// A tick's label: the whole seconds and " S".
std::string ruler_label(double second);
// The room a label takes from its tick to the next tick, in points.
float ruler_label_room(double second);

// The seconds the ruler marks over a curve area `width` points wide: every step from 0 to the
// duration, the step the smallest of 1, 2, 5, 10, 20, 50 ... seconds whose ticks lie at least a
// label's room apart (ruler_label_room of the last tick). A duration under a second, or one
// that is not finite, marks 0 alone. However long the stored duration, no more ticks than the
// width can show.
std::vector<double> ruler_seconds(float duration, float width);

// Where a ruler label goes: right of its tick, 4 points away, or, when it would pass `limit` (the
// panel's inner right edge), left of it, so that the last second's label stays whole.
struct RulerLabelPlace {
  float x = 0.0f;             // the label's left edge, or its right edge when left of the tick
  bool left_of_tick = false;  // anchored by its right edge
};
RulerLabelPlace ruler_label_place(float tick_x, float label_width, float limit);

// The right edge of a linked lane's tag: in the label column, 8 points short of the curves, where
// the playhead never runs.
inline float linked_tag_right(float panel_left) { return panel_left + kTimelineLabelColumn - 8.0f; }

// "1.50 / 3.00 S": the playhead's time and the duration, two decimals each.
std::string timeline_time_label(float playhead, float duration);

// Where a pointer at `x` puts the playhead: nothing left of the curve area, else its phase
// clamped to 0..1.
std::optional<float> scrub_phase(float x, float curve_left, float curve_width);

}  // namespace ondarine
