// The image record: ink mode and screen, output size, tone, the image-moving effects and those
// that follow them, press simulation, plate angles and per-plate patterns, SVG and batch
// options, white underbase, tone curve and spot inks. A default-constructed record is the
// default record. Nothing is validated or clamped when stored; consumers apply their limits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "params/pat_params.hpp"

namespace ondarine {

// One spot ink. The defaults apply to an ink record read with missing keys; the image record's
// own default ink list holds two other inks.
struct Ink {
  std::string name = "Black";
  std::string hex = "#000000";
  float angle = 45.0f;

  friend bool operator==(const Ink&, const Ink&) = default;
};

// JSON object "img": 108 fields, members in key order.
struct ImgParams {
  // Ink mode, screen and output size.
  std::string mode = "k";
  float angle = 0.0f;
  float lpi = 10.0f;
  float dpi = 300.0f;
  float scale = 100.0f;
  // Tone and clean-up.
  float bright = 0.0f;
  float contrast = 0.0f;
  float gamma = 1.0f;
  float sharpen = 0.0f;
  float sharp_r = 1.5f;
  float clean = 0.0f;
  float round = 0.0f;
  float shadows = 0.0f;
  float highlights = 0.0f;
  bool invert = false;
  bool auto_tone = false;
  std::string sep = "auto";
  // Order of the image-moving effects.
  std::vector<std::string> warp_order = {"mirror", "polar", "cells", "slices", "flow"};
  // Mirror and kaleidoscope.
  std::string mirror_mode = "off";
  float kaleido_n = 6.0f;
  float geom_angle = 0.0f;
  float geom_cx = 0.5f;
  float geom_cy = 0.5f;
  // Polar mapping.
  std::string polar_mode = "off";
  float polar_twist = 0.0f;
  float polar_zoom = 1.0f;
  // Flowing noise.
  bool flow_on = false;
  float flow_amp = 4.0f;
  float flow_scale = 120.0f;
  float flow_seed = 1.0f;
  float flow_phase = 0.0f;
  float flow_swirl = 0.0f;
  // Echoes.
  bool echo_on = false;
  float echo_n = 8.0f;
  float echo_zoom = 0.9f;
  float echo_rot = 4.0f;
  float echo_dx = 0.0f;
  float echo_dy = 0.0f;
  float echo_decay = 0.85f;
  std::string echo_mode = "nest";
  // Slit-scan.
  bool slit_on = false;
  float slit_span = 24.0f;
  std::string slit_dir = "v";
  bool slit_invert = false;
  // Cells.
  bool cells = false;
  float cell_cols = 1.0f;
  float cell_rows = 12.0f;
  std::string cell_content = "tile";
  float cell_shift_x = 0.0f;
  float cell_shift_y = 0.0f;
  float cell_share = 0.5f;
  float cell_jitter = 0.0f;
  float cell_zoom = 1.0f;
  float cell_squeeze = 1.0f;
  float cell_skew = 0.0f;
  float cell_seed = 1.0f;
  std::string cell_edge = "stretch";
  // Slices and wave.
  bool slices = false;
  float slice_zoom = 1.0f;
  float slice_amp = 12.0f;
  float slice_size = 24.0f;
  float slice_pos = 0.5f;
  float slice_width = 0.4f;
  float slice_seed = 1.0f;
  std::string slice_dir = "h";
  std::string slice_law = "random";
  // Press simulation.
  bool press_on = true;
  float misreg = 0.0f;
  float grain = 0.0f;
  float press_seed = 1.0f;
  // Zones: pattern B replaces the main pattern in parts of the image.
  std::string zone_mode = "off";
  std::optional<PatParams> zone_pat;
  float zone_ratio = 0.5f;
  float zone_soft = 0.08f;
  float zone_seed = 1.0f;
  std::string zone_dir = "h";
  float zone_size = 40.0f;
  float zone_cx = 0.5f;
  float zone_cy = 0.5f;
  bool zone_invert = false;
  float zone_width = 0.3f;
  float zone_zoom = 1.0f;
  // Process plates, view and pattern offset.
  float gcr = 100.0f;
  std::array<float, 4> angles = {15.0f, 75.0f, 0.0f, 45.0f};
  std::int32_t plate_view = -1;
  float off_x = 0.0f;
  float off_y = 0.0f;
  // SVG output.
  float svg_eps = 0.6f;
  bool svg_smooth = true;
  std::string svg_out = "files";
  // Output limit and pattern scale.
  float max_mpx = 48.0f;
  std::string scale_mode = "abs";
  float ref_w = 1200.0f;
  // Batch, plate patterns and marks.
  std::string batch_out = "plates";
  // Own pattern of each ink plate by index; an absent entry uses the main pattern.
  std::vector<std::optional<PatParams>> plate_pat =
      std::vector<std::optional<PatParams>>(4);
  bool marks = false;
  // Press preset, colours and choke.
  std::string press = "custom";
  std::string paper = "#FFFFFF";
  std::string ink_k = "#000000";
  float choke = 0.0f;
  // White underbase.
  bool under = false;
  float under_choke = 2.0f;
  float under_angle = 22.5f;
  float under_lo = 0.1f;
  float under_hi = 0.95f;
  // Tone curve (points x, y in 0..1) and spot inks.
  std::vector<std::array<float, 2>> curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  bool curve_on = false;
  std::vector<Ink> inks = {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}};

  friend bool operator==(const ImgParams&, const ImgParams&) = default;
};

}  // namespace ondarine
