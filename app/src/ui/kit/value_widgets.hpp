// The value widgets every panel section edits parameters with. Each draws itself for this
// frame, writes the edited value in place and returns whether it wrote one (or which entry was
// clicked); the caller turns a change into the document's dirty marks. Widget ids derive from
// the address of the edited value (and the label), so rows stay distinct without labels.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/records.hpp"
#include "ui/kit/text.hpp"
#include "ui/palette.hpp"

namespace ondarine {

// A slider writes only a value that differs from the current one by more than this.
inline constexpr float kValueEpsilon = 1.1920929e-7f;

// A stored code with the text shown for it (drop-down options, tabs).
struct CodeLabel {
  std::string code;
  std::string label;
};

// Decimals a slider shows for its step: 0 from 1 up, 1 from 0.1, 2 from 0.01, 3 from 0.001,
// else (0 included) 4.
int slider_decimals(double step);
// The value with those decimals, then a blank and the suffix when there is one.
std::string slider_value_text(float value, double step, std::string_view suffix);
// The value the track gives at pointer x: the track spans from `left` over `width`; rounded
// to the step (halves away from zero) when the step is above 0, then clamped.
float slider_value_at(float pointer_x, float left, float width, float min, float max, double step);

bool ui_slider_row(const UiPalette& p, std::string_view label, float& value, float min, float max,
                   double step, std::string_view suffix, std::optional<float> default_value = {});

// Adds the track of a parameter (from its value towards a quarter of the range) or, when one
// with that key exists, removes every track with that key.
void toggle_anim_track(std::vector<AnimTrack>& tracks, std::string_view key, std::string_view label,
                       float value, float min, float max);
bool ui_anim_slider(const UiPalette& p, std::vector<AnimTrack>& tracks, std::string_view param_id,
                    std::string_view label, float& value, float min, float max, double step,
                    std::string_view suffix, float default_value);

bool ui_toggle_row(const UiPalette& p, std::string_view label, bool& flag);

std::vector<float> segment_widths(std::span<const std::string> labels, float font_size,
                                  std::optional<float> fixed_width);
// The clicked segment when it is not the selected one.
std::optional<std::size_t> ui_segmented(const UiPalette& p, std::span<const std::string> labels,
                                        std::size_t selected, float height,
                                        std::optional<float> fixed_width = {});

bool ui_tab_strip(const UiPalette& p, std::span<const CodeLabel> tabs, std::string& current);

// "#RRGGBB" in upper-case hex of channels in 0..1 (rounded, clamped).
std::string swatch_hex(const float rgb[3]);
bool ui_color_swatch(const UiPalette& p, std::string& hex);

// Decimals a numeric field shows for its drag speed.
int drag_decimals(double speed);
// Numeric fields clamp only what the user edits: a stored value outside the range is shown as
// it is and never written back on its own. `decimals`, when given, replaces the speed's.
bool ui_labelled_field_row(const UiPalette& p, std::string_view label, float& value, float min,
                           float max, double speed, std::string_view unit,
                           std::optional<int> decimals = std::nullopt);
bool ui_drag_field(const UiPalette& p, float width, float& value, float min, float max,
                   double speed, std::string_view unit, std::optional<int> decimals = std::nullopt);

// What a text field reports for this frame.
struct FieldResponse {
  bool changed = false;
  bool active = false;
  bool deactivated = false;
};
FieldResponse ui_text_field(const UiPalette& p, std::string& text, std::string_view hint, float width);

bool ui_row(const UiPalette& p, std::string_view label, std::string& current,
            std::span<const CodeLabel> options);

// The closed combo of ui_row shows its text in monospace at this size, or wrapped on two lines at
// the smaller one when the box is too narrow for it.
inline constexpr float kComboTextSize = 11.0f;
inline constexpr float kComboSmallTextSize = 9.5f;
// The width of a combo box of ui_row (without a label) whose closed text fits on one line.
float combo_width_for(std::string_view text);
// The closed text of a combo box `width` wide: one line, or two smaller lines wrapped at spaces
// when one is too long; `fits` is false when even two lines cannot hold it.
struct ComboText {
  TextBlock block;
  bool fits = true;
};
ComboText combo_text_layout(const std::string& text, float width, ImU32 colour);

// The open list of ui_row: entries in the proportional family at this size, at most this many
// rows shown before it scrolls, and this much room above the first and below the last entry.
inline constexpr float kComboEntryTextSize = 12.0f;
inline constexpr std::size_t kComboListRows = 8;
inline constexpr float kComboListPadding = 4.0f;
// The height of one entry, and the list's greatest height: every row it shows whole, for a list
// of `entries` with `spacing` between them.
struct ComboListSize {
  float row_height = 0.0f;
  float max_height = 0.0f;
};
ComboListSize combo_list_size(std::size_t entries, float spacing);

}  // namespace ondarine
