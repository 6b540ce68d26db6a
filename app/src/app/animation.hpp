// The one rule that turns a position in the animation cycle into parameter values. Playback,
// the playhead, the animation export and the timeline curves all go through it.
#pragma once

#include "params/img_params.hpp"
#include "params/records.hpp"

#include <vector>

namespace ondarine {

// Phase of position x (only its fractional part counts): ping-pong folding, then the hold.
float anim_phase(const BatchParams& batch, float x);

// Target value at position x: animFrom + ease(phase) x (animTo - animFrom).
float anim_value_at(const BatchParams& batch, float x);

// Writes the target parameter (from v) and every track (from the eased phase u) into `img`.
// Returns the stagger phase the screen pass should use: u when staggering, else 1.
float apply_anim_to_img(ImgParams& img, const BatchParams& batch, float v, float u);

// anim_value_at(i / n) for i = a..b inclusive.
std::vector<float> anim_value_samples(const BatchParams& batch, int a, int b, int n);

// ease(curve, phase(i / n)) for i = a..b inclusive.
std::vector<float> anim_curve_samples(const BatchParams& batch, float curve_index, int a, int b, int n);

// Position in the cycle after `elapsed_seconds` of playback: the cycle lasts max(animDur, 0.1) s.
float anim_position(const BatchParams& batch, double elapsed_seconds);

}  // namespace ondarine
