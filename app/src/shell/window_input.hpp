// The window's input on its way to the GUI toolkit and the application. GLFW's callbacks queue
// every pointer, key and text event in arrival order, each button event with the time the
// window system gave it; every frame takes its share of the queue (events_for_next_frame), so
// a press and its release that arrive together reach the toolkit in two frames, and double
// clicks are counted from the events' own times at the desktop's interval. Input that arrives
// while a native dialog holds the UI thread is dropped, pointer motion included; only the place
// where the pointer rests once the dialog has gone is handed on, so hover follows it.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/window_events.hpp"
#include "shell/input_queue.hpp"

struct GLFWwindow;
struct ImGuiIO;

namespace ondarine {

class WindowInput {
 public:
  // Installs the callbacks on the window; the object must outlive them.
  explicit WindowInput(GLFWwindow* window);
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  // Reads what the window system has, at once or after waiting up to `timeout` for something.
  void poll();
  void wait(std::chrono::milliseconds timeout);

  // Everything that arrived up to now goes unread, but releases of buttons and keys held from
  // before still count (nothing stays pressed). For after a native dialog.
  void drop_arrived();

  // Something asks for a frame: queued input, or a window event (size, focus, exposure).
  bool frame_wanted() const { return !queue_.empty() || window_event_; }
  bool has_queued() const { return !queue_.empty(); }

  // Gives the toolkit this frame's share of the queue and fills `events` with the same keys,
  // text and wheel for the application. `points_per_unit` converts window units to points.
  // True when any input was handed over or the window changed (size, focus, exposure).
  bool feed(ImGuiIO& io, float points_per_unit);

  // The application's view of this frame's input (dropped files and captures land here too).
  InputEvents events;

  // Where the window's inner area is on the screen, as the window system last told: for a save
  // made when it can no longer be asked (the display is gone), from any thread.
  int place_x() const { return place_x_.load(); }
  int place_y() const { return place_y_.load(); }

 private:
  friend struct WindowInputCallbacks;
  void push(UserEvent event);
  bool dropping() const;
  platform::EventTime button_time(int button, bool down);

  GLFWwindow* window_;
  std::deque<UserEvent> queue_;
  std::vector<platform::ButtonStamp> stamps_;  // read before GLFW handled them, oldest first
  ClickCounter clicks_;
  bool window_event_ = true;  // the first frame
  bool dropping_ = false;
  void give_pointer_place();

  std::vector<int> buttons_down_;  // as the window system reported them
  HeldKeys keys_down_;
  float cursor_x_ = 0.0f;
  float cursor_y_ = 0.0f;
  bool moved_while_dropping_ = false;
  bool left_while_dropping_ = false;
  std::atomic<int> place_x_{0};
  std::atomic<int> place_y_{0};
};

// Whether the toolkit's last frame held back an area it shows in the next one (a new
// auto-sized area is hidden while it is measured): that next frame must come.
bool toolkit_held_back_area();

}  // namespace ondarine
