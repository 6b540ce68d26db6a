// Easing curves of the animation timeline. A curve is passed around as a float index:
// 0 linear, 1 in, 2 out, 3 inout, 4 overshoot, 5 elastic, 6 bounce, 7 steps.
#pragma once

#include <string_view>

namespace ondarine {

// Eased value of phase t (clamped to 0..1) on the curve whose index is rounded half away
// from zero; a NaN index counts as 0 and every index outside 0..7 takes "inout".
float ease(float curve_index, float t);

// Curve index of a stored curve name (exact, case-sensitive); any other text gives 3.
float parse_ease(std::string_view name);

}  // namespace ondarine
