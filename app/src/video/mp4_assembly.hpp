// ffmpeg assembling an animation's frames into its MP4 while the window goes on: started once the
// frames are written, then asked each frame whether it has ended, never waited for. Its output
// streams go to the null device, so it can never stop on a full pipe that nobody reads.
// Dropped while ffmpeg still runs (the window closed meanwhile), it stops ffmpeg and removes the
// file ffmpeg had begun: a cut MP4 plays as if it were whole. The frames are not touched. A file
// that ffmpeg never touched (it failed before it opened its output) is not this run's: an
// earlier export's MP4 under the same name stays.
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
  Made,    // ffmpeg ended with exit code 0: the MP4 is whole
  Failed,  // ffmpeg ended on an error, or was stopped: no MP4 of this run is left under the name
};

class Mp4Assembly {
 public:
  // Starts `ffmpeg` with `args`, which write `output`. The system's message when it cannot start.
  static std::expected<Mp4Assembly, std::string> start(const std::filesystem::path& ffmpeg,
                                                      const std::vector<std::string>& args,
                                                      std::filesystem::path output);
  Mp4Assembly(Mp4Assembly&& other) noexcept;
  Mp4Assembly& operator=(Mp4Assembly&& other) noexcept;
  Mp4Assembly(const Mp4Assembly&) = delete;
  Mp4Assembly& operator=(const Mp4Assembly&) = delete;
  ~Mp4Assembly();

  // Where ffmpeg is, without waiting. Once it has ended the answer stays the same; a failed
  // run's file is removed then.
  AssemblyState poll();

  // Stops ffmpeg when it still runs, waits for its end and removes what it had written. An
  // assembly that has ended is left as it is.
  void stop();

  const std::filesystem::path& output() const { return output_; }

 private:
  // What stood under the output's name before ffmpeg started: its size and modification time.
  // ffmpeg writes the file in place, so an earlier file it opened has changed in both or one.
  struct Earlier {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const Earlier&) const = default;
  };
  static std::optional<Earlier> earlier_file(const std::filesystem::path& output);

  Mp4Assembly(platform::ChildProcess child, std::filesystem::path output, std::optional<Earlier> earlier);
  // Takes the exit code: a failure leaves no file that could pass for the MP4.
  AssemblyState end_with(int exit_code);

  std::optional<platform::ChildProcess> child_;
  std::filesystem::path output_;
  std::optional<Earlier> earlier_;
  AssemblyState state_ = AssemblyState::Running;
};

}  // namespace ondarine
