// The body of the quick preset menu: the library column and its two rows. draw_quick_menu
// (regions.hpp) runs it over the App's settings, presets and search text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chrome/regions.hpp"
#include "store/user_presets.hpp"

namespace ondarine {

class LibraryCardCache;
class ThumbCache;

// The search field and the Factory / Mine selector, which writes the settings' library tab.
void library_column_search_row(const UiPalette& p, std::string& search, std::string& lib_tab,
                               bool& settings_dirty, const UiTexts& texts);
// Save the current settings (the save-preset dialog) and See all (the presets tab); each
// closes the menu.
void library_column_buttons(const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions,
                            bool& quick_menu_open);
// The whole column, 340 points wide: factory or user cards matching the search, the selected
// preset highlighted; one click on a card applies it. The cards come from `card_cache`, built
// again only when the presets (`presets_revision`) or the search change.
void library_column(const UiPalette& p, std::string& lib_tab, bool& settings_dirty, const UiTexts& texts,
                    std::span<const UserPreset> users, LibraryCardCache& card_cache,
                    std::uint64_t presets_revision, std::string& search, bool& quick_menu_open,
                    const std::optional<std::string>& selected, ThumbCache& thumbs, std::vector<Action>& actions);

}  // namespace ondarine
