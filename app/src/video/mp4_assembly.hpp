// ffmpeg making an animation's MP4 while the window goes on, asked each frame, never waited for.
//
// Invariant: the MP4's name holds the earlier file or a whole new MP4, never a cut one. ffmpeg
// writes a file of this run's own beside it (beside a link's target), which takes the name only
// once ffmpeg has ended well; a failed or cut one is removed, and no other file is ever touched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/signals.hpp"

namespace ondarine {

enum class AssemblyState : std::uint8_t {
  Running,
  Made,    // ffmpeg made a whole MP4 and it replaced the MP4
  Failed,  // no new MP4 under the MP4's name: problem() says why
};

// Why an assembly put no new MP4 under the MP4's name.
struct Mp4Problem {
  enum class Kind : std::uint8_t {
    NotMade,      // ffmpeg failed, was stopped or ended without a whole MP4
    NotStarted,   // ffmpeg was not started: its unfinished file could not be made, or ffmpeg not run
    InUse,        // the MP4 there is held open by another program: ffmpeg was not started
    NotReplaced,  // ffmpeg made the MP4, but it could not replace the one there: it stays as `file`
  };
  Kind kind = Kind::NotMade;
  // NotMade: ffmpeg's last error line, may be empty. NotStarted: "{path} : {message}" of the file
  // that could not be made or of ffmpeg. InUse: the system's message. NotReplaced: the system's
  // message, then why the MP4 is not under its kept name when it is not.
  std::string detail;
  std::filesystem::path file;  // InUse: the MP4 held open; NotReplaced: where the new MP4 is
  friend bool operator==(const Mp4Problem&, const Mp4Problem&) = default;
};

// The name a finished MP4 is kept under when it cannot replace the file at `target`: its
// unfinished name with the run's suffix before the extension (".clip_anim.tmp-PID-N.mp4"
// beside ".clip_anim.mp4.tmp-PID-N"), so that it opens as a video.
std::filesystem::path kept_mp4_path(const std::filesystem::path& unfinished, const std::filesystem::path& target);

// The last line of a program's error output that holds anything but blanks, as UTF-8 text;
// empty when there is none. Carriage returns end lines too.
std::string last_error_line(std::string_view error_output);

class Mp4Assembly {
 public:
  // Creates the unfinished file beside the file `output` names (its link's target when it is a
  // link), then starts `ffmpeg` with `args` followed by that file, named as an MP4 ("-f mp4")
  // since its name does not say so. Nothing is started, and nothing left, when the unfinished
  // file cannot be made or ffmpeg cannot start (NotStarted), or when the MP4 there is held open
  // by another program (InUse).
  static std::expected<Mp4Assembly, Mp4Problem> start(const std::filesystem::path& ffmpeg,
                                                      std::vector<std::string> args,
                                                      std::filesystem::path output);
  Mp4Assembly(Mp4Assembly&& other) noexcept;
  Mp4Assembly& operator=(Mp4Assembly&& other) noexcept;
  Mp4Assembly(const Mp4Assembly&) = delete;
  Mp4Assembly& operator=(const Mp4Assembly&) = delete;
  ~Mp4Assembly();

  // Where ffmpeg is, without waiting. Once it has ended the answer stays the same; by then the
  // MP4 has been replaced, or the unfinished file removed. When only the replacement failed, the
  // finished MP4 is kept beside it, named for a video player (kept_mp4_path), or, when that name
  // cannot be had, under its unfinished name.
  AssemblyState poll();

  // Stops ffmpeg and everything it started when it still runs, waits for its end and removes the
  // unfinished file. An assembly that has ended is left as it is.
  void stop();

  const std::filesystem::path& output() const { return output_; }
  // The file ffmpeg writes.
  const std::filesystem::path& unfinished() const { return unfinished_; }
  // Why no new MP4 took the MP4's name, once Failed.
  const std::optional<Mp4Problem>& problem() const { return problem_; }

 private:
  Mp4Assembly(platform::ChildProcess child, std::filesystem::path output, platform::TemporaryFile unfinished);
  // Keeps what ffmpeg has written on its standard error since the last time, its last lines only.
  void take_error_output();
  // Takes the exit code: the MP4 replaced by ffmpeg's whole file, or that file removed.
  AssemblyState end_with(int exit_code);
  AssemblyState fail(Mp4Problem problem);

  std::optional<platform::ChildProcess> child_;
  std::filesystem::path output_;
  std::filesystem::path target_;      // the file the MP4 replaces: output_, or its link's target
  std::filesystem::path unfinished_;
  // A signal that ends the program at once while ffmpeg writes removes the unfinished file.
  platform::RemovedOnSignal watch_;
  std::string error_output_;
  AssemblyState state_ = AssemblyState::Running;
  std::optional<Mp4Problem> problem_;
};

}  // namespace ondarine
