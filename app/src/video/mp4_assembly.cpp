#include "video/mp4_assembly.hpp"

#include <system_error>
#include <utility>

#include "video/find_tool.hpp"

namespace ondarine {

std::filesystem::path unfinished_mp4_path(const std::filesystem::path& mp4) {
  std::filesystem::path unfinished = mp4;
  unfinished += ".part";
  return unfinished;
}

std::expected<Mp4Assembly, std::string> Mp4Assembly::start(const std::filesystem::path& ffmpeg,
                                                         std::vector<std::string> args,
                                                         std::filesystem::path output) {
  args.insert(args.end(), {"-f", "mp4", ffmpeg_input_arg(unfinished_mp4_path(output))});
  auto child = platform::ChildProcess::spawn(ffmpeg, args, platform::ErrorOutput::Discard,
                                             platform::StandardOutput::Discard);
  if (!child) return std::unexpected(child.error());
  return Mp4Assembly(std::move(*child), std::move(output));
}

Mp4Assembly::Mp4Assembly(platform::ChildProcess child, std::filesystem::path output)
    : child_(std::move(child)), output_(std::move(output)) {}

// The moved-from assembly owns no ffmpeg: its end must not remove the file the other one makes.
Mp4Assembly::Mp4Assembly(Mp4Assembly&& other) noexcept
    : child_(std::exchange(other.child_, std::nullopt)),
      output_(std::move(other.output_)),
      state_(other.state_) {}

Mp4Assembly& Mp4Assembly::operator=(Mp4Assembly&& other) noexcept {
  if (this != &other) {
    stop();
    child_ = std::exchange(other.child_, std::nullopt);
    output_ = std::move(other.output_);
    state_ = other.state_;
  }
  return *this;
}

Mp4Assembly::~Mp4Assembly() { stop(); }

AssemblyState Mp4Assembly::poll() {
  if (state_ != AssemblyState::Running || !child_) return state_;
  const std::optional<int> code = child_->try_wait();
  return code ? end_with(*code) : AssemblyState::Running;
}

void Mp4Assembly::stop() {
  if (!child_ || poll() != AssemblyState::Running) return;
  child_->kill();
  child_->wait();
  end_with(-1);
}

AssemblyState Mp4Assembly::end_with(int exit_code) {
  const std::filesystem::path unfinished = unfinished_mp4_path(output_);
  std::error_code error;
  if (exit_code == 0) {
    // The rename replaces an earlier MP4 in one step (on Windows too, where the standard library
    // moves with replacement); a file that cannot take the name is no MP4 made.
    std::filesystem::rename(unfinished, output_, error);
    if (!error) return state_ = AssemblyState::Made;
  }
  std::filesystem::remove(unfinished, error);
  return state_ = AssemblyState::Failed;
}

}  // namespace ondarine
