// A time range of a video delivered by ffmpeg as raw RGBA frames through a pipe, read one
// frame at a time. Dropping the reader kills ffmpeg, closes the pipe and waits for the process,
// so no ffmpeg is left behind, even one blocked on a full pipe.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {

class FrameReader {
 public:
  FrameReader(platform::ChildProcess child, std::uint32_t width, std::uint32_t height);
  FrameReader(FrameReader&& other) noexcept;
  FrameReader& operator=(FrameReader&& other) noexcept;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint64_t frames() const { return frames_; }

  // Kill, close the pipe, wait. Reading afterwards gives nothing.
  void release();

 private:
  friend std::optional<std::vector<std::uint8_t>> read_video_frame(FrameReader& reader);

  std::optional<platform::ChildProcess> child_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint64_t frames_ = 0;
  bool ended_ = false;
};

// ffmpeg's arguments for frames from start to end seconds at the given rate: "-ss" only when
// start is above 0, "-t" only when end is above start, and at least 0.1 frames per second.
std::vector<std::string> frame_arguments(const std::filesystem::path& video, float start,
                                         float end, float fps);

// Numbers as ffmpeg reads them: the shortest decimal form of the 32-bit float, no exponent.
std::string ffmpeg_number(float value);

// Starts ffmpeg on the video. width and height are the probed frame size. Errors:
// "ffmpeg introuvable", "taille de vidéo nulle", "vidéo trop grande (...)" when one frame
// would exceed 512 MiB, the system's message when it cannot start.
std::expected<FrameReader, std::string> open_video_frames(const std::filesystem::path& video,
                                                          float start, float end, float fps,
                                                          std::uint32_t width,
                                                          std::uint32_t height);

// The next width x height x 4 bytes; nothing at the end of the stream, on a read error or when
// the last frame is partial.
std::optional<std::vector<std::uint8_t>> read_video_frame(FrameReader& reader);

}  // namespace ondarine
