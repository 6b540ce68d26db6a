#include "video/mp4_assembly.hpp"

#include <system_error>
#include <utility>

namespace ondarine {

std::expected<Mp4Assembly, std::string> Mp4Assembly::start(const std::filesystem::path& ffmpeg,
                                                         const std::vector<std::string>& args,
                                                         std::filesystem::path output) {
  // Looked at before ffmpeg can open it.
  std::optional<Earlier> earlier = earlier_file(output);
  auto child = platform::ChildProcess::spawn(ffmpeg, args, platform::ErrorOutput::Discard,
                                             platform::StandardOutput::Discard);
  if (!child) return std::unexpected(child.error());
  return Mp4Assembly(std::move(*child), std::move(output), earlier);
}

std::optional<Mp4Assembly::Earlier> Mp4Assembly::earlier_file(const std::filesystem::path& output) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(output, error)) return std::nullopt;
  Earlier earlier;
  earlier.size = std::filesystem::file_size(output, error);
  if (error) return std::nullopt;
  earlier.modified = std::filesystem::last_write_time(output, error);
  if (error) return std::nullopt;
  return earlier;
}

Mp4Assembly::Mp4Assembly(platform::ChildProcess child, std::filesystem::path output, std::optional<Earlier> earlier)
    : child_(std::move(child)), output_(std::move(output)), earlier_(earlier) {}

// The moved-from assembly owns no ffmpeg: its end must not remove the file the other one makes.
Mp4Assembly::Mp4Assembly(Mp4Assembly&& other) noexcept
    : child_(std::exchange(other.child_, std::nullopt)),
      output_(std::move(other.output_)),
      earlier_(other.earlier_),
      state_(other.state_) {}

Mp4Assembly& Mp4Assembly::operator=(Mp4Assembly&& other) noexcept {
  if (this != &other) {
    stop();
    child_ = std::exchange(other.child_, std::nullopt);
    output_ = std::move(other.output_);
    earlier_ = other.earlier_;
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
  // Only what this run wrote goes: a file as it was before ffmpeg started is an earlier one.
  if (state_ == AssemblyState::Failed && (!earlier_ || earlier_file(output_) != earlier_)) {
    std::error_code ignored;
    std::filesystem::remove(output_, ignored);
  }
  return state_;
}

}  // namespace ondarine
