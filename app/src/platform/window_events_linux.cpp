// X11: the button events are read from Xlib's queue of GLFW's own display connection before
// GLFW takes them; each carries the X server's time. While a dialog holds the frame loop, the
// window manager's pings and the window's exposures are taken from the same queue and served.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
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

// Where a true-colour visual's mask puts a channel's byte.
class ChannelPlace {
 public:
  explicit ChannelPlace(unsigned long mask) {
    if (mask == 0) return;
    while (((mask >> shift_) & 1ul) == 0) ++shift_;
    top_ = mask >> shift_;
  }
  unsigned long operator()(std::uint8_t value) const {
    if (top_ == 255) return static_cast<unsigned long>(value) << shift_;
    return ((static_cast<unsigned long>(value) * top_ + 127) / 255) << shift_;
  }

 private:
  int shift_ = 0;
  unsigned long top_ = 0;
};

unsigned long place(std::uint8_t value, unsigned long mask) { return ChannelPlace(mask)(value); }

struct PingAtoms {
  Display* display = nullptr;
  Atom protocols = None;
  Atom ping = None;
};

const PingAtoms& ping_atoms(Display* display) {
  static PingAtoms atoms;
  if (atoms.display != display) {
    atoms.display = display;
    atoms.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    atoms.ping = XInternAtom(display, "_NET_WM_PING", False);
  }
  return atoms;
}

struct PingOf {
  ::Window window;
  const PingAtoms* atoms;
};

// The window manager's ping to the window, and none of the window's other messages.
Bool is_ping(Display*, XEvent* event, XPointer data) {
  const auto* of = reinterpret_cast<const PingOf*>(data);
  if (event->type != ClientMessage || event->xclient.window != of->window || event->xclient.format != 32) return False;
  return event->xclient.message_type == of->atoms->protocols &&
                 static_cast<Atom>(event->xclient.data.l[0]) == of->atoms->ping
             ? True
             : False;
}

struct Area {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;  // past the last column
  int y1 = 0;
};

struct ExposureOf {
  ::Window window;
  int width;  // of the picture that paints it
  int height;
};

// An exposure of the window that the picture paints at least in part. Any other is left to the
// window library, which draws the window again once the wait is over.
Bool is_painted_exposure(Display*, XEvent* event, XPointer data) {
  const auto* of = reinterpret_cast<const ExposureOf*>(data);
  if (event->type != Expose || event->xexpose.window != of->window) return False;
  const XExposeEvent& area = event->xexpose;
  return area.x < of->width && area.y < of->height && area.x + area.width > 0 && area.y + area.height > 0 ? True
                                                                                                          : False;
}

// Puts the exposed areas of the window back from the picture; what lies outside the picture (a
// window grown meanwhile) keeps the background. False when nothing could be painted (a window
// that is not true colour, no memory for the image).
bool paint_picture(Display* display, ::Window handle, const WindowPicture& picture, const std::vector<Area>& areas) {
  Area bounds{static_cast<int>(picture.width), static_cast<int>(picture.height), 0, 0};
  for (const Area& area : areas) {
    bounds.x0 = std::min(bounds.x0, std::max(area.x0, 0));
    bounds.y0 = std::min(bounds.y0, std::max(area.y0, 0));
    bounds.x1 = std::max(bounds.x1, std::min(area.x1, static_cast<int>(picture.width)));
    bounds.y1 = std::max(bounds.y1, std::min(area.y1, static_cast<int>(picture.height)));
  }
  if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, handle, &attributes) == 0 || attributes.visual == nullptr ||
      attributes.visual->c_class != TrueColor)
    return false;
  const Visual& visual = *attributes.visual;
  const int width = bounds.x1 - bounds.x0;
  const int height = bounds.y1 - bounds.y0;
  XImage* image = XCreateImage(display, attributes.visual, static_cast<unsigned int>(attributes.depth), ZPixmap, 0,
                               nullptr, static_cast<unsigned int>(width), static_cast<unsigned int>(height), 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  // The image is laid out in this machine's byte order; Xlib turns it into the server's.
  const bool whole_words = image->bits_per_pixel == 32;
  if (whole_words) image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  const int red = picture.bgra ? 2 : 0;
  const int blue = picture.bgra ? 0 : 2;
  const ChannelPlace red_place(visual.red_mask);
  const ChannelPlace green_place(visual.green_mask);
  const ChannelPlace blue_place(visual.blue_mask);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source =
        picture.pixels + (static_cast<std::size_t>(bounds.y0 + y) * picture.width + bounds.x0) * 4;
    char* row = image->data + static_cast<std::size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < width; ++x, source += 4) {
      const unsigned long pixel = red_place(source[red]) | green_place(source[1]) | blue_place(source[blue]);
      if (whole_words) {
        const auto word = static_cast<std::uint32_t>(pixel);
        std::memcpy(row + static_cast<std::size_t>(x) * 4, &word, 4);
      } else {
        XPutPixel(image, x, y, pixel);
      }
    }
  }
  GC gc = XCreateGC(display, handle, 0, nullptr);
  for (const Area& area : areas) {
    const int x0 = std::max(area.x0, bounds.x0);
    const int y0 = std::max(area.y0, bounds.y0);
    const int x1 = std::min(area.x1, bounds.x1);
    const int y1 = std::min(area.y1, bounds.y1);
    if (x1 <= x0 || y1 <= y0) continue;
    XPutImage(display, handle, gc, image, x0 - bounds.x0, y0 - bounds.y0, x0, y0, static_cast<unsigned int>(x1 - x0),
              static_cast<unsigned int>(y1 - y0));
  }
  XFreeGC(display, gc);
  XDestroyImage(image);  // frees the pixels too
  return true;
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

namespace {

// A byte in this pipe ends the wait; made on first use, never closed.
int wake_pipe[2] = {-1, -1};
std::once_flag wake_pipe_made;

int wake_reader() {
  std::call_once(wake_pipe_made, [] {
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  });
  return wake_pipe[0];
}

}  // namespace

void wake_window_wait() {
  if (wake_reader() < 0) return;
  const char byte = 1;
  (void)!::write(wake_pipe[1], &byte, 1);  // a full pipe wakes the wait as well
}

bool wait_for_window_events(std::chrono::milliseconds timeout) {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return false;
  if (XPending(display) > 0) return true;
  std::vector<pollfd> watched{{ConnectionNumber(display), POLLIN, 0}};
  const int woken = wake_reader();
  if (woken >= 0) watched.push_back({woken, POLLIN, 0});
  const ToolkitWait toolkit = toolkit_wait();
  for (const ToolkitWait::Descriptor& descriptor : toolkit.descriptors)
    watched.push_back({descriptor.fd, descriptor.events, 0});
  if (toolkit.timeout) timeout = std::min(timeout, *toolkit.timeout);
  ::poll(watched.data(), watched.size(), static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
  // The wakes asked so far are answered by this return.
  char bytes[64];
  while (woken >= 0 && ::read(woken, bytes, sizeof bytes) > 0) {
  }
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
  XSetWindowBackground(display, handle,
                       place(red, visual.red_mask) | place(green, visual.green_mask) | place(blue, visual.blue_mask));
  XFlush(display);
}

bool system_keeps_window_picture() { return false; }

void serve_window_under_dialog(GLFWwindow* window, const WindowPictureSource& picture) {
  Display* display = glfwGetX11Display();
  if (display == nullptr || window == nullptr) return;
  const ::Window handle = glfwGetX11Window(window);
  PingOf ping_of{handle, &ping_atoms(display)};
  XEvent event;
  while (XCheckIfEvent(display, &event, is_ping, reinterpret_cast<XPointer>(&ping_of))) {
    // The answer goes to the root window, where the window manager listens (the EWMH's rule).
    const ::Window root = DefaultRootWindow(display);
    event.xclient.window = root;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  }
  // An exposure is taken only to be painted: without a picture (none kept, or no frame finished
  // yet) it stays queued, so the window library still draws that part once the wait is over.
  const std::optional<WindowPicture> shown = picture ? picture() : std::nullopt;
  if (shown && shown->pixels != nullptr) {
    ExposureOf of{handle, static_cast<int>(shown->width), static_cast<int>(shown->height)};
    std::vector<XEvent> taken;
    std::vector<Area> exposed;
    while (XCheckIfEvent(display, &event, is_painted_exposure, reinterpret_cast<XPointer>(&of))) {
      taken.push_back(event);
      exposed.push_back({event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                         event.xexpose.y + event.xexpose.height});
    }
    // Put back at the head of the queue in their own order when they could not be painted.
    if (!exposed.empty() && !paint_picture(display, handle, *shown, exposed))
      for (auto back = taken.rbegin(); back != taken.rend(); ++back) XPutBackEvent(display, &*back);
  }
  XFlush(display);
}

int window_connection() {
  Display* display = glfwGetX11Display();
  return display == nullptr ? -1 : ConnectionNumber(display);
}

}  // namespace ondarine::platform
