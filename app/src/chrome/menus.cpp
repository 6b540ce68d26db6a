/*
 * Builds the menu bar and its menus, and turns a chosen entry into an action. For each menu, one
 * function lists the entries as plain data from the MenuContext, and a small drawing function
 * hands that list to draw_menu_entries. That function draws the rows and appends the action of a
 * pressed one to the caller's list; nothing is carried out here. The list of recent files is a
 * submenu: a flagged entry makes draw_menu_entries open it through recent_menu, which comes back
 * to draw_menu_entries with the paths as entries. Lists are rebuilt whenever a menu is drawn, so
 * their enabled states and marks follow the context.
 */
#include "chrome/menus.hpp"

#include <algorithm>

#include "ui/kit/draw.hpp"
#include "ui/kit/text.hpp"

namespace ondarine {
namespace {

// Popups size themselves to their content: reaching out to this width sets their minimum.
void set_min_width(float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The toolkit derives a window's content size from the furthest point its cursor reached.
  // Raising that point widens the popup without adding an item, and taking the maximum means that
  // a narrower request changes nothing.
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorStartPos.x + width);
}

std::string text_of(const UiTexts& texts, std::string_view key) { return std::string(texts.get(key)); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of the prefix a Windows path starts with ("C:", "\\server\share", "\\?\C:"), or 0.
std::size_t prefix_length(std::string_view path) {
  // Two leading separators of either kind count, so "//server/share" is treated like its backslash
  // form.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // UNC or verbatim: two more components belong to the prefix ("\\server\share", "\\?\C:").
    std::size_t pos = 2;
    // For "\\server\share\a.png" the first pass stops at 8 and steps over the separator to 9, and
    // the second stops at 14, just before the next separator. A path that ends early, such as
    // "\\server", is a prefix as a whole.
    for (int part = 0; part < 2 && pos <= path.size(); ++part) {
      while (pos < path.size() && !is_separator(path[pos])) ++pos;
      if (part == 0 && pos < path.size()) ++pos;
    }
    return std::min(pos, path.size());
  }
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  return 0;
}

}  // namespace

// Shared by menu_item and submenu_entry, so both kinds of row have the same height, at least 22.
float menu_entry_height() { return std::max(line_height(TextFamily::Proportional, 12.0f), 14.0f) + 8.0f; }

// The toolkit's row supplies the hover area, highlight and click, while the label and shortcut are
// painted over it. Its id comes from the label alone, so a caller with equal labels has to push an
// id around each call, as draw_menu_entries does.
bool menu_item(std::string_view label, std::string_view shortcut, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = menu_entry_height();
  const std::string id = "##" + std::string(label);
  // The "##" keeps the toolkit from drawing the label itself, and a width of 0 takes all the room
  // available. A click on a row like this also closes the popup it is in, which is the toolkit's
  // default.
  const bool pressed = ImGui::Selectable(id.c_str(), false, 0, ImVec2(0.0f, height));
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const bool hovered = enabled && ImGui::IsItemHovered();
  // The theme's button foreground: muted at rest, full text while hovered.
  const ImU32 colour =
      ImGui::GetColorU32(hovered ? ImGuiCol_Text : ImGuiCol_TextDisabled, enabled ? 1.0f : style.DisabledAlpha);
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_text_anchored(list, ImVec2(rect.Min.x + 4.0f, rect.GetCenter().y), Anchor::LeftCenter,
                      {std::string(label), TextFamily::Proportional, 12.0f, colour});
  if (!shortcut.empty()) {
    paint_text_anchored(list, ImVec2(rect.Max.x - 4.0f, rect.GetCenter().y), Anchor::RightCenter,
                        {std::string(shortcut), TextFamily::Monospace, 9.5f,
                         ImGui::GetColorU32(ImGuiCol_TextDisabled, enabled ? 1.0f : style.DisabledAlpha)});
  }
  // Room for the shortcut label, so the popup grows to keep both apart.
  set_min_width(text_width(label, TextFamily::Proportional, 12.0f) +
                text_width(shortcut, TextFamily::Monospace, 9.5f) + 32.0f);
  ImGui::EndDisabled();
  return pressed && enabled;
}

// The mark is part of the label, so menu_item gives the row a different id once the state flips.
std::string marked_label(bool on, std::string_view text) {
  std::string label = on ? "\xE2\x97\x8F " : "\xE2\x97\x8B ";
  label += text;
  return label;
}

// Returns the last real component of the path: "C:\art\cat.png" gives "cat.png" and "/home/art/"
// gives "art". Where no name is left, as for "C:\" or a path ending in "..", the whole path is
// shown instead.
std::string recent_label(std::string_view path) {
  // Without dropping the prefix, "\\server\share" would be labelled "share", as if that were a
  // file, and "C:\" would be labelled "C:".
  std::string_view rest = path.substr(prefix_length(path));
  std::string_view last;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && is_separator(rest[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < rest.size() && !is_separator(rest[pos])) ++pos;
    const std::string_view component = rest.substr(start, pos - start);
    // Empty components cannot replace the name found so far, nor can ".", so "art/cat/." still
    // gives "cat".
    if (!component.empty() && component != ".") last = component;
  }
  if (last.empty() || last == "..") return std::string(path);
  return std::string(last);
}

namespace {

MenuEntry entry(const UiTexts& t, std::string_view key, std::string_view shortcut, bool enabled, Action action,
                bool separator_before = false) {
  return {std::string(t.get(key)), std::string(shortcut), enabled, std::move(action), separator_before, false};
}

// For toggles, which here are always enabled and have no shortcut. There is no separator
// parameter; an entry that needs one has it set afterwards.
MenuEntry marked(bool on, const UiTexts& t, std::string_view key, Action action) {
  return {marked_label(on, t.get(key)), "", true, std::move(action), false, false};
}

Action plain(ActionKind kind) { return Action::plain(kind); }

}  // namespace

std::vector<MenuEntry> file_menu_entries(const MenuContext& c) {
  const UiTexts& t = c.texts;
  std::vector<MenuEntry> entries;
  entries.push_back(entry(t, "open", "Ctrl O", true, plain(ActionKind::OpenImages)));
  // The action given here is not sent: draw_menu_entries handles a flagged entry as a submenu and
  // never reaches the push.
  MenuEntry recent = entry(t, "recent", "", true, plain(ActionKind::OpenPath));
  recent.recent_submenu = true;
  entries.push_back(std::move(recent));
  entries.push_back(entry(t, "demo", "", true, plain(ActionKind::OpenDemo)));
  entries.push_back(entry(t, "docNew", "", true, plain(ActionKind::NewDoc)));
  // The exports and the copy depend on c.rendered and are greyed out until it is set. Saving a
  // project does not depend on it.
  entries.push_back(entry(t, "savePng", "Ctrl S", c.rendered, plain(ActionKind::ExportPng), true));
  entries.push_back(entry(t, "saveComposite", "", c.rendered, plain(ActionKind::ExportCompositePng)));
  entries.push_back(entry(t, "saveSvg", "Ctrl Maj S", c.rendered, plain(ActionKind::ExportSvg)));
  entries.push_back(entry(t, "saveSvgComposite", "", c.rendered, plain(ActionKind::ExportSvgComposite)));
  entries.push_back(entry(t, "savePdf", "Ctrl Maj P", c.rendered, plain(ActionKind::ExportPdf)));
  entries.push_back(entry(t, "copy", "Ctrl C", c.rendered, plain(ActionKind::CopyImage)));
  entries.push_back(entry(t, "saveProject", "", true, plain(ActionKind::SaveProject), true));
  entries.push_back(entry(t, "loadProject", "", true, plain(ActionKind::OpenProject)));
  entries.push_back(entry(t, "quit", "", true, plain(ActionKind::Quit), true));
  return entries;
}

std::vector<MenuEntry> recent_menu_entries(const UiTexts& texts, const std::vector<std::string>& paths) {
  std::vector<MenuEntry> entries;
  if (paths.empty()) {
    // A disabled placeholder, so the submenu says that it is empty instead of opening blank. Its
    // action cannot be sent.
    entries.push_back(entry(texts, "recentNone", "", false, plain(ActionKind::OpenPath)));
    return entries;
  }
  for (const std::string& path : paths) {
    // The label is only the file's name, while the action carries the full path. Two files of the
    // same name in different folders therefore look alike but open correctly.
    entries.push_back({recent_label(path), "", true, Action::with_text(ActionKind::OpenPath, path), false, false});
  }
  return entries;
}

std::vector<MenuEntry> edit_menu_entries(const MenuContext& c) {
  return {entry(c.texts, "undo", "Ctrl Z", c.can_undo, plain(ActionKind::Undo)),
          entry(c.texts, "redo", "Ctrl Maj Z", c.can_redo, plain(ActionKind::Redo)),
          entry(c.texts, "paste", "Ctrl V", true, plain(ActionKind::Paste), true)};
}

std::vector<MenuEntry> pattern_menu_entries(const MenuContext& c) {
  const UiTexts& t = c.texts;
  return {entry(t, "generate", "G", true, plain(ActionKind::Regenerate)),
          entry(t, "newSeed", "", true, plain(ActionKind::NewSeed)),
          entry(t, "presetsSec", "P", true, plain(ActionKind::ShowPresets)),
          entry(t, "loadTile", "", true, plain(ActionKind::LoadTile), true),
          entry(t, "saveTile", "", true, plain(ActionKind::SaveTile)),
          entry(t, "resetPat", "", true, plain(ActionKind::ResetPattern), true)};
}

std::vector<MenuEntry> image_menu_entries(const MenuContext& c) {
  return {entry(c.texts, "resetFilters", "", true, plain(ActionKind::ResetFilters)),
          entry(c.texts, "resetImg", "", true, plain(ActionKind::ResetImage))};
}

std::vector<MenuEntry> view_menu_entries(const MenuContext& c) {
  const UiTexts& t = c.texts;
  // The parameters 0, 1 and 2 pick the view, so they must agree with the code that handles
  // SetView. The zoom factors further down are reciprocal, 1.25 * 0.8 = 1, so one step in and one
  // step out cancel.
  return {entry(t, "viewBitmap", "B", true, Action::with_param(ActionKind::SetView, 0)),
          entry(t, "viewTone", "T", true, Action::with_param(ActionKind::SetView, 1)),
          entry(t, "viewOrig", "O", true, Action::with_param(ActionKind::SetView, 2)),
          entry(t, "fit", "0", true, plain(ActionKind::FitView), true),
          entry(t, "oneToOne", "1", true, plain(ActionKind::ZoomActual)),
          entry(t, "printSize", "", true, plain(ActionKind::ZoomPrintSize)),
          entry(t, "zoomIn", "+", true, Action::zoom(1.25f)),
          entry(t, "zoomOut", "\xE2\x88\x92", true, Action::zoom(0.8f)),
          [&] {
            // Built separately because marked cannot set the separator that starts this group.
            MenuEntry rulers = marked(c.rulers, t, "rulers", plain(ActionKind::ToggleRulers));
            rulers.separator_before = true;
            return rulers;
          }(),
          marked(c.minimap, t, "minimap", plain(ActionKind::ToggleMinimap)),
          entry(t, "theme", "", true, plain(ActionKind::ToggleTheme))};
}

std::vector<MenuEntry> window_menu_entries(const MenuContext& c) {
  // The context stores whether a panel is hidden, so the flags are negated to mark the panels that
  // are showing.
  return {marked(!c.hide_left, c.texts, "panelPattern", plain(ActionKind::ToggleLeftPanel)),
          marked(!c.hide_right, c.texts, "panelImage", plain(ActionKind::ToggleRightPanel)),
          entry(c.texts, "resetLayout", "", true, plain(ActionKind::ResetLayout))};
}

std::vector<MenuEntry> help_menu_entries(const MenuContext& c) {
  const UiTexts& t = c.texts;
  // The dialog is chosen by the number, not by the entry's place in the menu, so entries can be
  // reordered freely while their numbers stay with them.
  return {entry(t, "mGuide", "", true, Action::with_param(ActionKind::OpenDialog, 3)),
          entry(t, "shortcutsTitle", "", true, Action::with_param(ActionKind::OpenDialog, 2)),
          entry(t, "site", "", true, Action::with_text(ActionKind::OpenUrl, std::string(kProductSite)), true),
          entry(t, "aboutTitle", "", true, Action::with_param(ActionKind::OpenDialog, 1), true)};
}

// Returns whether the submenu is open; only then may the caller draw its entries, and it must then
// call EndMenu.
bool submenu_entry(const std::string& label) {
  // The toolkit's submenu row is only as tall as its text, and its highlight and hover area reach
  // half the item spacing beyond it. Lowering the text by half the difference to the entries'
  // height and widening the spacing by all of it, for this row only, gives the row, its hover
  // area and its highlight the entries' height, with the text centred.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  // With entries 22 high and a font of 12, extra is 10 and the text is lowered by 5. The text ends
  // at 17, the widened spacing leads to 27 plus the usual spacing, and taking back the 5 leaves 22
  // plus the usual spacing, like any other row.
  const float extra = std::max(menu_entry_height() - ImGui::GetFontSize(), 0.0f);
  const float lower = std::floor(extra * 0.5f);
  window->DC.CursorPos.y += lower;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, spacing.y + extra));
  const bool open = ImGui::BeginMenu(label.c_str());
  // Popped inside the submenu when it opened, so that its own entries keep the usual spacing.
  ImGui::PopStyleVar();
  // The wider spacing moved the next row on by all of it; it keeps only the entries' height.
  window->DC.CursorPos.y -= lower;
  return open;
}

// The context is needed only for the submenu of recent files. It may be null for lists without a
// flagged entry, as recent_menu passes it.
void draw_menu_entries(const std::vector<MenuEntry>& entries, float min_width, const MenuContext* context,
                       std::vector<Action>& actions) {
  set_min_width(min_width);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.separator_before) ImGui::Separator();
    // The index makes rows with equal labels distinct, which the recent files need.
    ScopedId id(static_cast<int>(i));
    if (e.recent_submenu) {
      // The toolkit draws this row's text in the current font, whereas menu_item names its own, so
      // the same family and size are set here to match.
      ScopedFont font(TextFamily::Proportional, 12.0f);
      const std::string label = e.label + "##recent";
      if (submenu_entry(label)) {
        if (context != nullptr) recent_menu(context->texts, actions, context->recent_paths);
        ImGui::EndMenu();
      }
      continue;
    }
    // The action is copied, since the list of entries is gone once the menu has been drawn.
    if (menu_item(e.label, e.shortcut, e.enabled)) actions.push_back(e.action);
  }
}

void file_menu(const MenuContext& c) { draw_menu_entries(file_menu_entries(c), 260.0f, &c, c.actions); }

void recent_menu(const UiTexts& texts, std::vector<Action>& actions, std::vector<std::string> paths) {
  draw_menu_entries(recent_menu_entries(texts, paths), 320.0f, nullptr, actions);
}

void edit_menu(const MenuContext& c) { draw_menu_entries(edit_menu_entries(c), 200.0f, &c, c.actions); }
void pattern_menu(const MenuContext& c) { draw_menu_entries(pattern_menu_entries(c), 240.0f, &c, c.actions); }
void image_menu(const MenuContext& c) { draw_menu_entries(image_menu_entries(c), 200.0f, &c, c.actions); }
void view_menu(const MenuContext& c) { draw_menu_entries(view_menu_entries(c), 220.0f, &c, c.actions); }
void window_menu(const MenuContext& c) { draw_menu_entries(window_menu_entries(c), 220.0f, &c, c.actions); }
void help_menu(const MenuContext& c) { draw_menu_entries(help_menu_entries(c), 220.0f, &c, c.actions); }

ImU32 menu_button_text(const UiPalette& p, bool hovered, bool pressed, bool open) {
  return hovered || pressed || open ? p.text : p.text_muted;
}

void draw_menu_bar(const MenuContext& c, const UiPalette& p) {
  using Body = void (*)(const MenuContext&);
  const struct {
    const char* key;
    Body body;
  } menus[] = {{"mFile", file_menu},     {"mEdit", edit_menu},     {"mPattern", pattern_menu},
               {"mImage", image_menu},   {"mView", view_menu},     {"mWindow", window_menu},
               {"mHelp", help_menu}};
  // Stays pushed through the whole loop, because the toolkit reads the padding when a popup window
  // begins, inside BeginMenu.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
  for (const auto& menu : menus) {
    bool open = false;
    {
      // The buttons only: transparent at rest, palette colour 3 when hovered or open. The
      // bodies keep the theme's colours.
      ScopedFont font(TextFamily::Proportional, 12.0f);
      // The part after "##" is not displayed but counts towards the id, which keeps two menus
      // apart even if their translated titles are equal.
      const std::string label = text_of(c.texts, menu.key) + "##" + menu.key;
      // The toolkit paints the label before it knows this frame's hover, so the hover of the
      // previous frame decides (the shell draws one more frame after every input).
      const ImGuiID id = ImGui::GetID(label.c_str());
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      ImGui::PushStyleColor(ImGuiCol_Text, menu_button_text(p, g.HoveredIdPreviousFrame == id, g.ActiveId == id,
                                                            ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)));
      ImGui::PushStyleColor(ImGuiCol_Header, p.surface_alt);
      ImGui::PushStyleColor(ImGuiCol_HeaderHovered, p.surface_alt);
      open = ImGui::BeginMenu(label.c_str());
      // Popped before the body runs, and the font goes with the end of this scope, so neither
      // leaks into the entries.
      ImGui::PopStyleColor(3);
    }
    if (open) {
      // Runs only while the menu is open, so a closed menu's entries are not even built.
      menu.body(c);
      ImGui::EndMenu();
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace ondarine
