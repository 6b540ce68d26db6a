#include "app/shortcuts.hpp"

#include <algorithm>

namespace ondarine {

namespace {

// Takes every unconsumed press of `key` with Ctrl held (and Shift when `shift` is asked for);
// true when there was one.
bool consume_ctrl(std::vector<KeyEvent>& events, ShortcutKey key, bool shift) {
  bool matched = false;
  for (KeyEvent& event : events) {
    if (event.consumed || !event.pressed || event.key != key || !event.modifiers.ctrl) continue;
    if (shift && !event.modifiers.shift) continue;
    event.consumed = true;
    matched = true;
  }
  return matched;
}

bool pressed(const std::vector<KeyEvent>& events, ShortcutKey key) {
  return std::ranges::any_of(events, [&](const KeyEvent& e) { return e.pressed && !e.consumed && e.key == key; });
}

bool released(const std::vector<KeyEvent>& events, ShortcutKey key) {
  return std::ranges::any_of(events, [&](const KeyEvent& e) { return !e.pressed && e.key == key; });
}

}  // namespace

std::vector<Shortcut> take_shortcuts(std::vector<KeyEvent>& events, KeyModifiers held, bool widget_has_focus) {
  std::vector<Shortcut> taken;
  if (widget_has_focus) return taken;

  if (consume_ctrl(events, ShortcutKey::S, true)) {
    taken.push_back(Shortcut::ExportSvg);
  } else if (consume_ctrl(events, ShortcutKey::S, false)) {
    taken.push_back(Shortcut::ExportPng);
  }
  if (consume_ctrl(events, ShortcutKey::P, true)) taken.push_back(Shortcut::ExportPdf);
  // Both redo forms are tested (and consumed) before undo.
  const bool redo_shift_z = consume_ctrl(events, ShortcutKey::Z, true);
  const bool redo_y = consume_ctrl(events, ShortcutKey::Y, false);
  if (redo_shift_z || redo_y) {
    taken.push_back(Shortcut::Redo);
  } else if (consume_ctrl(events, ShortcutKey::Z, false)) {
    taken.push_back(Shortcut::Undo);
  }
  if (consume_ctrl(events, ShortcutKey::O, false)) taken.push_back(Shortcut::OpenImages);
  if (consume_ctrl(events, ShortcutKey::V, false)) taken.push_back(Shortcut::Paste);
  if (consume_ctrl(events, ShortcutKey::C, false)) taken.push_back(Shortcut::CopyImage);

  if (held.ctrl || held.alt) return taken;
  struct Plain {
    ShortcutKey key;
    ShortcutKey also;  // a second key for the same test ("+" and "=")
    Shortcut shortcut;
  };
  static constexpr Plain plain[] = {
      {ShortcutKey::G, ShortcutKey::G, Shortcut::Regenerate},
      {ShortcutKey::P, ShortcutKey::P, Shortcut::ShowPresets},
      {ShortcutKey::Num0, ShortcutKey::Num0, Shortcut::FitView},
      {ShortcutKey::Num1, ShortcutKey::Num1, Shortcut::ZoomActual},
      {ShortcutKey::Plus, ShortcutKey::Equals, Shortcut::ZoomIn},
      {ShortcutKey::Minus, ShortcutKey::Minus, Shortcut::ZoomOut},
      {ShortcutKey::B, ShortcutKey::B, Shortcut::ViewPlates},
      {ShortcutKey::T, ShortcutKey::T, Shortcut::ViewTone},
      {ShortcutKey::O, ShortcutKey::O, Shortcut::ViewSource},
      {ShortcutKey::Space, ShortcutKey::Space, Shortcut::SpaceDown},
  };
  for (const Plain& entry : plain) {
    if (pressed(events, entry.key) || pressed(events, entry.also)) taken.push_back(entry.shortcut);
  }
  if (released(events, ShortcutKey::Space)) taken.push_back(Shortcut::SpaceUp);
  if (pressed(events, ShortcutKey::Escape)) taken.push_back(Shortcut::CloseDialog);
  return taken;
}

}  // namespace ondarine
