// The blocks of the presets tab: the library tabs with the search row, the two-column card grid
// (one click picks, a double click applies) and the library panel with the picked preset's
// details, the save row and the collection buttons. They write the settings' library tab and
// scope, the search text, the new preset's name and the selection; every command is an action.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.hpp"
#include "json/json_value.hpp"
#include "panels/library_cards.hpp"
#include "params/records.hpp"
#include "store/user_presets.hpp"
#include "ui/palette.hpp"

namespace ondarine {

class ThumbCache;
class UiTexts;

// What the details of a picked preset show.
struct PresetDetails {
  std::string title;
  std::string info;        // mode, then resolution and ruling and inks (factory) or scope (user)
  std::string kind_label;  // the library tab it comes from
  bool is_user = false;
};

// "Fluorescent Pink 45°" from an element of a factory preset's inks; nothing when the element
// has no text name or no numeric angle.
std::optional<std::string> ink_summary(const JsonValue& ink);

// The key of a pattern mode's text: "mode" and the mode's short name ("modeRD" for "rd").
std::string mode_text_key(std::string_view mode);

// The details of the selection: the first user preset with that id, else the factory preset
// with that key; a selection that matches neither reads as a factory key without data.
PresetDetails preset_details(std::string_view selection, std::span<const UserPreset> users,
                             std::span<const FactoryPreset> factory, const UiTexts& texts);

// Tab selector with counts, then the search field and the scope combo.
void library_tabs(const UiPalette& p, std::string& lib_tab, std::string& lib_scope, bool& settings_dirty,
                  std::string& search, const UiTexts& texts, std::size_t factory_count,
                  std::size_t user_count);
void library_search_row(const UiPalette& p, std::string& search, std::string& lib_scope, bool& settings_dirty,
                        const UiTexts& texts);
void scope_combo(const UiPalette& p, std::string& lib_scope, bool& settings_dirty, const UiTexts& texts);

// The card grid; the id of a card clicked once in this frame.
std::optional<std::string> preset_cards(const UiPalette& p, std::span<const LibraryCard> cards,
                                        const UiTexts& texts, ThumbCache& thumbs,
                                        const std::optional<std::string>& selection,
                                        std::vector<Action>& actions);

struct LibraryPanelInputs {
  const std::string& lib_scope;
  std::span<const UserPreset> users;
  std::string& save_name;
  bool& save_scope_all;
  const std::optional<std::string>& selection;
  std::span<const FactoryPreset> factory;
};
void library_panel(const UiPalette& p, const UiTexts& texts, const LibraryPanelInputs& in,
                   std::vector<Action>& actions);

void preset_title_row(const UiPalette& p, std::string_view title, std::string_view kind_label, bool is_user);
void preset_kind_pill(const UiPalette& p, std::string_view kind_label, bool is_user);
void save_preset_row(const UiPalette& p, const UiTexts& texts, const std::string& lib_scope,
                     std::string& save_name, bool& save_scope_all, std::vector<Action>& actions);

}  // namespace ondarine
