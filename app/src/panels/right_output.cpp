// Output size and export: the scale with its pixel, centimetre, resolution and pixel-budget
// fields (each a way of writing `scale`, `dpi` or `maxMpx`), the print-size note, the export
// buttons, printer's marks and the SVG options.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/number_text.hpp"
#include "panels/right_sections.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr float kCmPerInch = 2.54f;

std::string with_unit(const UiTexts& texts, const char* key, const char* unit) {
  return std::string(texts.get(key)) + " (" + unit + ")";
}

// One size field: a side of `side` source pixels at the current scale, in a unit of
// `units_per_px` per pixel rounded to the drag speed (a whole pixel, a tenth of a centimetre,
// halves away from zero); a typed value writes back the scale that gives it.
void side_field(const UiPalette& p, std::string_view label, float& shown, float side, float units_per_px,
                float min, float max, double speed, ImgParams& img, bool& changed) {
  const auto step = static_cast<float>(speed);
  shown = std::round(img.scale * side / 100.0f * units_per_px / step) * step;
  if (ui_labelled_field_row(p, label, shown, min, max, speed, "")) {
    img.scale = std::clamp(shown / units_per_px / side * 100.0f, 1.0f, 400.0f);
    changed = true;
  }
}

}  // namespace

std::string print_info_note(const ImgParams& img, PixelSize source, const UiTexts& texts) {
  const double width_px = img.scale * static_cast<double>(source.width) / 100.0;
  const double height_px = img.scale * static_cast<double>(source.height) / 100.0;
  const double dpi = img.dpi;
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %.1f × %.1f cm · %.1f Mpx", width_px / dpi * kCmPerInch,
                height_px / dpi * kCmPerInch, width_px * height_px / 1e6);
  return std::string(texts.get("printInfo")) + numbers;
}

void output_size_section(std::string_view title, const UiPalette& p, ImgParams& img,
                         std::optional<PixelSize> source, const UiTexts& texts, bool& changed) {
  SectionStart start(p, title);
  // Without a picture the fields work on one pixel, so a typed size still gives a sane scale.
  const PixelSize size = source.value_or(PixelSize{1, 1});
  const auto w = static_cast<float>(std::max<std::uint32_t>(size.width, 1));
  const auto h = static_cast<float>(std::max<std::uint32_t>(size.height, 1));
  if (ui_slider_row(p, texts.get("scale"), img.scale, 1.0f, 400.0f, 0.5, "%", 100.0f)) changed = true;
  add_space(4.0f);

  // Every shown value comes from `scale` as it stands when its field is drawn. The shown copies
  // are static because the kit names a field after the address of what it edits.
  static std::array<float, 4> shown;
  const float cm_per_px = kCmPerInch / img.dpi;
  two_columns([&] { side_field(p, with_unit(texts, "outW", "px"), shown[0], w, 1.0f, 1.0f, 30000.0f, 1.0, img, changed); },
              [&] { side_field(p, with_unit(texts, "outH", "px"), shown[1], h, 1.0f, 1.0f, 30000.0f, 1.0, img, changed); });
  two_columns([&] { side_field(p, texts.get("outWcm"), shown[2], w, cm_per_px, 0.1f, 500.0f, 0.1, img, changed); },
              [&] { side_field(p, texts.get("outHcm"), shown[3], h, cm_per_px, 0.1f, 500.0f, 0.1, img, changed); });
  two_columns(
      [&] {
        // A density read from a file (599.9988) shows in its display form, as everywhere.
        if (ui_labelled_field_row(p, with_unit(texts, "outDpi", "dpi"), img.dpi, 10.0f, 2400.0f, 1.0, "",
                                  dpi_display_decimals(img.dpi))) {
          img.press = "custom";
          changed = true;
        }
      },
      [&] {
        if (ui_labelled_field_row(p, texts.get("maxMpx"), img.max_mpx, 2.0f, 120.0f, 1.0, "")) changed = true;
      });
  add_space(4.0f);
  ui_note(p.text_muted, print_info_note(img, size, texts));
}

void export_section(std::string_view title, const UiPalette& p, bool has_result, std::vector<Action>& actions,
                    const UiTexts& texts, Doc& doc, MonotonicTime now) {
  SectionStart start(p, title);
  ImgParams& img = doc.state.img;
  const std::array<ButtonEntry, 3> files{ButtonEntry{"PNG 1 bit", true, has_result},
                                         ButtonEntry{"PDF", false, has_result},
                                         ButtonEntry{"SVG", false, has_result}};
  if (const auto clicked = button_row(p, files, 30.0f)) {
    constexpr ActionKind kinds[] = {ActionKind::ExportPng, ActionKind::ExportPdf, ActionKind::ExportSvg};
    actions.push_back(Action::plain(kinds[*clicked]));
  }
  // Marks only change exported files: no render, but the next undo snapshot holds them.
  if (ui_toggle_row(p, texts.get("marks"), img.marks)) doc.mark_history_changed(now);
  const std::array<ButtonEntry, 2> images{ButtonEntry{std::string(texts.get("copy")), false, has_result},
                                          ButtonEntry{std::string(texts.get("saveComposite")), false, has_result}};
  if (const auto clicked = button_row(p, images, 28.0f)) {
    actions.push_back(Action::plain(*clicked == 0 ? ActionKind::CopyImage : ActionKind::ExportCompositePng));
  }
  // Like its neighbours, the composite SVG needs a rendered result.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (ui_button(p, texts.get("saveSvgComposite"), false, has_result, ImVec2(width, 28.0f)).clicked) {
    actions.push_back(Action::plain(ActionKind::ExportSvgComposite));
  }
  add_space(6.0f);
  const std::vector<CodeLabel> svg_modes{{"files", std::string(texts.get("svgOutFiles"))},
                                         {"layers", std::string(texts.get("svgOutLayers"))},
                                         {"layersInk", std::string(texts.get("svgOutLayersInk"))}};
  ui_row(p, texts.get("svgOut"), img.svg_out, svg_modes);
  ui_slider_row(p, texts.get("svgEps"), img.svg_eps, 0.0f, 2.0f, 0.1, "px", 0.6f);
  ui_toggle_row(p, texts.get("svgSmooth"), img.svg_smooth);
  ui_caption(p, texts.get("exportNote"));
}

}  // namespace ondarine
