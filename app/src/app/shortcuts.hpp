// Input outside widgets and the keyboard shortcuts over logical keys (the key the layout
// produces, so that Ctrl+Z is the key labelled Z on an AZERTY keyboard too).
#pragma once

#include <cstdint>
#include <vector>

#include "shell/input_queue.hpp"

namespace ondarine {

struct App;
struct ShellFrame;

enum class Shortcut : std::uint8_t {
  ExportSvg, ExportPng, ExportPdf, Redo, Undo, OpenImages, Paste, CopyImage,
  Regenerate, ShowPresets, FitView, ZoomActual, ZoomIn, ZoomOut,
  ViewPlates, ViewTone, ViewSource,  // B, T, O
  SpaceDown, SpaceUp,                // show the source while Space is held, the plates after
  CloseDialog,
};

// The shortcuts of the frame, in table order: first the Ctrl table, whose every test consumes
// its matching presses (so a press serves one shortcut and a shortcut fires once per frame),
// then the plain keys while neither Ctrl nor Alt is held (`held`). While a widget holds the
// keyboard focus nothing is taken, Ctrl+V included.
std::vector<Shortcut> take_shortcuts(std::vector<KeyEvent>& events, KeyModifiers held, bool widget_has_focus);

// Escape closes the toolkit's open pop-ups (a menu with its submenu, a combo list) and does
// nothing else: its press is consumed, so no shortcut, dialog or quick menu sees it. False when
// no pop-up is open or no Escape was pressed. Runs before the regions draw, so the pop-up is
// gone in this very frame and the next click reaches what it is on.
bool close_popup_on_escape(std::vector<KeyEvent>& events);

// Every frame after the tick: whether files hover over the window, the dropped files (projects
// queue OpenProject, the first picture opens in a new tab, the rest join the batch list), then,
// Escape on an open pop-up, and unless a widget holds the keyboard focus, the shortcuts as
// actions and Ctrl+V's paste.
void handle_input(App& app, ShellFrame& frame);

}  // namespace ondarine
