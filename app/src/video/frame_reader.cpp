/*
 * Runs ffmpeg on a time range of a video and cuts its output stream into frames of equal size.
 * open_video_frames checks the frame size, builds the command line and hands the running process
 * to a FrameReader, which owns it from then on. Each read_video_frame call takes one frame from
 * the pipe, until a failed or empty read sets ended_. The destructor and move assignment go
 * through release, which stops a process that is still owned.
 */
#include "video/frame_reader.hpp"

#include "video/find_tool.hpp"

#include <charconv>
#include <cmath>

namespace ondarine {

namespace {

// The same bound as for decoded pictures: one frame never takes more than 512 MiB.
constexpr std::uint64_t max_frame_bytes = std::uint64_t{512} << 20;

}  // namespace

FrameReader::FrameReader(platform::ChildProcess child, std::uint32_t width, std::uint32_t height)
    : child_(std::move(child)), width_(width), height_(height) {}

FrameReader::FrameReader(FrameReader&& other) noexcept
    : child_(std::move(other.child_)),
      width_(other.width_),
      height_(other.height_),
      frames_(other.frames_),
      ended_(other.ended_) {
  // A moved-from optional still holds a value, so it is emptied here; otherwise the destructor of
  // other would go on to kill and wait for a child that now belongs to this reader.
  other.child_.reset();
  other.ended_ = true;
}

FrameReader& FrameReader::operator=(FrameReader&& other) noexcept {
  if (this != &other) {
    // The process held so far must be stopped before its handle is overwritten. Without the self
    // check, this call would end the very child about to be kept.
    release();
    child_ = std::move(other.child_);
    other.child_.reset();
    width_ = other.width_;
    height_ = other.height_;
    frames_ = other.frames_;
    ended_ = other.ended_;
    other.ended_ = true;
  }
  return *this;
}

FrameReader::~FrameReader() { release(); }

void FrameReader::release() {
  ended_ = true;
  if (!child_) return;
  // Killing first: ffmpeg may be blocked writing into a pipe nobody reads any more.
  child_->kill();
  child_->close_pipes();
  child_->wait();
  child_.reset();
}

std::string ffmpeg_number(float value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

std::vector<std::string> frame_arguments(const std::filesystem::path& video, float start,
                                         float end, float fps) {
  std::vector<std::string> args = {"-v", "error", "-nostdin"};
  // Placed before "-i", "-ss" seeks in the input, so the "-t" below is a length and not an end
  // time: start 2 and end 5 give "-ss 2" and "-t 3".
  if (start > 0.0f) {
    args.push_back("-ss");
    args.push_back(ffmpeg_number(start));
  }
  args.push_back("-i");
  args.push_back(ffmpeg_input_arg(video));
  if (end > start) {
    args.push_back("-t");
    args.push_back(ffmpeg_number(end - start));
  }
  // No rate below 0.1; NaN and infinities fall back to it too.
  const float rate = std::isfinite(fps) && fps > 0.1f ? fps : 0.1f;
  args.push_back("-vf");
  args.push_back("fps=" + ffmpeg_number(rate));
  // Raw video has no frame headers. The reader finds the borders by counting width x height x 4
  // bytes, which holds only while the pixel format stays rgba and the frames keep the size given
  // to open_video_frames.
  for (const char* tail : {"-f", "rawvideo", "-pix_fmt", "rgba", "-"}) args.emplace_back(tail);
  return args;
}

std::expected<FrameReader, std::string> open_video_frames(const std::filesystem::path& video,
                                                          float start, float end, float fps,
                                                          std::uint32_t width,
                                                          std::uint32_t height) {
  const auto ffmpeg = find_tool("ffmpeg");
  if (!ffmpeg) return std::unexpected(std::string("ffmpeg introuvable"));
  const std::uint64_t frame_bytes = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0) return std::unexpected(std::string("taille de vidéo nulle"));
  if (frame_bytes > max_frame_bytes) {
    return std::unexpected("vidéo trop grande (" + std::to_string(width) + " x " +
                           std::to_string(height) + ")");
  }
  auto child = platform::ChildProcess::spawn(*ffmpeg, frame_arguments(video, start, end, fps),
                                             platform::ErrorOutput::Discard);
  if (!child) return std::unexpected(child.error());
  return FrameReader(std::move(*child), width, height);
}

std::optional<std::vector<std::uint8_t>> read_video_frame(FrameReader& reader) {
  if (reader.ended_ || !reader.child_) return std::nullopt;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(reader.width_) * reader.height_ * 4, 0);
  std::size_t filled = 0;
  // One read may bring less than a frame, so each one continues where the last stopped: for a 2 x
  // 2 frame of 16 bytes, a read of 10 leaves a span of 6 to fill.
  while (filled < frame.size()) {
    const auto n = reader.child_->read_stdout(std::span(frame).subspan(filled));
    if (!n || *n == 0) {
      // The end of the stream, a broken pipe or a partial last frame: nothing more comes.
      reader.ended_ = true;
      return std::nullopt;
    }
    filled += *n;
  }
  ++reader.frames_;
  return frame;
}

}  // namespace ondarine
