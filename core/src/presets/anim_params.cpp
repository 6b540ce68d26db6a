/*
 * Writes one image setting chosen by a text id. A constant table links each id to a pointer to a
 * float member of ImgParams, and set_anim_param searches it from the top and stores through the
 * pointer it finds.
 */
#include "presets/anim_params.hpp"

#include <array>

namespace ondarine {
namespace {

// One row of the table. The row count is written out in the array type: a count above the real
// number of rows would add rows with an empty id and a null member pointer, and an empty id would
// then match one of them.
struct AnimParam {
  std::string_view id;
  // Only float members fit this type, so listing a bool or text setting does not compile. Seeds
  // and counts such as flow_seed and echo_n are floats for this reason.
  float ImgParams::*field;
};

// Every animatable image setting: the snake_case form of its JSON key and its field.
constexpr std::array<AnimParam, 44> kAnimParams = {{
    {"bright", &ImgParams::bright},
    {"contrast", &ImgParams::contrast},
    {"grain", &ImgParams::grain},
    {"misreg", &ImgParams::misreg},
    {"press_seed", &ImgParams::press_seed},
    {"geom_angle", &ImgParams::geom_angle},
    {"geom_cx", &ImgParams::geom_cx},
    {"geom_cy", &ImgParams::geom_cy},
    {"kaleido_n", &ImgParams::kaleido_n},
    {"polar_twist", &ImgParams::polar_twist},
    {"polar_zoom", &ImgParams::polar_zoom},
    {"flow_amp", &ImgParams::flow_amp},
    {"flow_scale", &ImgParams::flow_scale},
    {"flow_seed", &ImgParams::flow_seed},
    {"flow_phase", &ImgParams::flow_phase},
    {"flow_swirl", &ImgParams::flow_swirl},
    {"echo_n", &ImgParams::echo_n},
    {"echo_zoom", &ImgParams::echo_zoom},
    {"echo_rot", &ImgParams::echo_rot},
    {"echo_dx", &ImgParams::echo_dx},
    {"echo_dy", &ImgParams::echo_dy},
    {"echo_decay", &ImgParams::echo_decay},
    {"cell_shift_x", &ImgParams::cell_shift_x},
    {"cell_shift_y", &ImgParams::cell_shift_y},
    {"cell_share", &ImgParams::cell_share},
    {"cell_jitter", &ImgParams::cell_jitter},
    {"cell_zoom", &ImgParams::cell_zoom},
    {"cell_squeeze", &ImgParams::cell_squeeze},
    {"cell_skew", &ImgParams::cell_skew},
    {"cell_seed", &ImgParams::cell_seed},
    {"slice_zoom", &ImgParams::slice_zoom},
    {"slice_amp", &ImgParams::slice_amp},
    {"slice_size", &ImgParams::slice_size},
    {"slice_pos", &ImgParams::slice_pos},
    {"slice_width", &ImgParams::slice_width},
    {"slice_seed", &ImgParams::slice_seed},
    {"zone_ratio", &ImgParams::zone_ratio},
    {"zone_soft", &ImgParams::zone_soft},
    {"zone_seed", &ImgParams::zone_seed},
    {"zone_size", &ImgParams::zone_size},
    {"zone_cx", &ImgParams::zone_cx},
    {"zone_cy", &ImgParams::zone_cy},
    {"zone_width", &ImgParams::zone_width},
    {"zone_zoom", &ImgParams::zone_zoom},
}};

}  // namespace

void set_anim_param(ImgParams& img, std::string_view id, float value) {
  // Playback calls this for every track on every frame: compare lengths before bytes.
  for (const AnimParam& param : kAnimParams) {
    // For "grain", bright (6 letters) and contrast (8) fail on length alone, and the third row
    // matches.
    if (param.id.size() == id.size() && param.id == id) {
      // The value is not clamped or rounded here, so limits are up to the caller.
      img.*param.field = value;
      return;
    }
  }
}

}  // namespace ondarine
