/*
 * Turns key reports from the window library into logical key events, decides how many queued
 * events one frame may take, and judges when drawing can stop. key_event joins the key path: it
 * reads the modifiers, finds the logical key, then consults HeldKeys so that a release matches its
 * press. The queue is only counted here, from a span; removing the taken events is left to the
 * caller. ClickCounter, HeldKeys and SettleFrames carry state from one call to the next, so each
 * needs one lasting object fed in event or frame order.
 */
#include "shell/input_queue.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ondarine {

namespace {

// Key gives letters and digits their ASCII values, so a character folded to upper case casts
// straight to its Key: 'q' becomes 'Q', which is Key::Q.
std::optional<Key> key_of_character(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<Key>(c);
  if (c >= '0' && c <= '9') return static_cast<Key>(c);
  if (c == '+') return Key::Plus;
  if (c == '-') return Key::Minus;
  if (c == '=') return Key::Equals;
  return std::nullopt;
}

// Keypad digits and signs share logical keys with the main block, so two physical keys can stand
// for one Key; HeldKeys sorts out their releases.
constexpr std::array<std::pair<int, Key>, 29> role_keys{{
    {GLFW_KEY_SPACE, Key::Space},       {GLFW_KEY_ESCAPE, Key::Escape},     {GLFW_KEY_ENTER, Key::Enter},
    {GLFW_KEY_KP_ENTER, Key::Enter},    {GLFW_KEY_TAB, Key::Tab},           {GLFW_KEY_BACKSPACE, Key::Backspace},
    {GLFW_KEY_DELETE, Key::Delete},     {GLFW_KEY_INSERT, Key::Insert},     {GLFW_KEY_LEFT, Key::Left},
    {GLFW_KEY_RIGHT, Key::Right},       {GLFW_KEY_UP, Key::Up},             {GLFW_KEY_DOWN, Key::Down},
    {GLFW_KEY_HOME, Key::Home},         {GLFW_KEY_END, Key::End},           {GLFW_KEY_PAGE_UP, Key::PageUp},
    {GLFW_KEY_PAGE_DOWN, Key::PageDown}, {GLFW_KEY_KP_ADD, Key::Plus},      {GLFW_KEY_KP_SUBTRACT, Key::Minus},
    {GLFW_KEY_KP_EQUAL, Key::Equals},   {GLFW_KEY_KP_0, Key::Num0},         {GLFW_KEY_KP_1, Key::Num1},
    {GLFW_KEY_KP_2, Key::Num2},         {GLFW_KEY_KP_3, Key::Num3},         {GLFW_KEY_KP_4, Key::Num4},
    {GLFW_KEY_KP_5, Key::Num5},         {GLFW_KEY_KP_6, Key::Num6},         {GLFW_KEY_KP_7, Key::Num7},
    {GLFW_KEY_KP_8, Key::Num8},         {GLFW_KEY_KP_9, Key::Num9},
}};

bool is_modifier(int glfw_key) {
  return glfw_key == GLFW_KEY_LEFT_CONTROL || glfw_key == GLFW_KEY_RIGHT_CONTROL || glfw_key == GLFW_KEY_LEFT_SHIFT ||
         glfw_key == GLFW_KEY_RIGHT_SHIFT || glfw_key == GLFW_KEY_LEFT_ALT || glfw_key == GLFW_KEY_RIGHT_ALT ||
         glfw_key == GLFW_KEY_LEFT_SUPER || glfw_key == GLFW_KEY_RIGHT_SUPER;
}

}  // namespace

KeyModifiers modifiers_of(int mods, int glfw_key, bool down) {
  KeyModifiers modifiers{(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0,
                         (mods & GLFW_MOD_SUPER) != 0};
  // Pressing left Shift with no other modifier arrives with mods 0, so the bits alone would report
  // shift as up.
  if (glfw_key == GLFW_KEY_LEFT_CONTROL || glfw_key == GLFW_KEY_RIGHT_CONTROL) modifiers.ctrl = down;
  if (glfw_key == GLFW_KEY_LEFT_SHIFT || glfw_key == GLFW_KEY_RIGHT_SHIFT) modifiers.shift = down;
  if (glfw_key == GLFW_KEY_LEFT_ALT || glfw_key == GLFW_KEY_RIGHT_ALT) modifiers.alt = down;
  if (glfw_key == GLFW_KEY_LEFT_SUPER || glfw_key == GLFW_KEY_RIGHT_SUPER) modifiers.super = down;
  return modifiers;
}

Key logical_key(int glfw_key, const char* layout_name) {
  // Keypad keys keep their role whatever the layout prints on them.
  const bool keypad = glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_EQUAL;
  // Only a name of exactly one byte counts. A two-byte UTF-8 name such as "é" skips this and,
  // unless the key has a role, ends as Key::None, because the US fallback below needs a null name.
  if (!keypad && layout_name != nullptr && layout_name[0] != '\0' && layout_name[1] == '\0') {
    if (auto key = key_of_character(layout_name[0])) return *key;
  }
  for (const auto& [code, key] : role_keys)
    if (code == glfw_key) return key;
  // No layout name (some systems give none for letters): the US position is the best guess.
  if (layout_name == nullptr) {
    if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) return static_cast<Key>('A' + glfw_key - GLFW_KEY_A);
    if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) return static_cast<Key>('0' + glfw_key - GLFW_KEY_0);
    if (glfw_key == GLFW_KEY_MINUS) return Key::Minus;
    if (glfw_key == GLFW_KEY_EQUAL) return Key::Equals;
  }
  return Key::None;
}

std::string_view key_name(Key key) {
  static const std::array<std::string_view, 18> roles{"Plus",  "Minus", "Equals", "Space",    "Escape", "Enter",
                                                      "Tab",   "Backspace", "Delete", "Insert", "Left",  "Right",
                                                      "Up",    "Down",  "Home",   "End",      "PageUp", "PageDown"};
  static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto value = static_cast<std::uint16_t>(key);
  // The view points into a static string, so it stays valid after the return. Digits follow the 26
  // letters: '3' is at index 29.
  if (value >= 'A' && value <= 'Z') return std::string_view(letters).substr(value - 'A', 1);
  if (value >= '0' && value <= '9') return std::string_view(letters).substr(26 + value - '0', 1);
  // roles must keep the enum's order from Plus to PageDown: Escape is 260, so index 4.
  if (value >= static_cast<std::uint16_t>(Key::Plus) && value <= static_cast<std::uint16_t>(Key::PageDown))
    return roles[value - static_cast<std::uint16_t>(Key::Plus)];
  return "None";
}

bool InputEvents::take_press(Key key, bool ctrl, bool shift) {
  for (KeyEvent& event : keys) {
    if (event.consumed || !event.pressed || event.key != key) continue;
    // Super is not compared, and a repeat counts as a press, so a held key can match again.
    if (event.modifiers.ctrl != ctrl || event.modifiers.shift != shift || event.modifiers.alt) continue;
    event.consumed = true;
    return true;
  }
  return false;
}

bool InputEvents::empty() const {
  return keys.empty() && text.empty() && wheel_x == 0.0f && wheel_y == 0.0f && dropped.empty() && !capture;
}

// files_hovering keeps its value here, and empty() ignores it too.
void InputEvents::clear() {
  keys.clear();
  text.clear();
  wheel_x = wheel_y = 0.0f;
  dropped.clear();
  capture.reset();
}

// Example: Move, Move, Button down, Button up gives 3, since the second button change must wait;
// the next call, on what remains, gives 1.
std::size_t events_for_next_frame(std::span<const UserEvent> queue) {
  bool moved = false;
  bool button_changed = false;
  bool wheeled = false;
  bool typed = false;
  std::vector<Key> keys_changed;
  std::size_t taken = 0;
  for (const UserEvent& event : queue) {
    bool fits = true;
    switch (event.kind) {
      case UserEvent::Kind::Move:
      case UserEvent::Kind::Leave:
        // Moves may follow one another, but not anything that has to be seen at the earlier
        // pointer position.
        fits = !button_changed && !wheeled && keys_changed.empty() && !typed;
        moved = true;
        break;
      case UserEvent::Kind::Button:
        fits = !button_changed && !wheeled;
        button_changed = true;
        break;
      case UserEvent::Kind::Wheel:
        fits = !moved && !button_changed;
        wheeled = true;
        break;
      case UserEvent::Kind::Key:
        if (event.key.key == Key::None) {
          // The modifiers hold for the whole frame: a change after a key waits for the next.
          fits = keys_changed.empty() && !button_changed && !typed;
        } else {
          // Different keys may change together; press and release of the same key are split over
          // two frames. Modifier changes are not listed in keys_changed, so Ctrl down and Z down
          // fit in one frame.
          fits = std::ranges::find(keys_changed, event.key.key) == keys_changed.end() && !typed && !button_changed;
          keys_changed.push_back(event.key.key);
        }
        break;
      case UserEvent::Kind::Text:
        fits = keys_changed.empty() && !button_changed && !moved && !wheeled;
        typed = true;
        break;
    }
    // The first event is taken whatever it is, so a queue that is not empty always moves on.
    if (!fits && taken > 0) break;
    ++taken;
  }
  return taken;
}

bool ClickCounter::repeats(int button, InputClock::time_point time, float x, float y, const DoubleClickRule& rule) {
  // Both limits are inclusive: with the default rule, 400 ms apart and a move of (3, 4), distance
  // 5, still repeats.
  const bool repeated = last_ && last_->button == button && time >= last_->time &&
                        time - last_->time <= rule.interval &&
                        std::hypot(x - last_->x, y - last_->y) <= rule.distance;
  // Stored even after a repeat, so a quick third press repeats the second.
  last_ = Press{button, time, x, y};
  return repeated;
}

void HeldKeys::press(int scancode, Key key) {
  // A scancode already held keeps the key of its first press, even if the layout now gives
  // another.
  if (std::ranges::find(down_, scancode, &std::pair<int, Key>::first) == down_.end()) down_.emplace_back(scancode, key);
}

std::optional<HeldKeys::Release> HeldKeys::release(int scancode) {
  const auto found = std::ranges::find(down_, scancode, &std::pair<int, Key>::first);
  if (found == down_.end()) return std::nullopt;
  const Key key = found->second;
  down_.erase(found);
  // held() runs after the erase, so this physical key no longer counts itself.
  return Release{key, !held(key)};
}

bool HeldKeys::held(Key key) const { return std::ranges::find(down_, key, &std::pair<int, Key>::second) != down_.end(); }

std::optional<UserEvent> key_event(HeldKeys& held, const WindowKey& key, bool dropping) {
  const bool down = key.action != GLFW_RELEASE;
  UserEvent event;
  event.kind = UserEvent::Kind::Key;
  event.modifiers = modifiers_of(key.mods, key.glfw_key, down);
  event.key = {Key::None, down, key.action == GLFW_REPEAT, event.modifiers, false};
  // The modifiers' state always passes, so none stays held.
  if (is_modifier(key.glfw_key)) return event;
  event.key.key = logical_key(key.glfw_key, key.layout_name);
  if (down) {
    // Returning before held.press leaves no record, so the later release is not found as held.
    if (event.key.key == Key::None || dropping) return std::nullopt;
    // Repeats pass as events without being recorded.
    if (key.action == GLFW_PRESS) held.press(key.scancode, event.key.key);
    return event;
  }
  if (const std::optional<HeldKeys::Release> released = held.release(key.scancode)) {
    // Another physical key still holds the same logical key (Enter and keypad Enter).
    if (!released->last) return std::nullopt;
    // Replaces the key worked out above, which may differ if the layout changed while the key was
    // down.
    event.key.key = released->key;
    return event;
  }
  if (event.key.key == Key::None || dropping) return std::nullopt;  // its press was dropped
  return event;
}

// After input_taken previous_ is empty, so the first frame is neither settled nor changed, and at
// least a second one is asked for.
bool SettleFrames::drawn(std::uint64_t hash, bool held_back) {
  const bool settled = previous_ == hash && !held_back;
  const bool changed = (previous_ && *previous_ != hash) || held_back;
  previous_ = hash;
  // A change refills the count only once it has run out, so constant change after input still ends
  // at the twelfth frame. From rest, a change sets 3, leaves 2 and asks for another frame; an
  // identical one then stops it.
  if (left_ == 0) {
    if (!changed) return false;
    left_ = after_change;
  }
  --left_;
  if (settled) left_ = 0;
  return left_ > 0;
}

}  // namespace ondarine
