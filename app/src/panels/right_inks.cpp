// Inks and paper: the ink mode, the paper, the spot inks with their chooser over 32 inks, the
// single ink's colour, black generation and process angles, the white underbase and the plate
// shown on the canvas.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "panels/right_sections.hpp"
#include "presets/plates.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// Both the number of spot ink rows drawn and the ink count at which the white underbase is no
// longer offered.
constexpr std::size_t kShownInks = 4;
// The fewest entries `plate_pat` may hold after an ink is removed.
constexpr std::size_t kPlateSlots = 4;

// Only the colour is stored in the settings; the name serves as the label in the drop-down.
constexpr NamedColour kPaperPresets[] = {
    {"Blanc", "#FFFFFF"},  {"Naturel", "#F5F0E6"},   {"Crème", "#F3E9D2"},
    {"Kraft", "#C8A878"},  {"Gris", "#BDBDBD"},      {"Rose", "#F2C9D0"},
    {"Bleu pâle", "#CFE0F0"}, {"Jaune pâle", "#F7EFB5"}, {"Noir", "#141414"},
};

// Keep the colours distinct: `ink_row` finds an ink's name by comparing its colour with this
// table. Yellow and Fluorescent Yellow differ by a single digit, #FFE800 against #FFE900.
constexpr NamedColour kInkPresets[] = {
    {"Black", "#000000"},          {"Blue", "#0078BF"},
    {"Federal Blue", "#3D5588"},   {"Medium Blue", "#3255A4"},
    {"Cornflower", "#62A8E5"},     {"Sky Blue", "#4982CF"},
    {"Aqua", "#5EC8E5"},           {"Teal", "#00838A"},
    {"Light Teal", "#009DA5"},     {"Mint", "#82D8D5"},
    {"Lagoon", "#2F6165"},         {"Green", "#00A95C"},
    {"Kelly Green", "#67B346"},    {"Hunter Green", "#407060"},
    {"Yellow", "#FFE800"},         {"Fluorescent Yellow", "#FFE900"},
    {"Sunflower", "#FFB511"},      {"Orange", "#FF6C2F"},
    {"Fluorescent Orange", "#FF7477"}, {"Melon", "#FFAE3B"},
    {"Bright Red", "#F15060"},     {"Scarlet", "#F65058"},
    {"Marine Red", "#D2515E"},     {"Fluorescent Pink", "#FF48B0"},
    {"Burgundy", "#914E72"},       {"Purple", "#765BA7"},
    {"Light Mauve", "#E6B5C9"},    {"Brown", "#925F52"},
    {"Light Gray", "#88898A"},     {"Cyan (process)", "#00A0E9"},
    {"Magenta (process)", "#E4007F"}, {"Yellow (process)", "#FFF100"},
};

// The colour is the code and the name its label, so a drop-down built from these options edits a
// colour string directly.
std::vector<CodeLabel> colour_options(std::span<const NamedColour> table) {
  std::vector<CodeLabel> options;
  options.reserve(table.size());
  for (const NamedColour& entry : table) options.push_back({std::string(entry.hex), std::string(entry.name)});
  return options;
}

// Each pair is the code kept in the settings and the text key of its label. The codes are compared
// literally elsewhere in this section, so only the labels may vary with the language.
std::vector<CodeLabel> keyed_options(const UiTexts& texts,
                                     std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<CodeLabel> options;
  for (const auto& [code, key] : rows) options.push_back({code, std::string(texts.get(key))});
  return options;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The start of the paper and single-ink rows: the label in its 52 x 26 box, then the swatch.
CenteredRow label_and_swatch(const UiPalette& p, std::string_view label, std::string& hex, bool& changed) {
  // The row is returned still open: the caller places its own item after the swatch and then calls
  // `finish`.
  CenteredRow row(28.0f, 8.0f);
  const ImRect box = row.next(ImVec2(52.0f, 26.0f));
  ImGui::SetCursorScreenPos(box.Min);
  boxed_label(p, label, box.GetSize());
  row.next(ImVec2(26.0f, 26.0f));
  if (ui_color_swatch(p, hex)) changed = true;
  return row;
}

void paper_row(const UiPalette& p, ImgParams& img, const UiTexts& texts, bool& changed) {
  CenteredRow row = label_and_swatch(p, texts.get("paper"), img.paper, changed);
  row.next(ImVec2(0.0f, 28.0f));
  const std::vector<CodeLabel> options = colour_options(kPaperPresets);
  // Picking a paper writes its colour, so the drop-down edits the colour itself.
  if (ui_row(p, "", img.paper, options)) changed = true;
  row.finish();
}

// One spot ink; returns true when its remove button was clicked.
bool ink_row(const UiPalette& p, Ink& ink, bool removable, const UiTexts& texts, bool& changed) {
  constexpr float kAngleWidth = 56.0f;
  constexpr float kRemoveWidth = 30.0f;
  constexpr float kGap = 6.0f;
  // Measured before the row starts, while the cursor is still at the left edge and the available
  // width is that of the whole panel.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  CenteredRow row(30.0f, kGap);
  row.next(ImVec2(26.0f, 26.0f));
  if (ui_color_swatch(p, ink.hex)) {
    // A colour from the swatch is no longer a named preset, so the old name is replaced. The
    // translated word itself is stored, not its key.
    ink.name = std::string(texts.get("custom"));
    changed = true;
  }
  // The chooser leaves room for the angle field, the remove button and their two gaps.
  const float chooser_left = row.cursor_x() + kGap;
  // With the right edge at 290 and the chooser starting at 32, 56 + 30 + 12 = 98 is kept free and
  // the chooser gets 160. The remove button's room is kept even when there is no button, so the
  // chooser does not change width when a second ink is added.
  const float chooser_width = std::max(right - chooser_left - (kAngleWidth + kRemoveWidth + 2.0f * kGap), 1.0f);
  row.next(ImVec2(chooser_width, 28.0f));
  {
    // Insets the drop-down by everything to the right of the chooser, 98 in the example above. The
    // braces end the inset before the angle field is placed.
    ScopedInset narrow(0.0f, right - (chooser_left + chooser_width));
    const std::vector<CodeLabel> options = colour_options(kInkPresets);
    // A pick writes the preset's colour into `hex`; its name follows.
    if (ui_row(p, "", ink.hex, options)) {
      for (const NamedColour& preset : kInkPresets) {
        if (preset.hex == ink.hex) ink.name = std::string(preset.name);
      }
      changed = true;
    }
  }
  row.next(ImVec2(kAngleWidth, 28.0f));
  if (ui_drag_field(p, kAngleWidth, ink.angle, -90.0f, 90.0f, 0.5, "°")) changed = true;
  bool remove = false;
  if (removable) {
    row.next(ImVec2(kRemoveWidth, 30.0f));
    remove = ui_icon_button(p, "×", true).clicked;
  }
  row.finish();
  return remove;
}

// `img.angles` is read in the order C, M, Y, K, so the letters must keep that order.
void cmyk_angle_row(const UiPalette& p, ImgParams& img, bool& changed) {
  constexpr std::array<const char*, 4> kLetters = {"C", "M", "Y", "K"};
  CenteredRow row(28.0f, 6.0f);
  for (std::size_t i = 0; i < kLetters.size(); ++i) {
    const TextRun letter{kLetters[i], TextFamily::Monospace, 9.5f, p.text_faint, 1.0f};
    const ImRect r = row.next(ImVec2(text_width(letter), line_height(letter.family, letter.size)));
    paint_text(ImGui::GetWindowDrawList(), r.Min, letter);
    row.next(ImVec2(50.0f, 28.0f));
    if (ui_drag_field(p, 50.0f, img.angles[i], -90.0f, 90.0f, 0.5, "°")) changed = true;
  }
  row.finish();
}

void caption_row(const UiPalette& p, std::string_view text) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 18.0f));
  paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + 9.0f), Anchor::LeftCenter,
                      {std::string(text), TextFamily::Proportional, 12.0f, p.text_muted});
}

// Options carry the plate index as text, with "-1" for the composite. Unlike the other rows this
// one takes no `changed` flag: choosing what the canvas shows is not reported as an edit.
void plate_view_row(const UiPalette& p, ImgParams& img, const UiTexts& texts) {
  std::vector<CodeLabel> options{{"-1", std::string(texts.get("composite"))}};
  const std::vector<std::string> names = plate_labels(img);
  for (std::size_t i = 0; i < names.size(); ++i) options.push_back({std::to_string(i), names[i]});
  std::string current = std::to_string(img.plate_view);
  if (ui_row(p, texts.get("plateView"), current, options)) {
    std::int32_t parsed = -1;
    const auto [end, error] = std::from_chars(current.data(), current.data() + current.size(), parsed);
    // The whole text must parse as a number, otherwise the view falls back to the composite.
    img.plate_view = (error == std::errc() && end == current.data() + current.size()) ? parsed : -1;
  }
}

}  // namespace

std::span<const NamedColour> paper_presets() { return kPaperPresets; }
std::span<const NamedColour> ink_presets() { return kInkPresets; }

// Accepts either letter case but only the long form: "#ff6c2f" passes, "#fff" fails on its length.
// The length test comes first, so `text[0]` is not read from an empty string.
bool is_hex_colour_text(std::string_view text) {
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

// Keeps three things in step: the ink list, the per-plate patterns and the plate shown. An index
// past the end changes nothing.
void remove_spot_ink(ImgParams& img, std::size_t index) {
  if (index >= img.inks.size()) return;
  img.inks.erase(img.inks.begin() + static_cast<std::ptrdiff_t>(index));
  // The pattern list may be shorter than the ink list, hence its own bounds test. Later patterns
  // move down with their inks, and the resize refills the end with default entries: removing ink 1
  // of four moves patterns 2 and 3 to 1 and 2 and leaves a default at 3.
  if (index < img.plate_pat.size()) img.plate_pat.erase(img.plate_pat.begin() + static_cast<std::ptrdiff_t>(index));
  if (img.plate_pat.size() < kPlateSlots) img.plate_pat.resize(kPlateSlots);
  const auto removed = static_cast<std::int32_t>(index);
  // Viewing the removed plate returns to the composite; a later plate is followed to its new
  // index, so removing ink 0 while viewing plate 2 leaves plate 1 shown.
  if (img.plate_view == removed) {
    img.plate_view = -1;
  } else if (img.plate_view > removed) {
    --img.plate_view;
  }
  // Counted after the erase, so a view index beyond the remaining plates is caught as well.
  if (img.plate_view >= static_cast<std::int32_t>(plate_count(img))) img.plate_view = -1;
}

void ink_k_row(const UiPalette& p, ImgParams& img, const UiTexts& texts, bool& changed) {
  CenteredRow row = label_and_swatch(p, texts.get("inkColor"), img.ink_k, changed);
  row.next(ImVec2(90.0f, 28.0f));
  // A copy each frame: an invalid edit is dropped and the next frame shows the stored colour.
  // The kit names a field after the address of what it edits, so the copy keeps one address.
  static std::string text;
  // Copied after the swatch has run, so a colour picked there in this frame is not overwritten by
  // the older text.
  text = img.ink_k;
  const FieldResponse field = ui_text_field(p, text, "#000000", 90.0f);
  if (field.changed && text != img.ink_k && is_hex_colour_text(text)) {
    img.ink_k = text;
    changed = true;
  }
  row.finish();
}

void inks_section(std::string_view title, const UiPalette& p, ImgParams& img, const UiTexts& texts,
                  bool& changed) {
  SectionStart start(p, title);
  // Kept apart from `changed`, which may already be true on entry; the plate check near the end
  // must react only to edits made here.
  bool edited = false;
  const std::vector<CodeLabel> modes =
      keyed_options(texts, {{"k", "modeK"}, {"spot", "modeSpot"}, {"cmyk", "modeCMYK"}});
  // This drop-down has an empty label, as the paper's does, so it gets an ID scope of its own.
  ImGui::PushID("ink-mode");
  if (ui_row(p, "", img.mode, modes)) edited = true;
  ImGui::PopID();
  add_space(4.0f);
  paper_row(p, img, texts, edited);

  if (img.mode == "spot") {
    // Inks beyond the fourth stay in the list but get no row.
    const std::size_t shown = std::min(img.inks.size(), kShownInks);
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < shown; ++i) {
      ScopedId id(static_cast<int>(i));
      // The remove button needs at least two inks, so the last one cannot be removed from here.
      if (ink_row(p, img.inks[i], shown >= 2, texts, edited)) remove = i;
    }
    // Removed after every row is drawn, so this frame's rows keep their indices.
    if (remove) {
      remove_spot_ink(img, *remove);
      edited = true;
    }
    // Reads the size after any removal, so taking away the fourth ink brings the add button back
    // in the same frame.
    if (img.inks.size() <= 3) {
      const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
      if (ui_button(p, texts.get("addInk"), false, true, ImVec2(width, 26.0f)).clicked) {
        // Name and colour match a preset, so the chooser can show the new ink by name.
        img.inks.push_back({"Black", "#000000", 15.0f});
        edited = true;
      }
    }
    add_space(4.0f);
    const std::vector<CodeLabel> seps =
        keyed_options(texts, {{"auto", "sepAuto"}, {"tone", "sepTone"}, {"color", "sepColor"}});
    if (ui_row(p, texts.get("sep"), img.sep, seps)) edited = true;
    ui_caption(p, texts.get("spotNote"));
  } else if (img.mode == "k") {
    ink_k_row(p, img, texts, edited);
  } else {
    // Reached for any mode code other than "spot" and "k".
    if (ui_slider_row(p, texts.get("gcr"), img.gcr, 0.0f, 100.0f, 1.0, "%", 100.0f)) edited = true;
    caption_row(p, texts.get("plateAngles"));
    cmyk_angle_row(p, img, edited);
  }

  if (img.mode == "k") {
    // One ink has one plate: the canvas always shows it.
    img.plate_view = -1;
    changed |= edited;
    return;
  }
  // Offered with up to three spot inks. With four the rows are hidden, but the stored underbase
  // settings stay as they were.
  if (img.mode != "cmyk" && img.inks.size() < kShownInks) {
    bool underbase_edited = ui_toggle_row(p, texts.get("under"), img.under);
    // Tested after the toggle has run, so the sliders appear in the frame that switches the
    // underbase on.
    if (img.under) {
      underbase_edited |= ui_slider_row(p, texts.get("underChoke"), img.under_choke, 0.0f, 10.0f, 1.0, "px", 2.0f);
      underbase_edited |= ui_slider_row(p, texts.get("underAngle"), img.under_angle, -90.0f, 90.0f, 0.5, "°", 22.5f);
      ui_caption(p, texts.get("underNote"));
    }
    edited |= underbase_edited;
  }
  // A plate that an edit of this frame took away is no longer shown.
  if (edited && img.plate_view >= static_cast<std::int32_t>(plate_count(img))) img.plate_view = -1;
  plate_view_row(p, img, texts);
  changed |= edited;
}

}  // namespace ondarine
