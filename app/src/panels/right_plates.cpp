// Plate patterns: each ink plate may carry its own pattern (a quick preset or a copy of the
// main one) instead of the main pattern. The underbase never gets a row.
#include <algorithm>

#include "panels/right_sections.hpp"
#include "presets/plates.hpp"
#include "presets/quick_presets.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr std::size_t kPlateSlots = 4;

std::vector<CodeLabel> plate_slot_options(const UiTexts& texts, std::string_view current) {
  std::vector<CodeLabel> options{{"", std::string(texts.get("plateMain"))},
                                 {"copy", std::string(texts.get("plateCopy"))}};
  for (const std::string_view key : quick_preset_keys()) {
    const std::string text_key = "pp." + std::string(key);
    options.push_back({std::string(key), std::string(texts.get(text_key))});
  }
  if (current == "custom") options.push_back({"custom", std::string(texts.get("plateCustom"))});
  return options;
}

// Modes whose work is not a tile (flow lines, error diffusion) or needs the document's own
// custom tile cannot be copied onto a plate.
bool copyable_mode(std::string_view mode) { return mode != "fl" && mode != "ed" && mode != "cu"; }

}  // namespace

std::size_t plate_pattern_rows(const ImgParams& img) {
  if (img.mode == "cmyk") return 4;
  if (img.mode == "k") return 1;
  return std::min(img.inks.size(), kPlateSlots);
}

std::string plate_slot_code(const std::optional<PatParams>& slot) {
  if (!slot) return "";
  return slot->quick_preset.value_or("custom");
}

void plate_pattern_section(std::string_view title, ImgParams& img, const PatParams& main_pattern,
                           const UiTexts& texts, const UiPalette& p, bool& changed) {
  SectionStart start(p, title);
  if (img.plate_pat.size() < kPlateSlots) img.plate_pat.resize(kPlateSlots);
  const std::vector<std::string> names = plate_labels(img);
  const std::size_t rows = std::min(plate_pattern_rows(img), names.size());
  for (std::size_t i = 0; i < rows; ++i) {
    // Two inks may share a name: each row keeps its own drop-down.
    ScopedId id(static_cast<int>(i));
    std::string code = plate_slot_code(img.plate_pat[i]);
    const std::vector<CodeLabel> options = plate_slot_options(texts, code);
    if (!ui_row(p, names[i], code, options)) continue;
    std::optional<PatParams>& slot = img.plate_pat[i];
    if (code.empty()) {
      slot.reset();
    } else if (code == "copy") {
      if (copyable_mode(main_pattern.mode)) {
        slot = main_pattern;
        slot->quick_preset.reset();
      } else {
        slot.reset();
      }
    } else {
      slot = quick_pattern_preset(code, main_pattern.seed);
    }
    changed = true;
  }
  ui_caption(p, texts.get("plateNote"));
}

}  // namespace ondarine
