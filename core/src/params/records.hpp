// The records beside the pattern and image records: batch and animation settings with their
// tracks, the saveable document state, the project file content, the stored custom tile and
// the built-in preset. Default-constructed records are the default records (CustomTile and
// FactoryPreset have no defaults when read: every key is required).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "params/img_params.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// One animated image parameter of the timeline.
struct AnimTrack {
  std::string key;  // snake_case id of the animatable parameter
  std::string label;
  float from = 0.0f;
  float to = 0.0f;

  friend bool operator==(const AnimTrack&, const AnimTrack&) = default;
};

// JSON object "batch": batch, video-source and animation settings.
struct BatchParams {
  float inc = 0.0f;
  std::string angles;
  float fps = 12.0f;
  float start = 0.0f;
  float end = 0.0f;
  std::uint32_t max_frames = 300;
  std::string anim_target = "wave";
  float anim_dur = 3.0f;
  float anim_fps = 24.0f;
  bool anim_pingpong = true;
  float anim_from = 0.0f;
  float anim_to = 1.0f;
  std::string anim_ease = "inout";
  float anim_hold = 0.15f;
  float anim_stagger = 0.0f;
  std::string anim_order = "center";
  std::vector<AnimTrack> anim_tracks;

  friend bool operator==(const BatchParams&, const BatchParams&) = default;
};

// The saveable state of a document: one undo entry, the content of the last-state file.
struct State {
  PatParams pat;
  ImgParams img;
  BatchParams batch;

  friend bool operator==(const State&, const State&) = default;
};

// A user's threshold tile as stored: `data` is padded standard Base64 of w x h gray bytes.
struct CustomTile {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string data;
  std::string name;

  friend bool operator==(const CustomTile&, const CustomTile&) = default;
};

// The content of a project file. `custom_tile` is written only when present.
struct Project {
  std::string app = "ondarine";
  std::uint32_t version = 2;
  PatParams pat;
  ImgParams img;
  BatchParams batch;
  std::optional<CustomTile> custom_tile;

  friend bool operator==(const Project&, const Project&) = default;
};

// A built-in preset: partial `pat` and `img` objects, merged over the defaults when applied.
struct FactoryPreset {
  std::string key;
  nlohmann::ordered_json pat;
  nlohmann::ordered_json img;

  friend bool operator==(const FactoryPreset&, const FactoryPreset&) = default;
};

}  // namespace ondarine
