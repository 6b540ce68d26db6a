// The facts of a video (frame size, frame rate, duration) asked of ffprobe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

struct VideoInfo {
  std::uint32_t width = 0;   // frame width as delivered upright, never 0 in a probed value
  std::uint32_t height = 0;  // frame height as delivered upright, never 0 in a probed value
  float duration = 0.0f;     // seconds; 0 when unknown
  float fps = 0.0f;          // frames per second; 0 when unknown
};

// "num/den" or a plain number; an unreadable numerator gives 0, an unreadable denominator 1,
// and a denominator of 0 or less leaves the numerator undivided.
float parse_frame_rate(std::string_view text);

// Reads ffprobe's "key=value" lines. A stream rotated by a quarter turn has its width and
// height swapped, because ffmpeg delivers its frames turned upright.
VideoInfo parse_probe_output(std::string_view text);

// The ffprobe arguments for one video.
std::vector<std::string> probe_arguments(const std::filesystem::path& video);

// Runs ffprobe and waits for it. Errors: "ffprobe introuvable", the system's message when it
// cannot start, "vidéo illisible (...)" with ffprobe's message when no video size came back.
std::expected<VideoInfo, std::string> probe_video(const std::filesystem::path& video);

}  // namespace ondarine
