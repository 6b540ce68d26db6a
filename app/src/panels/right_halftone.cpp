// Halftone and dot gain: the press preset that fills in resolution and ruling, the screen
// angle, ruling and resolution (a hand edit of either makes the press "custom"), the pattern
// scale in words, absolute or relative scale, and the clean-up of the screened plates.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/number_text.hpp"
#include "panels/right_sections.hpp"
#include "presets/plates.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// The stored ruling is 10/9 of the printed ruling a label names, so the note gives it back.
constexpr PressPreset kPressPresets[] = {
    {"custom", 0.0f, 0.0f},     {"screen72", 72.0f, 10.0f},   {"textile", 300.0f, 50.0f},
    {"paperscreen", 600.0f, 72.2f}, {"riso", 600.0f, 66.7f},  {"newsprint", 600.0f, 94.4f},
    {"offset", 1200.0f, 166.7f}, {"laser", 300.0f, 33.3f},
};

constexpr float kFieldWidth = 82.0f;

// A label at the left of the row and, from the right edge leftwards, the items `right_items`
// places (`items_width` wide in all); both vertically centred on a 28-point row. A label that
// the items would cover gets a row of its own above them.
template <typename RightItems>
void label_and_right_items(const UiPalette& p, std::string_view label, float items_width, RightItems&& right_items) {
  constexpr float kHeight = 28.0f;
  constexpr float kLabelRow = 18.0f;
  const TextRun run{std::string(label), TextFamily::Proportional, 12.0f, p.text_muted};
  const float available = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  if (text_width(run) + spacing > available - items_width) {
    ImGui::Dummy(ImVec2(available, kLabelRow));
    paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(origin.x, origin.y + kLabelRow * 0.5f), Anchor::LeftCenter,
                        run);
    origin = ImGui::GetCursorScreenPos();
  } else {
    paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(origin.x, origin.y + kHeight * 0.5f), Anchor::LeftCenter,
                        run);
  }
  const float right = origin.x + available;
  CenteredRow row = CenteredRow::from_right(right, origin.y, kHeight, spacing);
  right_items(row);
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(right - origin.x, kHeight));
}

}  // namespace

std::span<const PressPreset> press_presets() { return kPressPresets; }

std::vector<CodeLabel> press_name_options(const UiTexts& texts) {
  std::vector<CodeLabel> options;
  for (const PressPreset& preset : kPressPresets) {
    const std::string key = "pressNames." + std::string(preset.code);
    options.push_back({std::string(preset.code), std::string(texts.get(key))});
  }
  return options;
}

void apply_press_preset(ImgParams& img, std::string_view code) {
  img.press = std::string(code);
  for (const PressPreset& preset : kPressPresets) {
    if (preset.code == code && preset.dpi > 0.0f) {
      img.dpi = preset.dpi;
      img.lpi = preset.lpi;
    }
  }
}

std::string pattern_scale_note(const ImgParams& img, std::uint32_t output_width, const UiTexts& texts) {
  const float percent = pattern_cell_scale(img, output_width).scale * 100.0f;
  const double ruling = std::round(static_cast<double>(img.lpi) * 0.9);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %.1f %% · ≈ %.0f lpi", static_cast<double>(percent),
                ruling == 0.0 ? 0.0 : ruling);  // no "-0"
  return std::string(texts.get("patScale")) + numbers;
}

void halftone_section(std::string_view title, const UiPalette& p, Doc& doc, const UiTexts& texts,
                      bool& changed, std::uint32_t max_side) {
  SectionStart start(p, title);
  ImgParams& img = doc.state.img;
  const std::vector<CodeLabel> presses = press_name_options(texts);
  if (ui_row(p, "", img.press, presses)) {
    apply_press_preset(img, img.press);
    changed = true;
  }
  if (ui_slider_row(p, texts.get("angle"), img.angle, -90.0f, 90.0f, 0.5, "°", 0.0f)) changed = true;
  if (ui_slider_row(p, texts.get("lineature"), img.lpi, 1.0f, 300.0f, 0.5, "lpi", 10.0f)) {
    img.press = "custom";
    changed = true;
  }
  label_and_right_items(p, texts.get("outDpi"), kFieldWidth, [&](CenteredRow& row) {
    row.next(ImVec2(kFieldWidth, 28.0f));
    if (ui_drag_field(p, kFieldWidth, img.dpi, 10.0f, 2400.0f, 1.0, "dpi", dpi_display_decimals(img.dpi))) {
      img.press = "custom";
      changed = true;
    }
  });

  const std::uint32_t output_width = doc.image ? doc.output_size(max_side).width : 0;
  ui_note(p.text_faint, pattern_scale_note(img, output_width, texts));
  const std::vector<CodeLabel> modes{{"abs", std::string(texts.get("scaleAbs"))},
                                     {"rel", std::string(texts.get("scaleRel"))}};
  if (ui_row(p, texts.get("scaleMode"), img.scale_mode, modes)) changed = true;
  if (img.scale_mode == "rel") {
    constexpr float kNowWidth = 94.0f;
    const float items_width = kNowWidth + ImGui::GetStyle().ItemSpacing.x + kFieldWidth;
    label_and_right_items(p, texts.get("refW"), items_width, [&](CenteredRow& row) {
      row.next(ImVec2(kNowWidth, 26.0f));
      // Without a picture there is no width to take: the button would store 0.
      if (ui_button(p, texts.get("refWNow"), false, doc.image.has_value(), ImVec2(kNowWidth, 26.0f)).clicked) {
        img.ref_w = static_cast<float>(output_width);
        changed = true;
      }
      row.next(ImVec2(kFieldWidth, 28.0f));
      if (ui_drag_field(p, kFieldWidth, img.ref_w, 50.0f, 20000.0f, 10.0, "px")) changed = true;
    });
    ui_caption(p, texts.get("scaleRelNote"));
  }
  if (ui_slider_row(p, texts.get("clean"), img.clean, 0.0f, 3.0f, 1.0, "px", 0.0f)) changed = true;
  if (ui_slider_row(p, texts.get("choke"), img.choke, -6.0f, 6.0f, 1.0, "px", 0.0f)) changed = true;
  if (ui_slider_row(p, texts.get("rounded"), img.round, 0.0f, 3.0f, 0.1, "", 0.0f)) changed = true;
  ui_caption(p, texts.get("halftoneNote"));
}

void dot_gain_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                      bool& changed) {
  SectionStart start(p, title);
  if (ui_slider_row(p, texts.get("shadows"), img.shadows, -30.0f, 30.0f, 1.0, "%", 0.0f)) changed = true;
  if (ui_slider_row(p, texts.get("highlights"), img.highlights, -30.0f, 30.0f, 1.0, "%", 0.0f)) changed = true;
  ui_caption(p, texts.get("dotGainNote"));
}

}  // namespace ondarine
