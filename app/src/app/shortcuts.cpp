/*
 * Turns one frame's key events into a list of shortcuts. take_shortcuts runs the Ctrl combinations
 * first, which mark the events they use as consumed, then the plain keys, whose presses count only
 * while unconsumed. The event list is shared and changed in place, so the order of the tests
 * decides which shortcut a press gives.
 */
#include "app/shortcuts.hpp"

#include <algorithm>

namespace ondarine {

namespace {

// Takes every unconsumed press of `key` with Ctrl held (and Shift when `shift` is asked for);
// true when there was one.
bool consume_ctrl(std::vector<KeyEvent>& events, Key key, bool shift) {
  bool matched = false;
  for (KeyEvent& event : events) {
    if (event.consumed || !event.pressed || event.key != key || !event.modifiers.ctrl) continue;
    // Without `shift` the Shift state is not looked at, so a Ctrl+Shift press matches as well;
    // callers must test the shifted form of a key first.
    if (shift && !event.modifiers.shift) continue;
    event.consumed = true;
    matched = true;
  }
  return matched;
}

// Skips consumed presses, so a Ctrl+O taken as OpenImages does not also give ViewSource.
bool pressed(const std::vector<KeyEvent>& events, Key key) {
  return std::ranges::any_of(events, [&](const KeyEvent& e) { return e.pressed && !e.consumed && e.key == key; });
}

bool released(const std::vector<KeyEvent>& events, Key key) {
  return std::ranges::any_of(events, [&](const KeyEvent& e) { return !e.pressed && e.key == key; });
}

}  // namespace

std::vector<Shortcut> take_shortcuts(std::vector<KeyEvent>& events, KeyModifiers held, bool widget_has_focus) {
  std::vector<Shortcut> taken;
  if (widget_has_focus) return taken;

  // With the unshifted test first, Ctrl+Shift+S would be taken as ExportPng.
  if (consume_ctrl(events, Key::S, true)) {
    taken.push_back(Shortcut::ExportSvg);
  } else if (consume_ctrl(events, Key::S, false)) {
    taken.push_back(Shortcut::ExportPng);
  }
  if (consume_ctrl(events, Key::P, true)) taken.push_back(Shortcut::ExportPdf);
  // Both redo forms are tested (and consumed) before undo.
  const bool redo_shift_z = consume_ctrl(events, Key::Z, true);
  const bool redo_y = consume_ctrl(events, Key::Y, false);
  if (redo_shift_z || redo_y) {
    taken.push_back(Shortcut::Redo);
  } else if (consume_ctrl(events, Key::Z, false)) {
    taken.push_back(Shortcut::Undo);
  }
  if (consume_ctrl(events, Key::O, false)) taken.push_back(Shortcut::OpenImages);
  if (consume_ctrl(events, Key::V, false)) taken.push_back(Shortcut::Paste);
  if (consume_ctrl(events, Key::C, false)) taken.push_back(Shortcut::CopyImage);

  if (held.ctrl || held.alt) return taken;
  struct Plain {
    Key key;
    Key also;  // a second key for the same test ("+" and "=")
    Shortcut shortcut;
  };
  static constexpr Plain plain[] = {
      {Key::G, Key::G, Shortcut::Regenerate},
      {Key::P, Key::P, Shortcut::ShowPresets},
      {Key::Num0, Key::Num0, Shortcut::FitView},
      {Key::Num1, Key::Num1, Shortcut::ZoomActual},
      {Key::Plus, Key::Equals, Shortcut::ZoomIn},
      {Key::Minus, Key::Minus, Shortcut::ZoomOut},
      {Key::B, Key::B, Shortcut::ViewPlates},
      {Key::T, Key::T, Shortcut::ViewTone},
      {Key::O, Key::O, Shortcut::ViewSource},
      {Key::Space, Key::Space, Shortcut::SpaceDown},
  };
  for (const Plain& entry : plain) {
    // An entry is pushed once however many presses match: "+" and "=" in the same frame zoom in
    // one step.
    if (pressed(events, entry.key) || pressed(events, entry.also)) taken.push_back(entry.shortcut);
  }
  // Tested after the table, so a tap of Space within one frame gives SpaceDown, then SpaceUp, and
  // ends on the plates.
  if (released(events, Key::Space)) taken.push_back(Shortcut::SpaceUp);
  if (pressed(events, Key::Escape)) taken.push_back(Shortcut::CloseDialog);
  return taken;
}

}  // namespace ondarine
