/*
 * Asks ffprobe for a video's size, rate and duration and turns its text answer into a VideoInfo.
 * probe_video starts the process with probe_arguments, collects both outputs, and passes standard
 * output to parse_probe_output. That parser splits the lines and leaves each value to the small
 * number readers, whose failures become 0 or a stated default instead of an error. Only a missing
 * width or height makes the whole probe fail.
 */
#include "video/video_probe.hpp"

#include "base/unicode.hpp"
#include "platform/platform.hpp"
#include "video/find_tool.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace ondarine {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Digits only, with an optional leading "+"; overflow or anything else gives nothing.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars takes no leading "+", so one is removed first, but not from "+-5" or "++5", which
// stay unreadable. The whole text must be a number: "N/A" gives nothing. "inf" and "nan" do parse,
// so callers that need a finite value check for it.
std::optional<float> parse_float(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool quarter_turn(std::string_view rotation) {
  const auto degrees = parse_float(rotation);
  if (!degrees || !std::isfinite(*degrees)) return false;
  // The remainder keeps the sign of the angle, hence the shift on the next line: -90 becomes 270
  // and counts as a quarter turn, 450 becomes 90, while 180 leaves width and height in place.
  const long turned = std::lround(*degrees) % 360;
  const long positive = turned < 0 ? turned + 360 : turned;
  return positive == 90 || positive == 270;
}

}  // namespace

// "30000/1001" gives about 29.97 and "25/x" gives 25. "0/0" gives 0, the value for an unknown
// rate, since the division is skipped.
float parse_frame_rate(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_float(text).value_or(0.0f);
  const float numerator = parse_float(text.substr(0, slash)).value_or(0.0f);
  const float denominator = parse_float(text.substr(slash + 1)).value_or(1.0f);
  return denominator > 0.0f ? numerator / denominator : numerator;
}

VideoInfo parse_probe_output(std::string_view text) {
  VideoInfo info;
  bool rotated = false;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == "width") {
      info.width = parse_unsigned(value).value_or(0);
    } else if (key == "height") {
      info.height = parse_unsigned(value).value_or(0);
    } else if (key == "duration") {
      info.duration = parse_float(value).value_or(0.0f);
    } else if (key == "r_frame_rate") {
      info.fps = parse_frame_rate(value);
    } else if (key == "rotation" || key == "TAG:rotate") {
      rotated = quarter_turn(value);
    }
  }
  // Swapped after the loop because the rotation line may come before or after the size. The tag
  // and the side data set the same flag, the later line winning, so a video that carries both is
  // swapped once: 1920 x 1080 with rotation=-90 becomes 1080 x 1920.
  if (rotated) std::swap(info.width, info.height);
  return info;
}

std::vector<std::string> probe_arguments(const std::filesystem::path& video) {
  // The rotation entries tell whether ffmpeg will turn the frames upright, which swaps the size.
  return {"-v",
          "error",
          "-select_streams",
          "v:0",
          "-show_entries",
          "stream=width,height,r_frame_rate:stream_tags=rotate:stream_side_data=rotation:"
          "format=duration",
          "-of",
          "default=noprint_wrappers=1",
          ffmpeg_input_arg(video)};
}

std::expected<VideoInfo, std::string> probe_video(const std::filesystem::path& video) {
  const auto ffprobe = find_tool("ffprobe");
  if (!ffprobe) return std::unexpected(std::string("ffprobe introuvable"));
  auto child = platform::ChildProcess::spawn(*ffprobe, probe_arguments(video));
  if (!child) return std::unexpected(child.error());
  // The outputs are read before the wait: ffprobe could block on a full pipe and never end if
  // nobody emptied it. A failed read counts as empty output, which leaves the size at 0 and ends
  // in the error below.
  const platform::ChildProcess::Outputs outputs = child->read_all_outputs().value_or(platform::ChildProcess::Outputs{});
  child->wait();

  const VideoInfo info = parse_probe_output(lossy_utf8(outputs.out));
  // The size decides, not the exit code: an answer with both dimensions is accepted even if
  // ffprobe also reported errors.
  if (info.width != 0 && info.height != 0) return info;
  return std::unexpected("vidéo illisible (" + std::string(trim(lossy_utf8(outputs.err))) + ")");
}

}  // namespace ondarine
