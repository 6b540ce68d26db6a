/*
 * Turns a cycle position into numbers in stages: the fraction is folded and held, the phase eased,
 * and the result spread over a range. No state is kept between calls, and apply_anim_to_img
 * expects its value and phase worked out beforehand.
 */
#include "app/animation.hpp"

#include "presets/anim_params.hpp"
#include "presets/easing.hpp"

#include <algorithm>
#include <cmath>

namespace ondarine {

float anim_phase(const BatchParams& batch, float x) {
  const float f = x - std::trunc(x);
  // Folding sends 0.25 to 0.5, 0.5 to 1 and 0.75 back to 0.5.
  const float p = batch.anim_pingpong ? 1.0f - std::fabs(2.0f * f - 1.0f) : f;
  const float h = std::clamp(batch.anim_hold, 0.0f, 0.8f);
  // Half the hold goes to each end: with h = 0.5, p up to 0.25 gives 0 and p from 0.75 gives 1.
  // The 0.8 cap keeps the divisor above zero.
  return std::clamp((p - h / 2.0f) / (1.0f - h), 0.0f, 1.0f);
}

float anim_value_at(const BatchParams& batch, float x) {
  const float e = ease(parse_ease(batch.anim_ease), anim_phase(batch, x));
  return batch.anim_from + e * (batch.anim_to - batch.anim_from);
}

float apply_anim_to_img(ImgParams& img, const BatchParams& batch, float v, float u) {
  const float stagger = (batch.anim_stagger > 0.0f || batch.anim_target == "stagger") ? u : 1.0f;
  // The phase u arrives uneased and is eased here for the tracks; v is written as it comes.
  const float e = ease(parse_ease(batch.anim_ease), u);
  const std::string& target = batch.anim_target;
  if (target == "wave") {
    img.slice_pos = v;
    img.zone_ratio = v;
  } else if (target == "slices") {
    img.slice_pos = v;
  } else if (target == "zone") {
    img.zone_ratio = v;
  } else if (target == "flow") {
    img.flow_phase = v;
  } else if (target == "rotate") {
    // v counts turns: 0.25 gives 90 degrees.
    img.geom_angle = v * 360.0f;
  } else if (target == "echo") {
    img.echo_rot = v * 20.0f;
  }
  // Tracks follow the eased phase, whatever the target's own range is.
  for (const AnimTrack& track : batch.anim_tracks) {
    set_anim_param(img, track.key, track.from + (track.to - track.from) * e);
  }
  return stagger;
}

std::vector<float> anim_value_samples(const BatchParams& batch, int a, int b, int n) {
  std::vector<float> samples;
  for (int i = a; i <= b; ++i) {
    // The casts keep the fraction that integer division would drop; n must not be zero.
    samples.push_back(anim_value_at(batch, static_cast<float>(i) / static_cast<float>(n)));
  }
  return samples;
}

std::vector<float> anim_curve_samples(const BatchParams& batch, float curve_index, int a, int b, int n) {
  std::vector<float> samples;
  for (int i = a; i <= b; ++i) {
    samples.push_back(ease(curve_index, anim_phase(batch, static_cast<float>(i) / static_cast<float>(n))));
  }
  return samples;
}

float anim_position(const BatchParams& batch, double elapsed_seconds) {
  const double d = std::max(static_cast<double>(batch.anim_dur), 0.1);
  // Not wrapped: 5 s of a 2 s cycle gives 2.5, and anim_phase keeps the 0.5.
  return static_cast<float>(elapsed_seconds / d);
}

}  // namespace ondarine
