#include "video/mp4_assembly.hpp"

#include <system_error>
#include <utility>

#include "base/unicode.hpp"
#include "video/find_tool.hpp"
#include "video/mp4_boxes.hpp"

namespace ondarine {

namespace {

// Enough of ffmpeg's error output for its last lines; a chatty ffmpeg never grows it further.
constexpr std::size_t kept_error_bytes = 16 * 1024;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::filesystem::path kept_mp4_path(const std::filesystem::path& unfinished, const std::filesystem::path& target) {
  const std::string name = platform::path_to_utf8(unfinished.filename());
  const std::size_t suffix = name.rfind(".tmp-");
  const std::string run = suffix == std::string::npos ? std::string() : name.substr(suffix);
  return unfinished.parent_path() /
         platform::path_from_utf8(platform::temporary_name(platform::path_to_utf8(target.stem()), run + ".mp4"));
}

std::string last_error_line(std::string_view error_output) {
  std::size_t end = error_output.size();
  while (end > 0) {
    while (end > 0 && blank(error_output[end - 1])) --end;
    if (end == 0) break;
    std::size_t begin = end;
    while (begin > 0 && error_output[begin - 1] != '\n' && error_output[begin - 1] != '\r') --begin;
    std::string_view line = error_output.substr(begin, end - begin);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.empty()) return lossy_utf8(line);
    end = begin;
  }
  return {};
}

std::expected<Mp4Assembly, Mp4Problem> Mp4Assembly::start(const std::filesystem::path& ffmpeg,
                                                         std::vector<std::string> args,
                                                         std::filesystem::path output) {
  auto unfinished = platform::create_temporary_file(output);
  if (!unfinished) return std::unexpected(Mp4Problem{Mp4Problem::Kind::NotStarted, unfinished.error(), {}});
  std::error_code error;
  // Found before ffmpeg's work, rather than after it: the MP4 could not take its place.
  if (auto replaceable = platform::check_replaceable(unfinished->target); !replaceable) {
    std::filesystem::remove(unfinished->path, error);
    return std::unexpected(Mp4Problem{Mp4Problem::Kind::InUse, replaceable.error(), unfinished->target});
  }
  args.insert(args.end(), {"-f", "mp4", ffmpeg_input_arg(unfinished->path)});
  auto child = platform::ChildProcess::spawn(ffmpeg, args, platform::ErrorOutput::Pipe,
                                             platform::StandardOutput::Discard);
  if (!child) {
    std::filesystem::remove(unfinished->path, error);
    return std::unexpected(
        Mp4Problem{Mp4Problem::Kind::NotStarted, platform::path_to_text(ffmpeg) + " : " + child.error(), {}});
  }
  return Mp4Assembly(std::move(*child), std::move(output), std::move(*unfinished));
}

Mp4Assembly::Mp4Assembly(platform::ChildProcess child, std::filesystem::path output,
                         platform::TemporaryFile unfinished)
    : child_(std::move(child)),
      output_(std::move(output)),
      target_(std::move(unfinished.target)),
      unfinished_(std::move(unfinished.path)),
      watch_(std::move(unfinished.watch)) {}

// The moved-from assembly owns no ffmpeg: its end must not remove the file the other one makes.
Mp4Assembly::Mp4Assembly(Mp4Assembly&& other) noexcept
    : child_(std::exchange(other.child_, std::nullopt)),
      output_(std::move(other.output_)),
      target_(std::move(other.target_)),
      unfinished_(std::move(other.unfinished_)),
      watch_(std::move(other.watch_)),
      error_output_(std::move(other.error_output_)),
      state_(other.state_),
      problem_(std::move(other.problem_)) {}

Mp4Assembly& Mp4Assembly::operator=(Mp4Assembly&& other) noexcept {
  if (this != &other) {
    stop();
    child_ = std::exchange(other.child_, std::nullopt);
    output_ = std::move(other.output_);
    target_ = std::move(other.target_);
    unfinished_ = std::move(other.unfinished_);
    watch_ = std::move(other.watch_);
    error_output_ = std::move(other.error_output_);
    state_ = other.state_;
    problem_ = std::move(other.problem_);
  }
  return *this;
}

Mp4Assembly::~Mp4Assembly() { stop(); }

void Mp4Assembly::take_error_output() {
  auto text = child_->read_available_stderr();
  if (!text) return;
  error_output_ += *text;
  if (error_output_.size() > 2 * kept_error_bytes) error_output_.erase(0, error_output_.size() - kept_error_bytes);
}

AssemblyState Mp4Assembly::poll() {
  if (state_ != AssemblyState::Running || !child_) return state_;
  take_error_output();
  const std::optional<int> code = child_->try_wait();
  if (!code) return AssemblyState::Running;
  // Whatever it wrote before it ended is in the pipe by now.
  take_error_output();
  return end_with(*code);
}

void Mp4Assembly::stop() {
  if (!child_ || poll() != AssemblyState::Running) return;
  child_->kill();
  child_->wait();
  std::error_code error;
  std::filesystem::remove(unfinished_, error);
  watch_.release();
  fail(Mp4Problem{});
}

AssemblyState Mp4Assembly::end_with(int exit_code) {
  watch_.release();  // from here on the file is this run's to keep or remove
  std::string line = last_error_line(error_output_);
  // ffmpeg 5 reports a trailer it could not write (a full disk) and still exits with 0: its words
  // and the file's boxes are believed over its exit code.
  if (exit_code == 0 && line.empty() && is_whole_mp4(unfinished_)) {
    auto replaced = platform::replace_file(unfinished_, target_);
    if (replaced) return state_ = AssemblyState::Made;
    // The work is done and whole: it is kept under a name that opens as a video, for the message
    // to tell where; a file already under that name is left as it is.
    const std::filesystem::path kept = kept_mp4_path(unfinished_, target_);
    auto moved = platform::move_to_free_name(unfinished_, kept);
    if (moved) return fail(Mp4Problem{Mp4Problem::Kind::NotReplaced, std::move(replaced.error()), kept});
    return fail(Mp4Problem{Mp4Problem::Kind::NotReplaced, replaced.error() + " ; " + moved.error(), unfinished_});
  }
  std::error_code error;
  std::filesystem::remove(unfinished_, error);
  return fail(Mp4Problem{Mp4Problem::Kind::NotMade, std::move(line), {}});
}

AssemblyState Mp4Assembly::fail(Mp4Problem problem) {
  problem_ = std::move(problem);
  return state_ = AssemblyState::Failed;
}

}  // namespace ondarine
