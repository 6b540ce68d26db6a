/*
 * Decides frame by frame when a screenshot run captures its window, writes the picture as PNG, and
 * words its messages and exit status. The counters live in the caller's ShotOptions, so each call
 * moves the run on by one frame. The outcome is shared by the whole process: it is set as the run
 * ends and read once the window has closed.
 */
#include "app/screenshot.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "video/find_tool.hpp"

namespace ondarine {
namespace {

std::atomic<ShotOutcome> outcome{ShotOutcome::Pending};

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path_utf8(path.extension());
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes of a UTF-8 name can be.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

ShotStep next_shot_step(ShotOptions& shot, bool settled, bool capture_delivered) {
  if (!shot.started) {
    shot.started = true;
    return ShotStep::ApplyOptions;
  }
  ++shot.frames;
  // This is a total, not a streak: an unsettled frame adds nothing but does not reset it. If
  // nothing ever settles, counting starts at frame 1201 and the capture is requested at frame
  // 1245, the options frame not included.
  if (settled || shot.frames > shot_settle_frame_limit) ++shot.settled_frames;
  if (!shot.capture_requested) {
    if (shot.settled_frames < shot_settled_frames_needed) return ShotStep::Nothing;
    shot.capture_requested = true;
    return ShotStep::RequestCapture;
  }
  // Tested before the limit, so a capture arriving on the last frame is still written; the 601st
  // frame without one gives up.
  if (capture_delivered) return ShotStep::WriteCapture;
  // A capture the shell never delivers must not leave the window open for ever.
  return ++shot.frames_since_request > shot_capture_wait_limit ? ShotStep::GiveUp : ShotStep::Nothing;
}

std::expected<void, std::string> write_capture(const std::filesystem::path& path, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> rgba) {
  // Widened before multiplying, so the product is not cut to 32 bits. 1920×1080 needs 8294400
  // bytes; surplus bytes are left out of the PNG.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || rgba.size() < needed) {
    return std::unexpected("image de " + std::to_string(width) + "×" + std::to_string(height) +
                           " : " + std::to_string(rgba.size()) + " octets au lieu de " + std::to_string(needed));
  }
  if (lower_extension(path) != ".png") {
    return std::unexpected("format d'image non pris en charge : « " + path_utf8(path.extension()) + " »");
  }
  const auto bytes = encode_png(width, height, PngColor::Rgba, 8, rgba.first(needed), std::nullopt);
  return write_file(path, bytes);
}

std::string capture_line(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  return "capture " + path_utf8(path) + " (" + std::to_string(width) + "×" + std::to_string(height) + ")";
}

std::string capture_error_line(const std::string& error) { return "capture : écriture impossible (" + error + ")"; }

std::string export_error_line(const std::string& error) { return "export : échec (" + error + ")"; }

std::string export_warning_line(const std::string& warning) { return "export : " + warning; }

ShotOutcome screenshot_outcome() { return outcome.load(); }
void set_screenshot_outcome(ShotOutcome value) { outcome.store(value); }

std::string capture_not_taken_line() { return "capture non prise : la fenêtre a été fermée"; }

ShotEnd screenshot_run_end(bool screenshot_run, ShotOutcome value) {
  if (!screenshot_run) return {};
  switch (value) {
    case ShotOutcome::Written: return {};
    case ShotOutcome::Failed: return {1, std::nullopt};  // its line is printed already
    case ShotOutcome::Pending: break;
  }
  // Still pending after the window closed means no line was printed yet, so this one explains the
  // status 1.
  return {1, capture_not_taken_line()};
}

}  // namespace ondarine
