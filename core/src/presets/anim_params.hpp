// Animatable image parameters: the timeline moves them by their snake_case ids.
#pragma once

#include <string_view>

#include "params/img_params.hpp"

namespace ondarine {

// Stores `value` unchanged into the float field of `img` named by `id` ("zone_ratio" for
// `zoneRatio`, ...). An unknown id changes nothing.
void set_anim_param(ImgParams& img, std::string_view id, float value);

}  // namespace ondarine
