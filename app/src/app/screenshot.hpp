// The screenshot mode: a normal window run that applies its command-line options on the first
// frame, waits until the window has been settled for 45 frames, captures the window into an
// image file, prints one line and closes the window.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/cli_options.hpp"

namespace ondarine {

inline constexpr std::uint32_t shot_settled_frames_needed = 45;
// After this many frames every frame counts as settled, so a document that never settles is
// still captured.
inline constexpr std::uint32_t shot_settle_frame_limit = 1200;
// Frames to wait for a capture the shell was asked for before the run gives up.
inline constexpr std::uint32_t shot_capture_wait_limit = 600;

// What the screenshot run does in a frame.
enum class ShotStep : std::uint8_t {
  Nothing,         // counting, or waiting for the capture
  ApplyOptions,    // first frame: the options are applied
  RequestCapture,  // the 45th settled frame: the capture is asked of the window
  WriteCapture,    // the capture arrived: write it and close the window
  GiveUp,          // the capture never arrived: report it and close the window
};

// Advances the run's counters for one frame. `settled`: no export job runs, no status text is
// shown and the current document is fully rendered; `capture_delivered`: this frame's input
// holds the capture.
ShotStep next_shot_step(ShotOptions& shot, bool settled, bool capture_delivered);

// Writes the capture as an 8-bit RGBA image in the format the path's extension names (PNG).
// Errors: too few bytes for the size, an extension naming no supported format, the write error.
std::expected<void, std::string> write_capture(const std::filesystem::path& path, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> rgba);

// "capture {path} ({W}×{H})".
std::string capture_line(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// "capture : écriture impossible ({error})".
std::string capture_error_line(const std::string& error);

// "export : échec ({error})".
std::string export_error_line(const std::string& error);

// "export : {warning}".
std::string export_warning_line(const std::string& warning);

struct App;
struct ShellFrame;

// The screenshot step at the end of every frame; nothing outside a screenshot run.
void run_screenshot_mode(App& app, ShellFrame& frame);

// An export job ended on the error `error`: a screenshot run writes the export's error line on
// standard error and ends with status 1, its capture written all the same. Nothing outside a
// screenshot run.
void report_failed_export(App& app, const std::string& error);

// An export job ended with its files written but something missing (no MP4 without ffmpeg): a
// screenshot run says so on standard error and still succeeds. Nothing outside a screenshot run.
void report_export_warning(App& app, const std::string& warning);

// How far the screenshot run got, for the process's end.
enum class ShotOutcome : std::uint8_t {
  Pending,  // no capture written or refused yet
  Written,  // the capture line was printed
  Failed,   // an error line was printed
};
ShotOutcome screenshot_outcome();
void set_screenshot_outcome(ShotOutcome outcome);

// "capture non prise : la fenêtre a été fermée": the window closed before the capture was written.
std::string capture_not_taken_line();

// The process's exit status once the window has closed: 0 outside a screenshot run and after a
// written capture (unless the run's export failed, which counts as Failed), 1 otherwise. A run
// whose window closed before any capture (the user closed it, or a failure ended it) has its
// line for standard error in `line`.
struct ShotEnd {
  int status = 0;
  std::optional<std::string> line;
};
ShotEnd screenshot_run_end(bool screenshot_run, ShotOutcome outcome);

}  // namespace ondarine
