// What the window library does not tell about input: when each pointer button event really
// happened, by the window system's clock, so clicks are timed whatever the frame rate; and
// waiting for the window connection without taking its events, so they can be read first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace ondarine::platform {

using EventTime = std::chrono::steady_clock::time_point;

struct ButtonStamp {
  int button = 0;  // GLFW's numbering
  bool down = false;
  EventTime time;
};

// The button events waiting for the window, oldest first, with their times; read without
// taking them, just before the window library handles them. Empty where the system keeps no
// such queue (Windows, which gives current_message_time instead).
std::vector<ButtonStamp> waiting_button_stamps();

// The time of the message being handled, where the system keeps one; none elsewhere.
std::optional<EventTime> current_message_time();

// Waits until the window connection has something to read or the time is up. False when it
// cannot wait by itself; the caller then waits through the window library. Where the desktop
// toolkit runs beside the window (GTK, once a dialog or the clipboard started it), its own
// descriptors and timers wake the wait too, so it is served when it has something to do (another
// program asks for our clipboard) and an idle window sleeps.
bool wait_for_window_events(std::chrono::milliseconds timeout);

// Ends a wait_for_window_events under way on another thread, or the next one, at once: for a
// thread that asks the window to act (a signal's close, a finished render). The window library's
// own wake may not reach that wait, since another thread's write to the window connection can
// read what the server sends into Xlib's queue, where the wait does not look. Safe from any
// thread; nothing where the window library's wake suffices (Windows).
void wake_window_wait();

// What the desktop toolkit waits on: descriptors with poll's event bits, and the longest sleep
// before its next timer (none: no timer). Empty while the toolkit has not started. Defined
// where the wait above polls descriptors itself (X11, beside GTK).
struct ToolkitWait {
  struct Descriptor {
    int fd = -1;
    short events = 0;
  };
  std::vector<Descriptor> descriptors;
  std::optional<std::chrono::milliseconds> timeout;
};
ToolkitWait toolkit_wait();

// Makes the window system hand over every event it made so far.
void sync_window_events();

// Maps the window without waiting for the window manager to show it: GLFW 3.3's show waits for
// the window to become visible, and a manager that never maps it (one still starting) holds the
// start for ever. The window then takes the focus, as a shown window does.
void show_window(GLFWwindow* window);

// The display going away under the window (the X server ends): the window system's library
// would end the process on the spot, from inside whichever call noticed it, on whichever thread
// made it. In its place `save` runs, `message` goes to standard error on a line of its own, and
// the process ends with exit code 1 without running static destructors (a worker may still use
// the GPU device). `save` may only write files: nothing of the window system or the GPU can be
// used any more. Nothing happens where the system has no such connection (Windows).
struct DisplayLoss {
  std::string message;
  std::function<void()> save;  // empty: nothing to save
};
void on_display_lost(DisplayLoss loss);
// A desktop toolkit started later (GTK, by a dialog or the clipboard) puts its own handler in
// place, which ends the process without saving: ours is put back after whatever may start it
// (nothing before on_display_lost was first called).
void keep_display_lost_handler();
// A folder of this run alone (a screenshot run's store) that the end on a lost display removes
// with its content, after `save`, which may write into it: that end runs no destructor that
// would. An empty path forgets it.
void remove_when_display_lost(std::filesystem::path folder);

// The colour the window system paints where the window is uncovered before the program draws
// it again: a dialog closed in front of a busy window (a long write after a save dialog) leaves
// this colour, not its own picture, until the next frame. Nothing where the system composes
// windows itself (Windows).
void set_uncovered_colour(GLFWwindow* window, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The window's last picture as the GPU drew it: `width` x `height` pixels of 4 bytes, the top
// row first, blue first when `bgra` (red first otherwise); the fourth byte is unused.
struct WindowPicture {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bgra = true;
};
// Gives the picture the window shows now; none while it is not known (no frame yet, or one is
// being drawn).
using WindowPictureSource = std::function<std::optional<WindowPicture>()>;

// Whether the window system keeps a picture of every window itself, so that a window whose
// frame loop is held (by a native dialog) still shows its last frame when it is uncovered or
// restored: Windows' desktop composition does; X11 shows the window's background instead.
bool system_keeps_window_picture();

// While a native dialog or a clipboard read runs GTK's loop (on a connection of its own), nothing
// reads the window's connection: the window manager's ping (_NET_WM_PING) goes unanswered, so
// that a close asked meanwhile gets the window called hung and offered to be killed, and an
// uncovered or restored window shows only its background. One pass: takes from the connection
// only the pings of `window`, answered as the window library does, and the exposures of `window`
// that `picture` paints, painted from it; every other event, a close among them and an exposure
// while there is no picture, stays queued for the window library once the wait has ended. X11
// only.
void serve_window_under_dialog(GLFWwindow* window, const WindowPictureSource& picture);
// The descriptor of the window's connection (-1: none). X11 only.
int window_connection();

// Turns a window system time (milliseconds on a 32-bit clock of its own) into the process's
// monotonic clock. The two clocks differ by a fixed offset that is learnt from the freshest
// event seen: the age of an event is never negative.
class SystemClockMap {
 public:
  EventTime map(std::uint32_t system_ms, EventTime now);

 private:
  std::optional<std::uint32_t> offset_;  // (now in ms) - system time, modulo 2^32, at its least
};

}  // namespace ondarine::platform
