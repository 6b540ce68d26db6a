// What the user did between two frames, in the program's own terms: keys by the character they
// produce (so Ctrl+Z is Ctrl+Z on an AZERTY keyboard too), typed text, the wheel in points and
// dropped files. The shell fills it from the window's callbacks; the App reads it and marks the
// key presses it takes as consumed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondarine {

// Logical keys: letters and digits by the character the layout gives them, the rest by role.
// The values double as indices of the GUI toolkit's key-down table, so they stay below 512.
enum class Key : std::uint16_t {
  None = 0,
  A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0 = '0', Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Plus = 256, Minus, Equals, Space, Escape, Enter, Tab, Backspace, Delete, Insert,
  Left, Right, Up, Down, Home, End, PageUp, PageDown,
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

struct KeyEvent {
  Key key = Key::None;
  bool pressed = true;  // false: released
  bool repeat = false;
  KeyModifiers modifiers;
  bool consumed = false;  // set by whoever acted on it, so nobody else does
};

// The logical key of a physical key: the character the keyboard layout gives it when that is
// a letter, a digit or one of "+", "-", "="; otherwise the key's role from its GLFW code.
// `layout_name` is glfwGetKeyName's text (null for keys without a printable name).
Key logical_key(int glfw_key, const char* layout_name);

// Name of a key for messages and tests ("Z", "Escape", ...).
std::string_view key_name(Key key);

// A window capture, as the shell delivers it: RGBA bytes, four per pixel, rows from the top.
struct CapturedImage {
  std::uint32_t width = 0;   // physical pixels
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct InputEvents {
  std::vector<KeyEvent> keys;
  std::string text;                  // typed characters, UTF-8
  float wheel_x = 0.0f;              // points; positive scrolls towards the top left
  float wheel_y = 0.0f;
  std::vector<std::filesystem::path> dropped;  // files dropped on the window this frame
  bool files_hovering = false;       // files being dragged over the window (where the system says so)
  std::optional<CapturedImage> capture;  // the window capture asked for in an earlier frame

  // The first unconsumed press of the key with exactly these Ctrl and Shift states; consumed on
  // return. Alt must be up, so Alt Gr combinations never trigger a shortcut.
  bool take_press(Key key, bool ctrl, bool shift);
  bool empty() const;
  void clear();
};

// Scroll offsets (GLFW's unit: lines) in points.
inline constexpr float wheel_points_per_line = 50.0f;

using InputClock = std::chrono::steady_clock;

// One thing the user did, kept in arrival order until a frame hands it to the GUI toolkit. The
// toolkit reads the pointer and the keys once per frame, so events that arrive together are
// spread over as many frames as it needs to see each of them.
struct UserEvent {
  enum class Kind : std::uint8_t { Move, Leave, Button, Wheel, Key, Text };
  Kind kind = Kind::Move;
  float x = 0.0f;  // Move, Button: pointer position in window units; Wheel: offsets in lines
  float y = 0.0f;
  int button = 0;     // Button: GLFW's numbering
  bool down = false;  // Button
  InputClock::time_point time;  // Button: when the window system says it happened
  KeyEvent key;                 // Key; the key None when only the modifiers changed
  KeyModifiers modifiers;       // Button, Key: held at the event
  std::uint32_t codepoint = 0;  // Text
};

// How many events from the front of the queue the next frame takes (at least one when there
// is any): each button and each key changes at most once per frame, one button per frame, a
// click is seen where it happened and before the pointer moves on, and typed text does not
// share a frame with a key change, so the toolkit sees every press and release in order.
std::size_t events_for_next_frame(std::span<const UserEvent> queue);

// The desktop's double click: the longest time between the two presses and the farthest the
// pointer may move, in window units.
struct DoubleClickRule {
  std::chrono::milliseconds interval{400};
  float distance = 5.0f;
};

// Counts clicks by the times the window system gave the presses, so a double click is one
// whatever the frame rate: a press repeats the previous one when it is of the same button,
// within the interval and near enough.
class ClickCounter {
 public:
  bool repeats(int button, InputClock::time_point time, float x, float y, const DoubleClickRule& rule);

 private:
  struct Press {
    int button = 0;
    InputClock::time_point time;
    float x = 0.0f;
    float y = 0.0f;
  };
  std::optional<Press> last_;
};

// Which physical keys hold each logical key down. Two keys that give the same logical key
// (Enter and keypad Enter, "+" and keypad "+") hold it together: it goes up with the last of
// them, and a release is told with the key its press gave.
class HeldKeys {
 public:
  // `scancode` names the physical key: the window library's key code is the same for every
  // key it does not know.
  void press(int scancode, Key key);
  struct Release {
    Key key = Key::None;
    bool last = true;  // no other physical key holds it any more
  };
  // Nothing when that physical key was not held (its press was never seen, or dropped).
  std::optional<Release> release(int scancode);
  bool held(Key key) const;

 private:
  std::vector<std::pair<int, Key>> down_;
};

// The modifiers held, from the window library's bits. The library reports a modifier key's own
// press or release (`glfw_key`, `down`) with the state before it: that key's change is applied.
KeyModifiers modifiers_of(int mods, int glfw_key = -1, bool down = false);

// A key's press, repeat or release as the window library reports it.
struct WindowKey {
  int glfw_key = -1;  // the library's key code; -1 for every key it does not know
  int scancode = 0;   // the physical key
  int action = 0;     // the library's press, release or repeat
  int mods = 0;       // the library's modifier bits, as they were before this event
  const char* layout_name = nullptr;  // what the keyboard layout prints on the key, if anything
};

// The event a key queues, if any. A modifier passes as a change of the modifiers alone; a press
// is kept in `held` under its physical key so that its release is told with the key the press
// gave; while input is dropped (`dropping`) nothing new is pressed, but releases still pass.
std::optional<UserEvent> key_event(HeldKeys& held, const WindowKey& key, bool dropping);

// After input the toolkit may need a few frames to show its result (a popup closing, an area
// sizing itself to its content, a value written back): frames go on until one draws exactly
// what the one before drew, and at most `most` frames after the input. A frame without input
// that shows something new (a toast raised by a job, a job's result), or in which the toolkit
// held a new area back to measure it, gets a few such frames too (`after_change`), so what
// changed is seen whole without waiting for the pointer to move.
class SettleFrames {
 public:
  static constexpr int most = 12;
  static constexpr int after_change = 3;
  void input_taken() {
    left_ = most;
    previous_.reset();
  }
  // The hash of what a frame drew, and whether the toolkit held back an area that it shows in
  // the next frame; true while another frame is wanted.
  bool drawn(std::uint64_t hash, bool held_back = false);

 private:
  int left_ = 0;
  std::optional<std::uint64_t> previous_;
};

}  // namespace ondarine
