// The screenshot mode: a normal window run that applies its command-line options on the first
// frame, waits until the window has been settled for 45 frames, captures the window into an
// image file, prints one line and closes the window.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace ondarine {

inline constexpr std::uint32_t shot_settled_frames_needed = 45;
// After this many frames every frame counts as settled, so a document that never settles is
// still captured.
inline constexpr std::uint32_t shot_settle_frame_limit = 1200;
// Frames to wait for a capture the shell was asked for before the run gives up.
inline constexpr std::uint32_t shot_capture_wait_limit = 600;

// Writes the capture as an 8-bit RGBA image in the format the path's extension names (PNG).
// Errors: too few bytes for the size, an extension naming no supported format, the write error.
std::expected<void, std::string> write_capture(const std::filesystem::path& path, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> rgba);

// "capture {path} ({W}×{H})".
std::string capture_line(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// "capture : écriture impossible ({error})".
std::string capture_error_line(const std::string& error);

// The process's exit status after the window closes: 0 unless the screenshot run failed.
int screenshot_exit_status();
void set_screenshot_exit_status(int status);

}  // namespace ondarine
