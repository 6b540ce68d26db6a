/*
 * Turns GLFW's callbacks into one ordered queue of events and hands it, a frame's share at a time,
 * to the toolkit's IO and to `events`. poll() makes GLFW run the callbacks, which queue, merge or
 * drop what they get; feed() then empties part of the queue. Dropped files and focus changes go
 * round the queue, straight to `events` and to the toolkit. A toolkit context must be current
 * whenever callbacks can run, since the focus one uses it.
 */
#include "shell/window_input.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace ondarine {

namespace {

// Relies on the user pointer set by the constructor, with no null check: nothing else may take
// over that pointer.
WindowInput& input_of(GLFWwindow* window) { return *static_cast<WindowInput*>(glfwGetWindowUserPointer(window)); }

template <typename T>
bool erase_value(std::vector<T>& values, T value) {
  auto found = std::ranges::find(values, value);
  if (found == values.end()) return false;
  values.erase(found);
  return true;
}

// Overwrites all four from the event itself, so a modifier released unseen does not stay on.
void apply_modifiers(ImGuiIO& io, const KeyModifiers& modifiers) {
  io.KeyCtrl = modifiers.ctrl;
  io.KeyShift = modifiers.shift;
  io.KeyAlt = modifiers.alt;
  io.KeySuper = modifiers.super;
}

}  // namespace

// Static functions, since GLFW takes plain function pointers. Those that set `window_event_` do so
// even for input they then drop, so a frame is still asked for.
struct WindowInputCallbacks {
  static void key(GLFWwindow* window, int glfw_key, int scancode, int action, int mods) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    const WindowKey key{glfw_key, scancode, action, mods, glfwGetKeyName(glfw_key, scancode)};
    if (std::optional<UserEvent> event = key_event(input.keys_down_, key, input.dropping())) input.push(*event);
  }

  static void character(GLFWwindow* window, unsigned int codepoint) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    if (input.dropping()) return;
    UserEvent event;
    event.kind = UserEvent::Kind::Text;
    event.codepoint = codepoint;
    input.push(event);
  }

  static void mouse_button(GLFWwindow* window, int button, int action, int mods) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    const bool down = action == GLFW_PRESS;
    // Asked before the drop tests: a dropped event must use up its stamp too, or a later event of
    // the same button could match it.
    const platform::EventTime time = input.button_time(button, down);
    if (down) {
      if (input.dropping()) return;
      input.buttons_down_.push_back(button);
    } else if (!erase_value(input.buttons_down_, button) && input.dropping()) {
      // A release with no recorded press, met while dropping: its press was dropped as well. The
      // erase runs first in the condition, so a button held from before leaves the list and its
      // release is queued even now.
      return;
    }
    UserEvent event;
    event.kind = UserEvent::Kind::Button;
    event.button = button;
    event.down = down;
    event.time = time;
    // GLFW gives no position with a button, so the last one reported goes along with it.
    event.x = input.cursor_x_;
    event.y = input.cursor_y_;
    event.modifiers = modifiers_of(mods);
    input.push(event);
  }

  static void scroll(GLFWwindow* window, double x, double y) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    if (input.dropping()) return;
    UserEvent event;
    event.kind = UserEvent::Kind::Wheel;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    input.push(event);
  }

  static void cursor(GLFWwindow* window, double x, double y) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    // Kept up to date even while dropping, because give_pointer_place() reads it afterwards.
    input.cursor_x_ = static_cast<float>(x);
    input.cursor_y_ = static_cast<float>(y);
    // The path is dropped with the rest; where the pointer ended is given after the dialog.
    if (input.dropping()) {
      input.moved_while_dropping_ = true;
      return;
    }
    // Consecutive moves: only the last position matters.
    if (!input.queue_.empty() && input.queue_.back().kind == UserEvent::Kind::Move) {
      // Moves to (10, 10) and (12, 15) in a row leave one event at (12, 15); a button event
      // between them keeps both, so order against clicks holds.
      input.queue_.back().x = input.cursor_x_;
      input.queue_.back().y = input.cursor_y_;
      return;
    }
    UserEvent event;
    event.kind = UserEvent::Kind::Move;
    event.x = input.cursor_x_;
    event.y = input.cursor_y_;
    input.push(event);
  }

  static void enter(GLFWwindow* window, int entered) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    if (entered) return;  // GLFW reports the position with the entry
    if (input.dropping()) {
      input.left_while_dropping_ = true;
      return;
    }
    UserEvent event;
    event.kind = UserEvent::Kind::Leave;
    input.push(event);
  }

  // The path strings are GLFW's and last only for the callback, so they are converted here.
  static void drop(GLFWwindow* window, int count, const char** paths) {
    WindowInput& input = input_of(window);
    input.window_event_ = true;
    if (input.dropping()) return;
    // GLFW hands over the names in UTF-8.
    for (int i = 0; i < count; ++i) input.events.dropped.push_back(platform::path_from_utf8(paths[i]));
  }

  static void focus(GLFWwindow* window, int focused) {
    input_of(window).window_event_ = true;
    ImGui::GetIO().AddFocusEvent(focused != 0);
  }

  static void window_changed(GLFWwindow* window) { input_of(window).window_event_ = true; }

  // Leaves `window_event_` alone: moving the window asks for no new frame.
  static void moved(GLFWwindow* window, int x, int y) {
    input_of(window).place_x_ = x;
    input_of(window).place_y_ = y;
  }
};

WindowInput::WindowInput(GLFWwindow* window) : window_(window) {
  // Must come before any callback can run, the direct calls below included, as they all find the
  // object through it.
  glfwSetWindowUserPointer(window, this);
  glfwSetKeyCallback(window, WindowInputCallbacks::key);
  glfwSetCharCallback(window, WindowInputCallbacks::character);
  glfwSetMouseButtonCallback(window, WindowInputCallbacks::mouse_button);
  glfwSetScrollCallback(window, WindowInputCallbacks::scroll);
  glfwSetCursorPosCallback(window, WindowInputCallbacks::cursor);
  glfwSetCursorEnterCallback(window, WindowInputCallbacks::enter);
  glfwSetDropCallback(window, WindowInputCallbacks::drop);
  glfwSetWindowFocusCallback(window, WindowInputCallbacks::focus);
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { WindowInputCallbacks::window_changed(w); });
  glfwSetWindowRefreshCallback(window, WindowInputCallbacks::window_changed);
  glfwSetWindowPosCallback(window, WindowInputCallbacks::moved);
  {
    // GLFW reports only changes, so the starting place is asked for; without it a save before the
    // first move would record 0, 0.
    int x = 0;
    int y = 0;
    glfwGetWindowPos(window, &x, &y);
    WindowInputCallbacks::moved(window, x, y);
  }
  // A pointer already resting over the window may send nothing until it moves, so its place is
  // queued now.
  if (glfwGetWindowAttrib(window, GLFW_HOVERED)) {
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    WindowInputCallbacks::cursor(window, x, y);
  }
}

void WindowInput::push(UserEvent event) { queue_.push_back(event); }

bool WindowInput::dropping() const { return dropping_ || platform::native_dialog_open(); }

platform::EventTime WindowInput::button_time(int button, bool down) {
  // Takes the oldest stamp of the same button and direction, and discards it with all those before
  // it, which GLFW has already passed. With down at 100, up at 150 and down at 300, the first
  // press gets 100, the release 150 and the next press 300.
  auto found = std::ranges::find_if(stamps_, [&](const platform::ButtonStamp& s) {
    return s.button == button && s.down == down;
  });
  if (found != stamps_.end()) {
    const platform::EventTime time = found->time;
    stamps_.erase(stamps_.begin(), found + 1);
    return time;
  }
  if (auto time = platform::current_message_time()) return *time;
  return InputClock::now();
}

void WindowInput::poll() {
  // Read before glfwPollEvents() takes the events away; what is left unmatched is cleared so that
  // it cannot date a later event.
  stamps_ = platform::waiting_button_stamps();
  glfwPollEvents();
  stamps_.clear();
}

void WindowInput::wait(std::chrono::milliseconds timeout) {
  // GLFW's own wait takes the events without their times; it serves where the platform cannot
  // wait by itself (and refuses a timeout that is not positive).
  if (timeout.count() > 0 && !platform::wait_for_window_events(timeout)) {
    // GLFW wants seconds: 250 ms becomes 0.25. Callbacks run here with no stamps, so button_time()
    // falls back to the message time or the clock.
    glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
  }
  poll();
}

void WindowInput::drop_arrived() {
  platform::sync_window_events();
  // Holds for this one poll; events queued earlier stay in the queue.
  dropping_ = true;
  poll();
  dropping_ = false;
  give_pointer_place();
}

void WindowInput::give_pointer_place() {
  // The toolkit's hover follows the pointer to where it rests now, without replaying its path.
  const bool moved = std::exchange(moved_while_dropping_, false);
  const bool left = std::exchange(left_while_dropping_, false);
  if (!moved && !left) return;
  UserEvent event;
  // Asks where the pointer is now rather than trusting the flags: one that left and came back
  // gives a move, not a leave.
  if (!glfwGetWindowAttrib(window_, GLFW_HOVERED)) {
    event.kind = UserEvent::Kind::Leave;
  } else {
    event.kind = UserEvent::Kind::Move;
    event.x = cursor_x_;
    event.y = cursor_y_;
  }
  push(event);
}

bool toolkit_held_back_area() {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return false;
  // A new auto-sized area (the toast, a popup) is hidden in its first frame while the toolkit
  // measures it; a child out of sight is hidden every frame and does not count.
  for (const ImGuiWindow* window : context->Windows) {
    if (window->Active && window->Hidden && (window->Flags & ImGuiWindowFlags_ChildWindow) == 0) return true;
  }
  return false;
}

bool WindowInput::feed(ImGuiIO& io, float points_per_unit) {
  const bool window_changed = std::exchange(window_event_, false);
  // What exceeds this share stays queued, which keeps frame_wanted() true until a later frame
  // takes it.
  const std::size_t count = events_for_next_frame(std::vector<UserEvent>(queue_.begin(), queue_.end()));
  for (std::size_t i = 0; i < count; ++i) {
    const UserEvent event = queue_.front();
    queue_.pop_front();
    switch (event.kind) {
      case UserEvent::Kind::Move:
        // For a 1600-unit window with 1600 pixels at scale 2 the factor is 0.5, so x = 300 becomes
        // 150 points.
        io.MousePos = ImVec2(event.x * points_per_unit, event.y * points_per_unit);
        break;
      case UserEvent::Kind::Leave:
        // The toolkit's own mark for having no pointer.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case UserEvent::Kind::Button: {
        io.MousePos = ImVec2(event.x * points_per_unit, event.y * points_per_unit);
        apply_modifiers(io, event.modifiers);
        if (event.down) {
          // The toolkit counts a repeated click by its own frame times; it is told the answer
          // the event times give instead.
          const DoubleClickRule rule{platform::double_click_interval(),
                                     static_cast<float>(platform::double_click_distance())};
          const bool repeated = clicks_.repeats(event.button, event.time, event.x, event.y, rule);
          // The toolkit compares the time since the last click with this: FLT_MAX always passes,
          // -1 never does. The distance limit is lifted because the rule above has already judged
          // it.
          io.MouseDoubleClickTime = repeated ? FLT_MAX : -1.0f;
          io.MouseDoubleClickMaxDist = FLT_MAX;
        }
        // Buttons beyond the toolkit's array are not passed on, though their position and
        // modifiers still are.
        if (event.button >= 0 && event.button < IM_ARRAYSIZE(io.MouseDown)) io.MouseDown[event.button] = event.down;
        break;
      }
      case UserEvent::Kind::Wheel:
        // Added up, as one share may hold several wheel events; the frame loop zeroes the sums
        // after drawing.
        io.MouseWheelH += event.x;
        io.MouseWheel += event.y;
        events.wheel_x += event.x * wheel_points_per_line;
        events.wheel_y += event.y * wheel_points_per_line;
        break;
      case UserEvent::Kind::Key:
        apply_modifiers(io, event.modifiers);
        // A key without a logical counterpart still updates the modifiers, but has no slot in
        // KeysDown.
        if (event.key.key != Key::None) {
          io.KeysDown[static_cast<int>(event.key.key)] = event.key.pressed;
          events.keys.push_back(event.key);
        }
        break;
      case UserEvent::Kind::Text: {
        io.AddInputCharacter(event.codepoint);
        // Room for four UTF-8 bytes and the terminator; U+00E9 takes two bytes and the zero.
        char utf8[5];
        events.text += ImTextCharToUtf8(utf8, event.codepoint);
        break;
      }
    }
  }
  return count > 0 || window_changed;
}

}  // namespace ondarine
