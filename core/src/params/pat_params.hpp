// The pattern record: which generator builds the screen, the tile size and seed, the
// reaction-diffusion values kept in the record itself, one settings record per other mode, the
// dot structure applied before ranking, the tile sampling and the quick preset it came from.
// A default-constructed record is the default record. Values are stored as given; generators
// apply their own limits and fallbacks when they read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondarine {

// Mode "ln": engraved lines.
struct LinesParams {
  std::string preset = "fine";
  float period = 6.0f;
  float wav_amp = 0.0f;
  float wav_scale = 40.0f;
  float irregular = 0.0f;
  float cross = 0.0f;
  std::string cross_dir = "90";
  float cross_ratio = 1.0f;

  friend bool operator==(const LinesParams&, const LinesParams&) = default;
};

// Mode "sp": spirals.
struct SpiralParams {
  std::string preset = "pinwheels";
  float arms = 3.0f;
  bool arms_random = false;
  float wrap = 8.0f;
  bool wrap_random = false;
  std::string dir = "random";
  bool align = false;
  float spacing = 48.0f;
  float radius = 30.0f;

  friend bool operator==(const SpiralParams&, const SpiralParams&) = default;
};

// Mode "bc": mezzotint rocker.
struct RockerParams {
  std::string preset = "classic";
  float passes = 24.0f;
  float pitch = 4.0f;
  float bite = 1.0f;
  float width = 0.32f;
  float elong = 1.6f;
  float jitter = 0.25f;
  float depth_var = 0.35f;

  friend bool operator==(const RockerParams&, const RockerParams&) = default;
};

// Mode "am": amplitude-modulated dots and ordered matrices.
struct AmParams {
  std::string shape = "round";
  float cell = 8.0f;
  float aspect = 1.6f;

  friend bool operator==(const AmParams&, const AmParams&) = default;
};

// Mode "ed": error diffusion of the tone image.
struct DitherParams {
  std::string algo = "fs";
  bool serpentine = true;
  float strength = 1.0f;

  friend bool operator==(const DitherParams&, const DitherParams&) = default;
};

// Mode "fl": flow lines following the image.
struct FlowParams {
  float sep = 6.0f;
  float smooth = 8.0f;
  float blur = 2.0f;
  float cross = 0.0f;
  float cross_ratio = 1.0f;
  float max_len = 600.0f;
  float coh_pow = 1.0f;

  friend bool operator==(const FlowParams&, const FlowParams&) = default;
};

// Mode "bn": void-and-cluster blue noise.
struct BlueParams {
  float sigma = 1.5f;

  friend bool operator==(const BlueParams&, const BlueParams&) = default;
};

// Mode "cu": the user's custom tile.
struct CustomParams {
  bool equalize = true;

  friend bool operator==(const CustomParams&, const CustomParams&) = default;
};

// JSON object "pat". Members are in key order; equality is field by field (floats by IEEE
// comparison: NaN unequal to itself, 0 equal to -0).
struct PatParams {
  std::string mode = "rd";
  std::uint32_t w = 256;
  std::uint32_t h = 256;
  std::int64_t seed = 1;
  std::string preset = "worms";
  float f = 0.046f;
  float k = 0.065f;
  float dv = 0.5f;
  float size = 0.5f;
  float time = 8.0f;
  float seeds = 1.0f;
  float noise = 0.0f;
  SpiralParams sp;
  LinesParams ln;
  RockerParams bc;
  FlowParams fl;
  AmParams am;
  DitherParams ed;
  BlueParams bn;
  CustomParams cu;
  bool link_wh = true;
  float dot_spacing = 5.0f;
  float dot_strength = 0.5f;
  std::uint32_t dot_area = 4;
  bool seeds_on = true;
  bool voids_on = true;
  bool invert_pat = false;
  std::string interp = "nearest";
  // Key "_preset": the quick preset the pattern was built from; absent when none.
  std::optional<std::string> quick_preset;

  friend bool operator==(const PatParams&, const PatParams&) = default;
};

}  // namespace ondarine
