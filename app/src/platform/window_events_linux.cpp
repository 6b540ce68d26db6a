// X11: the button events are read from Xlib's queue of GLFW's own display connection before
// GLFW takes them; each carries the X server's time.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/window_events.hpp"

namespace ondarine::platform {

namespace {

struct Peeked {
  std::vector<ButtonStamp>* stamps;
  EventTime now;
};

SystemClockMap& clock_map() {
  static SystemClockMap map;
  return map;
}

// GLFW's numbering of X buttons: 1 left, 3 right, 2 middle; 4 to 7 are the wheel; 8 and up
// are the extra buttons from GLFW's fourth on.
std::optional<int> glfw_button(unsigned int x_button) {
  switch (x_button) {
    case Button1: return GLFW_MOUSE_BUTTON_LEFT;
    case Button2: return GLFW_MOUSE_BUTTON_MIDDLE;
    case Button3: return GLFW_MOUSE_BUTTON_RIGHT;
    default: break;
  }
  if (x_button >= 8) return static_cast<int>(x_button) - 4;
  return std::nullopt;
}

// Sees every queued event and takes none of them. Pointer and key events also teach the clock
// map, so the freshest of them sets the offset before the next click is timed.
Bool note_button(Display*, XEvent* event, XPointer data) {
  auto* peeked = reinterpret_cast<Peeked*>(data);
  if (event->type == MotionNotify) (void)clock_map().map(static_cast<std::uint32_t>(event->xmotion.time), peeked->now);
  if (event->type == KeyPress || event->type == KeyRelease) {
    (void)clock_map().map(static_cast<std::uint32_t>(event->xkey.time), peeked->now);
  }
  if (event->type == ButtonPress || event->type == ButtonRelease) {
    if (const std::optional<int> button = glfw_button(event->xbutton.button)) {
      peeked->stamps->push_back({*button, event->type == ButtonPress,
                                 clock_map().map(static_cast<std::uint32_t>(event->xbutton.time), peeked->now)});
    }
  }
  return False;
}

std::mutex loss_mutex;
DisplayLoss loss;  // under loss_mutex
std::filesystem::path loss_folder;  // under loss_mutex: removed at the end
std::atomic<bool> loss_watched{false};
std::atomic<bool> loss_handled{false};

// Xlib's I/O error handler: it must not return (Xlib would end the process itself).
int display_lost(Display*) {
  thread_local bool inside = false;
  const bool again = inside;
  inside = true;
  if (!again && loss_handled.exchange(true)) {
    // Another thread noticed it first: it saves and ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  DisplayLoss what;
  std::filesystem::path folder;
  {
    std::lock_guard lock(loss_mutex);
    what = loss;
    folder = loss_folder;
  }
  // The line first and straight to the descriptor: it is said whatever the save then meets.
  const std::string line = what.message + "\n";
  if (!again) {
    (void)::write(STDERR_FILENO, line.data(), line.size());
    if (what.save) what.save();
  }
  // Also when the save itself met the lost display: whatever it wrote there goes with the folder.
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  std::_Exit(1);
}

}  // namespace

std::vector<ButtonStamp> waiting_button_stamps() {
  std::vector<ButtonStamp> stamps;
  Display* display = glfwGetX11Display();
  if (display == nullptr) return stamps;
  Peeked peeked{&stamps, std::chrono::steady_clock::now()};
  XEvent unused;
  XCheckIfEvent(display, &unused, note_button, reinterpret_cast<XPointer>(&peeked));
  return stamps;
}

std::optional<EventTime> current_message_time() { return std::nullopt; }

bool wait_for_window_events(std::chrono::milliseconds timeout) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return false;
  if (XPending(display) > 0) return true;
  std::vector<pollfd> watched{{ConnectionNumber(display), POLLIN, 0}};
  const ToolkitWait toolkit = toolkit_wait();
  for (const ToolkitWait::Descriptor& descriptor : toolkit.descriptors)
    watched.push_back({descriptor.fd, descriptor.events, 0});
  if (toolkit.timeout) timeout = std::min(timeout, *toolkit.timeout);
  ::poll(watched.data(), watched.size(), static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
  return true;
}

void sync_window_events() {
  if (Display* display = glfwGetX11Display()) XSync(display, False);
}

void show_window(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) {
    glfwShowWindow(window);
    return;
  }
  XMapWindow(display, glfwGetX11Window(window));
  XFlush(display);
  glfwFocusWindow(window);
}

void on_display_lost(DisplayLoss what) {
  {
    std::lock_guard lock(loss_mutex);
    loss = std::move(what);
  }
  loss_watched = true;
  XSetIOErrorHandler(display_lost);
}

void keep_display_lost_handler() {
  if (loss_watched) XSetIOErrorHandler(display_lost);
}

void remove_when_display_lost(std::filesystem::path folder) {
  std::lock_guard lock(loss_mutex);
  loss_folder = std::move(folder);
}

void set_uncovered_colour(GLFWwindow* window, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  Display* display = glfwGetX11Display();
  if (display == nullptr || window == nullptr) return;
  const ::Window handle = glfwGetX11Window(window);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, handle, &attributes) == 0 || attributes.visual == nullptr) return;
  const Visual& visual = *attributes.visual;
  // A true-colour visual: each channel goes where its mask says.
  const auto place = [](std::uint8_t value, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1ul) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
  };
  XSetWindowBackground(display, handle,
                       place(red, visual.red_mask) | place(green, visual.green_mask) | place(blue, visual.blue_mask));
  XFlush(display);
}

}  // namespace ondarine::platform
