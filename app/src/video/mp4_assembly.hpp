// ffmpeg assembling an animation's MP4 while the window goes on: started once the frames are
// written, then asked each frame whether it has ended, never waited for. Its output streams go to
// the null device, so it can never stop on a full pipe that nobody reads.
// ffmpeg writes an unfinished file beside the MP4, which takes the MP4's name only once ffmpeg has
// ended well. So an earlier export's MP4 under that name stays as it was through a failure, a stop
// or the window closed while ffmpeg runs, and the unfinished file is removed then: nothing cut is
// left that could pass for the MP4. The frames are not touched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ondarine {

enum class AssemblyState : std::uint8_t {
  Running,
  Made,    // ffmpeg ended with exit code 0 and its file took the MP4's name
  Failed,  // ffmpeg ended on an error or was stopped, or its file could not take the name
};

// Where ffmpeg writes until it has ended well: the MP4's name followed by ".part", which no
// player or file browser takes for a finished MP4.
std::filesystem::path unfinished_mp4_path(const std::filesystem::path& mp4);

class Mp4Assembly {
 public:
  // Starts `ffmpeg` with `args` followed by the file it writes, the unfinished file beside
  // `output`, named as an MP4 ("-f mp4") since its name does not say so. The system's message
  // when it cannot start.
  static std::expected<Mp4Assembly, std::string> start(const std::filesystem::path& ffmpeg,
                                                      std::vector<std::string> args,
                                                      std::filesystem::path output);
  Mp4Assembly(Mp4Assembly&& other) noexcept;
  Mp4Assembly& operator=(Mp4Assembly&& other) noexcept;
  Mp4Assembly(const Mp4Assembly&) = delete;
  Mp4Assembly& operator=(const Mp4Assembly&) = delete;
  ~Mp4Assembly();

  // Where ffmpeg is, without waiting. Once it has ended the answer stays the same; by then the
  // MP4 has been replaced, or the unfinished file removed.
  AssemblyState poll();

  // Stops ffmpeg when it still runs, waits for its end and removes the unfinished file. An
  // assembly that has ended is left as it is.
  void stop();

  const std::filesystem::path& output() const { return output_; }

 private:
  Mp4Assembly(platform::ChildProcess child, std::filesystem::path output);
  // Takes the exit code: the MP4 replaced by ffmpeg's whole file, or that file removed.
  AssemblyState end_with(int exit_code);

  std::optional<platform::ChildProcess> child_;
  std::filesystem::path output_;
  AssemblyState state_ = AssemblyState::Running;
};

}  // namespace ondarine
