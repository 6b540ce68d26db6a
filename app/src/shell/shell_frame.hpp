// What the window shell hands the application each frame: the input since the last frame, the
// size of the window in points and pixels, repaint requests (callable from any thread), and the
// commands the application gives the window (title, close, capture).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/input_queue.hpp"

namespace ondarine {

class GpuContext;
class GuiRenderer;

using RepaintClock = std::chrono::steady_clock;

// The next moment the frame loop must draw, shared with worker threads. Each request wakes the
// loop (through the wake function) so it can shorten its sleep.
class RepaintSignal {
 public:
  using Wake = void (*)();
  explicit RepaintSignal(Wake wake = nullptr) : wake_(wake) {}

  void request() { request_at(RepaintClock::now()); }
  void request_after(std::chrono::milliseconds delay) { request_at(RepaintClock::now() + delay); }
  void request_at(RepaintClock::time_point when);

  // The earliest requested moment, if any; taking it clears it when it has come.
  std::optional<RepaintClock::time_point> deadline() const;
  bool take_due(RepaintClock::time_point now);

 private:
  Wake wake_;
  mutable std::mutex mutex_;
  std::optional<RepaintClock::time_point> deadline_;
};

// The GPU render state of the window: the device's shared context and the GUI renderer in which
// textures are registered.
struct ShellRenderState {
  std::shared_ptr<GpuContext> gpu;
  GuiRenderer* renderer = nullptr;
};

struct ShellFrame {
  InputEvents& input;
  float ppp = 1.0f;              // physical pixels per point
  float width_points = 0.0f;     // inner size of the window
  float height_points = 0.0f;
  ShellRenderState render;
  std::shared_ptr<RepaintSignal> repaint;

  // Commands, carried out by the shell after the frame.
  std::optional<std::string> new_title;
  bool close_requested = false;
  bool capture_requested = false;

  void set_title(std::string title) { new_title = std::move(title); }
  void close() { close_requested = true; }
  // The capture of the window as drawn in this frame arrives in a later frame's input.
  void request_capture() { capture_requested = true; }
  void request_repaint() { repaint->request(); }
  void request_repaint_after(std::chrono::milliseconds delay) { repaint->request_after(delay); }
};

}  // namespace ondarine
