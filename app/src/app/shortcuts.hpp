// The keyboard shortcuts over logical keys (the key the layout produces, so that Ctrl+Z is the
// key labelled Z on an AZERTY keyboard too). A pure table: the frame's key events and held
// modifiers in, the commands out; the input step turns them into actions.
#pragma once

#include <cstdint>
#include <vector>

namespace ondarine {

// The keys the shortcuts know; every other key is Other.
enum class ShortcutKey : std::uint8_t {
  Other, A, B, C, G, O, P, S, T, V, Y, Z, Num0, Num1, Plus, Equals, Minus, Space, Escape,
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// One key event of the frame with the modifiers held when it happened. `consumed` marks a
// press that a shortcut has taken.
struct KeyEvent {
  ShortcutKey key = ShortcutKey::Other;
  bool pressed = true;  // false: released
  KeyModifiers modifiers;
  bool consumed = false;
};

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

}  // namespace ondarine
