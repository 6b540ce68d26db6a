// The window shell: one GLFW window with a Vulkan surface on the device the program's
// GpuContext uses, the GUI toolkit's context, and the frame loop that calls the application.
//
// Each turn of the loop either sleeps until input arrives, a repaint request comes due (requests
// can come from any thread) or the auto-save interval ends, ticks the application of a minimised
// window, or draws a frame (plan_turn): it hands the application its share of the queued input
// (window_input.hpp), draws the toolkit's output with the GUI renderer, waits for that frame on
// the GPU and presents it; after input, frames go on until the drawing stops changing. A close
// is looked for before and after the application draws and while the GPU is waited for: once it
// is asked, no frame is drawn or shown any more. A native dialog that the application opens holds
// its frame; meanwhile the window still answers the window manager and shows its last frame
// (platform::DialogOwner), and what it was asked, a close among it, waits for the dialog's end.
// At exit, after a close or a GPU failure alike, it asks the application to save once more,
// writes its store and releases the GPU objects in order (window_gpu.hpp); what the GPU still
// runs after a short wait keeps what it uses, rather than hold the close for it. A display lost
// under the window saves the same files and ends the process there (platform/window_events.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_frame.hpp"

struct ImGuiContext;

namespace ondarine {

// The application the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual void update(ShellFrame& frame) = 0;
  // In place of update while the window is minimised, when a repaint it asked for comes due:
  // the work that goes on unseen (jobs, exports, a growing pattern). Nothing is drawn, and the
  // input waits for the window to be shown again.
  virtual void tick(ShellFrame&) {}
  // Every auto-save interval and once at exit.
  virtual void save() = 0;
};

// What the application is built from, once the window and the device exist.
struct ShellCreation {
  ShellRenderState render;
  std::shared_ptr<RepaintSignal> repaint;
  ImGuiContext* gui = nullptr;
  float ppp = 1.0f;
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(ShellCreation&)>;

struct WindowIcon {
  int side = 0;
  std::vector<std::uint8_t> rgba;  // side x side x 4
};

struct ShellOptions {
  std::string title = "Ondarine";
  std::string app_id = "ondarine";  // the X11 class and instance name
  float width = 1360.0f;            // inner size in points
  float height = 860.0f;
  float min_width = 1240.0f;
  float min_height = 700.0f;
  std::optional<WindowIcon> icon;
  std::filesystem::path store;      // the shell's store file; empty: none
  std::chrono::seconds autosave_interval{30};
  // Loads the Khronos validation layer; every message it reports is kept for the report.
  bool validation = false;
  // Where the system keeps no picture of the window, each frame is copied for the window to show
  // again while a native dialog holds the frame loop (platform::DialogOwner). Off for the
  // benchmark that measures what the copy costs.
  bool keep_last_picture = true;
  // For tests: the present of this frame (counted from 1 over the frames submitted) fails with
  // this Vulkan result, as a lost surface or device makes it fail. 0: never.
  std::uint64_t failing_present = 0;
  std::int32_t failing_present_result = 0;
};

struct ShellReport {
  std::uint64_t frames = 0;  // submitted to be shown; a frame during which a close came is not
  std::vector<std::string> validation_messages;
  // The GPU device was left to what still used it (a worker thread, or the window's last frame
  // behind a long render): the caller ends the process without running static destructors
  // under it (everything the user asked for is saved by then).
  bool device_left = false;
  // The GPU failed during the session (the error's text). The application saved and the window
  // closed as at a close; the caller tells the user and ends the process as after one.
  std::optional<std::string> gpu_failure;
};

// The Vulkan result named in an error's text ("VK_ERROR_DEVICE_LOST"), or the whole text when it
// names none.
std::string gpu_error_name(std::string_view error);

// What the frame loop knows at the top of each turn.
struct TurnFacts {
  bool minimised = false;      // iconified, or the framebuffer is 0 x 0 now
  bool settling = false;       // the toolkit's drawing still changes after input
  bool input_waiting = false;  // input, a window event or a capture waits for the toolkit
  bool repaint_due = false;    // a requested repaint has come
};

enum class TurnPlan : std::uint8_t {
  Draw,  // read what has arrived without sleeping, then draw a frame
  Wait,  // sleep until the window has input, a repaint comes due or the next save
  Tick,  // a repaint came due while nothing can be drawn: the application ticks, unseen
};

// What a turn of the frame loop does. A minimised window keeps its input queued until it is
// shown again; it ticks when the application asked for it and sleeps otherwise.
TurnPlan plan_turn(const TurnFacts& facts);

// How every error about the window itself (not the GPU) begins.
inline constexpr std::string_view window_failure_prefix = "fenêtre : ";

// The line on standard error when the display goes away under the window (the X server ends);
// what a close saves is written too, then the process ends with exit code 1.
inline constexpr std::string_view display_lost_line = "Error: fenêtre : l'affichage a été perdu";

// Runs until the window closes. An error when the window, the Vulkan surface, the adapter or
// the device cannot be had; the application is never created then. A GPU failure once the
// window runs ends the run as a close does, reported in `gpu_failure`.
std::expected<ShellReport, std::string> run_shell(const ShellOptions& options, const AppCreator& create_app);

}  // namespace ondarine
