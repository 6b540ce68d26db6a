// ffmpeg assembling an animation's MP4 while the window goes on: started once the frames are
// written, then asked each frame whether it has ended, never waited for. Its standard output goes
// to the null device; its standard error is kept (its last lines) from a pipe read only for what
// it holds, so it can never stop on a full pipe for long, nor make the window wait.
// ffmpeg writes an unfinished file beside the MP4, created for this run alone, which replaces the
// MP4 (through a link, as every export writes) only once ffmpeg has ended well: exit code 0,
// nothing on its standard error, and a whole MP4 in the file. An ffmpeg that reports success over
// a cut file (a full disk, say) has not made the MP4. So an earlier export's MP4 under that name
// stays as it was through a failure, a stop or the window closed while ffmpeg runs, and the
// unfinished file is removed then: nothing cut is left that could pass for the MP4. The frames
// are not touched, nor is any file this run did not create.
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
    NotMade,      // ffmpeg could not start, failed, was stopped or ended without a whole MP4
    InUse,        // the MP4 there is held open by another program: ffmpeg was not started
    NotReplaced,  // ffmpeg made the MP4, but it could not replace the one there: it stays as `file`
  };
  Kind kind = Kind::NotMade;
  std::string detail;          // ffmpeg's last error line, or the system's message; may be empty
  std::filesystem::path file;  // InUse: the MP4 held open; NotReplaced: where the new MP4 is
  friend bool operator==(const Mp4Problem&, const Mp4Problem&) = default;
};

// Whether the file is a whole MP4: its top-level boxes follow one another exactly to the end of
// the file (a 64-bit size and a last box "to the end" read as such), among them an ftyp, a moov
// (the index, written last) and an mdat. Only the boxes' headers are read.
bool is_whole_mp4(const std::filesystem::path& file);

// The last line of a program's error output that holds anything but blanks, as UTF-8 text;
// empty when there is none. Carriage returns end lines too.
std::string last_error_line(std::string_view error_output);

class Mp4Assembly {
 public:
  // Creates the unfinished file beside the file `output` names (its link's target when it is a
  // link), then starts `ffmpeg` with `args` followed by that file, named as an MP4 ("-f mp4")
  // since its name does not say so. Nothing is started, and nothing left, when the unfinished
  // file cannot be made (NotMade, the system's message), when the MP4 there is held open by
  // another program (InUse) or when ffmpeg cannot start (NotMade, the system's message).
  static std::expected<Mp4Assembly, Mp4Problem> start(const std::filesystem::path& ffmpeg,
                                                      std::vector<std::string> args,
                                                      std::filesystem::path output);
  Mp4Assembly(Mp4Assembly&& other) noexcept;
  Mp4Assembly& operator=(Mp4Assembly&& other) noexcept;
  Mp4Assembly(const Mp4Assembly&) = delete;
  Mp4Assembly& operator=(const Mp4Assembly&) = delete;
  ~Mp4Assembly();

  // Where ffmpeg is, without waiting. Once it has ended the answer stays the same; by then the
  // MP4 has been replaced, or the unfinished file removed (or kept, when only the replacement
  // failed).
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
  Mp4Assembly(platform::ChildProcess child, std::filesystem::path output, platform::TemporaryFile unfinished,
              platform::RemovedOnSignal watch);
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
