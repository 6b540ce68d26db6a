// What the user did between two frames, in the program's own terms: keys by the character they
// produce (so Ctrl+Z is Ctrl+Z on an AZERTY keyboard too), typed text, the wheel in points and
// dropped files. The shell fills it from the window's callbacks; the App reads it and marks the
// key presses it takes as consumed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace ondarine
