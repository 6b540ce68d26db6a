// The seven menus of the top bar and the Recent submenu. A menu body draws its entries from top
// to bottom and pushes one action for the entry that was clicked; it changes nothing else. The
// shortcut labels beside the entries are labels only (the keys are handled by the input step).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/actions.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace ondarine {

// The address the Help menu's website entry opens.
inline constexpr std::string_view kProductSite = "https://ondarine.app";

// What the top bar hands to the menu bodies each frame.
struct MenuContext {
  const UiTexts& texts;
  std::vector<Action>& actions;
  std::vector<std::string> recent_paths;
  bool rendered = false;
  bool can_undo = false;
  bool can_redo = false;
  bool rulers = false;
  bool minimap = false;
  bool hide_left = false;
  bool hide_right = false;
};

// One entry of a menu body: its label, shortcut label, enabled state and the action a click
// pushes. The Recent entry opens the submenu instead.
struct MenuEntry {
  std::string label;
  std::string shortcut;
  bool enabled = true;
  Action action;
  bool separator_before = false;
  bool recent_submenu = false;
};

// The entries of each menu body, in order.
std::vector<MenuEntry> file_menu_entries(const MenuContext& context);
std::vector<MenuEntry> recent_menu_entries(const UiTexts& texts, const std::vector<std::string>& paths);
std::vector<MenuEntry> edit_menu_entries(const MenuContext& context);
std::vector<MenuEntry> pattern_menu_entries(const MenuContext& context);
std::vector<MenuEntry> image_menu_entries(const MenuContext& context);
std::vector<MenuEntry> view_menu_entries(const MenuContext& context);
std::vector<MenuEntry> window_menu_entries(const MenuContext& context);
std::vector<MenuEntry> help_menu_entries(const MenuContext& context);

// Draws the entries after setting the popup's minimum width; a clicked entry pushes its action.
void draw_menu_entries(const std::vector<MenuEntry>& entries, float min_width, const MenuContext* context,
                       std::vector<Action>& actions);

// One entry spanning the menu: the label at its left (12 points), the shortcut label at its
// right (9.5 points, monospace, weak colour). A disabled entry never reports a click.
// A menu button's label colour: muted at rest, the text colour when hovered, pressed or open.
ImU32 menu_button_text(const UiPalette& p, bool hovered, bool pressed, bool open);

bool menu_item(std::string_view label, std::string_view shortcut, bool enabled);
// The height of every entry row, the submenu's included.
float menu_entry_height();
// A submenu's row, as tall as the entries, with the toolkit's submenu behind it; true while the
// submenu is open (the caller then draws it and calls ImGui::EndMenu).
bool submenu_entry(const std::string& label);

// "●" or "○", a space and the text.
std::string marked_label(bool on, std::string_view text);

// The label of a recent path: its final file-name component under the Windows path rules (both
// separators, drive and UNC prefixes and the root are not names, trailing separators and "."
// components are ignored); the whole path when it has no file name or ends in "..".
std::string recent_label(std::string_view path);

void file_menu(const MenuContext& context);
void recent_menu(const UiTexts& texts, std::vector<Action>& actions, std::vector<std::string> paths);
void edit_menu(const MenuContext& context);
void pattern_menu(const MenuContext& context);
void image_menu(const MenuContext& context);
void view_menu(const MenuContext& context);
void window_menu(const MenuContext& context);
void help_menu(const MenuContext& context);

// The seven top-level menu buttons, each opening its body as a drop-down under it (inside a
// menu-bar container).
void draw_menu_bar(const MenuContext& context, const UiPalette& p);

}  // namespace ondarine
