// The sections of the right panel. The image tab stacks inks and paper, halftone, filters (with
// the tone-curve editor) and dot gain; the output tab stacks output size, export, plate
// patterns, batch and video. Each section edits the records it is given in place and raises
// its tab's change flag (never clears it); the panel body turns the flag into one
// `mark_render_dirty` per frame. Buttons push actions onto the list they are given.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/draw.hpp"  // first: it enables the toolkit's vector arithmetic

#include "app/actions.hpp"
#include "app/export_state.hpp"
#include "doc/doc.hpp"
#include "params/records.hpp"
#include "ui/kit/value_widgets.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"
#include "video/video_probe.hpp"

namespace ondarine {

// A name shown verbatim in both languages with its colour, the option's code.
struct NamedColour {
  std::string_view name;
  std::string_view hex;
};

// The paper drop-down's nine choices and the ink chooser's 32, in menu order.
std::span<const NamedColour> paper_presets();
std::span<const NamedColour> ink_presets();

// A press that fixes resolution and ruling; "custom" (dpi 0) writes nothing.
struct PressPreset {
  std::string_view code;
  float dpi;
  float lpi;
};
std::span<const PressPreset> press_presets();
std::vector<CodeLabel> press_name_options(const UiTexts& texts);
// Writes the press code, and its dpi and lpi when the row has a dpi above 0.
void apply_press_preset(ImgParams& img, std::string_view code);

// What the K ink's text field stores: "#" and exactly six hexadecimal digits.
bool is_hex_colour_text(std::string_view text);

// Removes spot ink `index` together with its own plate pattern (the later slots move up, the
// list is padded back to four), and keeps the plate view on the plate it showed: a view of the
// removed plate, or one past the new plate count, becomes -1 (all plates).
void remove_spot_ink(ImgParams& img, std::size_t index);

// Rows of the plate-pattern section: one per ink plate, never one without its plate (spot
// mode with no inks has none), the underbase excluded.
std::size_t plate_pattern_rows(const ImgParams& img);
// The code a plate slot shows: empty for the main pattern, the quick-preset key, or "custom".
std::string plate_slot_code(const std::optional<PatParams>& slot);

// The pattern-scale note: "{patScale} {percent:.1} % · ≈ {ruling} lpi"; `output_width` is 0
// without a picture.
std::string pattern_scale_note(const ImgParams& img, std::uint32_t output_width, const UiTexts& texts);
// The print-size note of the output section from the scaled source size.
std::string print_info_note(const ImgParams& img, PixelSize source, const UiTexts& texts);

// The video source's label: the file name, and " · {duration:.1} s" when it was probed.
std::string video_source_label(const std::filesystem::path& path, const std::optional<VideoInfo>& info);

// ---- image tab
void inks_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                  bool& changed);
// The single ink's row: label, swatch and a text field that stores only a valid colour code.
void ink_k_row(const UiPalette& p, ImgParams& img, const UiTexts& texts, bool& changed);
void halftone_section(std::string_view title, const UiPalette& p, Doc& doc, const UiTexts& texts,
                      bool& changed, std::uint32_t max_side);
void dot_gain_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                      bool& changed);
// `owner` names whose curve is shown (the document id): a drag in progress is dropped when the
// owner or the point list changes under it (an undo, another tab).
void filters_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                     bool& changed, std::uint64_t owner);
void curve_editor(const UiPalette& p, std::vector<std::array<float, 2>>& curve, bool& changed,
                  std::uint64_t owner);

// ---- output tab
// `source` is the picture's size, none without a picture (the fields then use 1 x 1).
void output_size_section(std::string_view title, const UiPalette& p, ImgParams& img,
                         std::optional<PixelSize> source, const UiTexts& texts, bool& changed);
void export_section(std::string_view title, const UiPalette& p, bool has_result,
                    std::vector<Action>& actions, const UiTexts& texts, Doc& doc, MonotonicTime now);
void plate_pattern_section(std::string_view title, ImgParams& img, const PatParams& main_pattern,
                           const UiTexts& texts, const UiPalette& p, bool& changed);
void batch_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                   std::vector<Action>& actions, const ExportState& exports, ImgParams& img,
                   BatchParams& batch);
struct VideoSource {
  std::optional<std::filesystem::path> path;
  std::optional<VideoInfo> info;
};
void video_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                   std::vector<Action>& actions, const VideoSource& source, BatchParams& batch,
                   const ExportState& exports, bool ffmpeg_found);

// A tool looked up on disk at most once per period: the video section asks every frame it is
// drawn, and a walk of the search folders that often would stall the interface.
class CachedToolLookup {
 public:
  using Find = std::function<std::optional<std::filesystem::path>()>;
  CachedToolLookup(Find find, std::chrono::steady_clock::duration period)
      : find_(std::move(find)), period_(period) {}
  const std::optional<std::filesystem::path>& get(std::chrono::steady_clock::time_point now);

 private:
  Find find_;
  std::chrono::steady_clock::duration period_;
  std::optional<std::chrono::steady_clock::time_point> checked_at_;
  std::optional<std::filesystem::path> found_;
};

// Two equal columns of the available width, 6 points apart; each body draws into its own
// (under its own id, so fields on copies of values stay apart).
template <typename Left, typename Right>
void two_columns(Left&& left, Right&& right) {
  const float gap = 6.0f;
  const float width = std::max((ImGui::GetContentRegionAvail().x - gap) * 0.5f, 1.0f);
  ImGui::BeginGroup();
  {
    ScopedInset narrow(0.0f, width + gap);
    ScopedId id("left");
    left();
  }
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, gap);
  ImGui::BeginGroup();
  {
    ScopedId id("right");
    right();
  }
  ImGui::EndGroup();
}

// A label of 12 points in palette colour 10 centred in a box (the paper and ink rows).
void boxed_label(const UiPalette& p, std::string_view text, ImVec2 box);

}  // namespace ondarine
