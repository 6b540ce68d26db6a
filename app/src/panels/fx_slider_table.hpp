// Effect sections describe their sliders as tables: one row per parameter with its label,
// field, animatable id, range, step, unit and default.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "params/records.hpp"
#include "ui/kit/value_widgets.hpp"
#include "ui/texts.hpp"

namespace ondarine {

struct FxSlider {
  std::string_view label_key;
  float ImgParams::*field;
  std::string_view anim_id;  // empty: a plain slider without the animate diamond
  float min;
  float max;
  double step;
  std::string_view unit;
  float default_value;
};

inline bool fx_slider(const UiPalette& p, const UiTexts& texts, ImgParams& img,
                      std::vector<AnimTrack>* tracks, const FxSlider& s) {
  float& value = img.*s.field;
  if (tracks == nullptr || s.anim_id.empty()) {
    return ui_slider_row(p, texts.get(s.label_key), value, s.min, s.max, s.step, s.unit, s.default_value);
  }
  return ui_anim_slider(p, *tracks, s.anim_id, texts.get(s.label_key), value, s.min, s.max, s.step, s.unit,
                        s.default_value);
}

// Every row of the table in order; true when any reported a change.
inline bool fx_sliders(const UiPalette& p, const UiTexts& texts, ImgParams& img,
                       std::vector<AnimTrack>* tracks, std::span<const FxSlider> rows) {
  bool changed = false;
  for (const FxSlider& row : rows) changed |= fx_slider(p, texts, img, tracks, row);
  return changed;
}

// Options of a combo row from (code, text key) pairs.
inline std::vector<CodeLabel> fx_options(const UiTexts& texts,
                                         std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::vector<CodeLabel> options;
  for (const auto& [code, key] : pairs) options.push_back({std::string(code), std::string(texts.get(key))});
  return options;
}

}  // namespace ondarine
