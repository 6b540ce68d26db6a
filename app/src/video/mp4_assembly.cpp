#include "video/mp4_assembly.hpp"

#include <system_error>
#include <utility>

namespace ondarine {

std::expected<Mp4Assembly, std::string> Mp4Assembly::start(const std::filesystem::path& ffmpeg,
                                                         const std::vector<std::string>& args,
                                                         std::filesystem::path output) {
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
  state_ = exit_code == 0 ? AssemblyState::Made : AssemblyState::Failed;
  if (state_ == AssemblyState::Failed) {
    std::error_code ignored;
    std::filesystem::remove(output_, ignored);
  }
  return state_;
}

}  // namespace ondarine
