/*
 * Turns animation targets, sample arrays and panel sizes into the lanes, heights, curve points and
 * label texts of the timeline. The results depend on the arguments and the layout constants alone,
 * so no call has to come before another. Heights build on the lane list, and the choice of ruler
 * ticks builds on the printed label, so a change to the label's text also changes how densely the
 * ruler is marked.
 */
#include "chrome/timeline_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/number_text.hpp"

namespace ondarine {

std::vector<TargetLane> target_lanes(std::string_view target) {
  if (target == "slices") return {{"tlTrackSlices"}};
  if (target == "zone") return {{"tlTrackZone"}};
  if (target == "flow") return {{"tlTrackFlow"}};
  if (target == "rotate") return {{"tlTrackRotate"}};
  if (target == "echo") return {{"tlTrackEcho"}};
  if (target == "stagger") return {{"tlTrackStagger", true}};
  if (target == "none") return {};
  return {{"tlTrackSlices"}, {"tlTrackZone", false, true}};
}

float target_area_height(std::string_view target, std::size_t tracks) {
  if (target == "none" && tracks > 0) return kTimelineRulerHeight;
  // "none" without tracks has an empty lane list; counting it as one lane gives 34 + 18 = 52
  // points.
  const std::size_t lanes = std::max<std::size_t>(target_lanes(target).size(), 1);
  return static_cast<float>(lanes) * kTimelineTargetLaneHeight + kTimelineRulerHeight;
}

std::vector<ImVec2> lane_curve_points(std::span<const float> samples, float left, float right,
                                      float top, float height, float lo, float hi) {
  std::vector<ImVec2> points;
  points.reserve(samples.size());
  // A single sample would divide by zero below; with 1 it lands on `left`.
  const float steps = samples.size() > 1 ? static_cast<float>(samples.size() - 1) : 1.0f;
  // The floor keeps a flat or inverted range from dividing by zero or flipping the curve.
  const float span = std::max(hi - lo, 0.001f);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = left + (right - left) * static_cast<float>(i) / steps;
    // Screen y grows downwards, hence the subtraction: in a 44 point lane over 0..1, sample 0 lies
    // at top + 39 and sample 1 at top + 5.
    const float y = top + height - 5.0f - (height - 10.0f) * (samples[i] - lo) / span;
    points.emplace_back(x, y);
  }
  return points;
}

LaneRange lane_range(std::span<const float> samples) {
  // Starts at 0..1, which is also the result for no samples; -0.2 and 0.5 give -0.2..1.
  LaneRange range;
  for (float s : samples) {
    range.lo = std::min(range.lo, s);
    range.hi = std::max(range.hi, s);
  }
  return range;
}

std::vector<float> track_samples(std::span<const float> eased_phases, float from, float to) {
  std::vector<float> values;
  values.reserve(eased_phases.size());
  for (float e : eased_phases) values.push_back(from + (to - from) * e);
  return values;
}

std::string ruler_label(double second) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f S", second);
  return text;
}

float ruler_label_room(double second) {
  // Monospace digits are 0.6 em wide; the label starts 4 points right of its tick and keeps
  // a few points from the next one.
  return static_cast<float>(ruler_label(second).size()) * 0.6f * kTimelineRulerLabelSize + 10.0f;
}

std::vector<double> ruler_seconds(float duration, float width) {
  const double length = duration;
  if (!std::isfinite(length) || length < 1.0 || !std::isfinite(width) || !(width > 0.0f)) return {0.0};
  // Steps of 1, 2 and 5 times a power of ten: the first whose ticks keep their labels apart.
  // A step longer than the duration leaves the tick 0 alone, so the search always ends.
  double step = 1.0;
  for (int k = 0;; ++k) {
    // k / 3 picks the power of ten and k % 3 the factor, so k = 4 gives 20. For 12 seconds over
    // 200 points, step 1 leaves 16.7 points per tick, too few for the 31.6 that "12 S" needs; step
    // 2 leaves 33.3 and is taken, giving 7 ticks.
    step = std::pow(10.0, k / 3) * (k % 3 == 0 ? 1.0 : k % 3 == 1 ? 2.0 : 5.0);
    const double last = std::floor(length / step) * step;
    if (step > length || step / length * width >= ruler_label_room(last)) break;
  }
  const auto count = static_cast<std::size_t>(std::floor(length / step)) + 1;
  std::vector<double> seconds;
  seconds.reserve(count);
  for (std::size_t i = 0; i < count; ++i) seconds.push_back(static_cast<double>(i) * step);
  return seconds;
}

float timeline_panel_height(bool expanded, std::size_t tracks) {
  if (!expanded) return 40.0f;
  return 218.0f + kTimelineTrackLaneHeight * static_cast<float>(std::min(tracks, kTimelineShownTracks));
}

float timeline_panel_height(bool expanded, std::size_t tracks, float column) {
  const float full = timeline_panel_height(expanded, tracks);
  if (!expanded) return full;
  const float half = std::floor(0.5f * column) - kTimelineOuterMargin;
  // The clamp needs its lower bound not above `full`, which holds because tracks only add height.
  // With a 700 point column and five tracks, half is 340 and wins over the full 438.
  return std::clamp(half, timeline_panel_height(true, 0), full);
}

RulerLabelPlace ruler_label_place(float tick_x, float label_width, float limit) {
  constexpr float gap = 4.0f;
  if (tick_x + gap + label_width <= limit) return {tick_x + gap, false};
  return {tick_x - gap, true};
}

std::string timeline_time_label(float playhead, float duration) {
  return fixed_float_text(playhead * duration, 2) + " / " + fixed_float_text(duration, 2) + " S";
}

std::optional<float> scrub_phase(float x, float curve_left, float curve_width) {
  // Written as a negated comparison so that a NaN position also yields nothing.
  if (!(x >= curve_left)) return std::nullopt;
  return std::clamp((x - curve_left) / std::max(curve_width, 1.0f), 0.0f, 1.0f);
}

}  // namespace ondarine
