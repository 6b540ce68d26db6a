// The bodies of the window's fixed regions (menu and title bar, document tabs, toolbar, quick
// menu, status bar, timeline, dialog, toast). The frame update places each region at its fixed
// size with its frame and calls the body inside it; a body draws and pushes actions, it never
// performs a command. Each gets its own copy of the palette, taken before the region is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/actions.hpp"
#include "ui/palette.hpp"

namespace ondarine {

struct App;
struct Doc;
struct Toast;
struct BatchParams;
class UiTexts;

// A rectangle in points.
struct ScreenRect {
  ImVec2 min;
  ImVec2 max;
  bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};

// Menu bar (30 points): pushes its actions onto the App's list. The window-drag strip is off.
void draw_title_bar(App& app, UiPalette palette);

// Document tabs (32 points): SelectDoc, CloseDoc and NewDoc.
void draw_doc_tabs(const std::vector<Doc>& docs, std::size_t current, std::vector<Action>& actions,
                   UiPalette palette);

// Toolbar (44 points). Its preset button toggles the App's quick_menu_open; while the quick menu
// is open it answers the button's rectangle.
std::optional<ScreenRect> draw_toolbar(App& app, UiPalette palette);

// The quick preset menu (the library column) below the toolbar's preset button; its actions
// go to `actions`, which the frame update appends to the App's list afterwards.
void draw_quick_menu(App& app, UiPalette palette, std::vector<Action>& actions);

// Status bar (28 points).
void draw_status_bar(App& app, UiPalette palette);

// What the frame update prepares for the timeline.
struct TimelineView {
  std::vector<std::pair<std::string, std::string>> targets;  // (code, translated label)
  std::vector<std::pair<std::string, std::string>> easings;
  std::vector<std::pair<std::string, std::string>> orders;
  std::vector<float> value_samples;  // 161 samples over one cycle
  std::vector<float> curve_samples;
  float duration = 0.1f;             // animDur, at least 0.1
  bool playing = false;
  bool exporting = false;            // an export job runs
  std::uint64_t export_frames = 0;   // frame count of a running animation export
  std::uint64_t export_done = 0;
  std::uint64_t export_total = 0;    // steps of the running export job
  float playhead = 0.0f;
  bool expanded = true;              // the settings' timeline flag
};

struct TimelineAnswer {
  bool toggle_collapse = false;
  std::optional<float> scrub;        // the playhead was dragged there
  std::vector<Action> actions;
};

// Timeline (40 points collapsed, else 218 + 44 per track up to 5, and a 10-point outer margin
// below that the region includes): paints its own frame and edits the animation settings in
// place; a removed track goes at once.
TimelineAnswer draw_timeline(const TimelineView& view, UiPalette palette, const UiTexts& texts,
                             BatchParams& animation);

// The open dialog's body, under its title; sets `close` to ask for the dialog to close.
void draw_dialog(std::string_view title, UiPalette palette, App& app, bool& close, std::vector<Action>& actions);

// The toast's body.
void draw_toast(const Toast& toast, UiPalette palette);
// The toast's size: its text, wrapped short of the window's sides, inside its margins.
ImVec2 toast_size(const Toast& toast, float display_width);
// The toast's floating area, centred `lift` points above the bottom of the display and sized to
// this toast from the first frame that shows it.
void draw_toast_area(const Toast& toast, UiPalette palette, ImVec2 display, float lift);

}  // namespace ondarine
