/*
 * Works out what the export jobs need before and around rendering: frame counts and cycle
 * positions, screen angles, video ranges, slit-scan pictures, file names, ffmpeg arguments and the
 * closing messages. The functions keep no state between calls, so a result depends on the
 * arguments alone. For an animation, the rate gives the frame count, which bounds the slit-scan
 * warm-up, and both then place each step in the cycle. File names and ffmpeg's input pattern are
 * built from the same cleaned base and must stay in agreement, or the encoder won't find the
 * frames.
 */
#include "app/export_jobs.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/numeric.hpp"
#include "output/file_names.hpp"
#include "ui/texts.hpp"
#include "video/find_tool.hpp"
#include "video/frame_reader.hpp"

namespace ondarine {
namespace {

// max(value, floor) where a NaN value gives the floor.
float at_least(float value, float floor) { return value >= floor ? value : floor; }

// Cleans the base alone; callers add their suffix afterwards. anim_frame_name and mp4_arguments
// both rely on it for the same prefix.
std::string safe_base(std::string_view base) { return sanitize_file_name(base); }

// A counter written with at least four digits, as "{:04}" does.
std::string four_digits(std::uint64_t number) {
  std::string text = std::to_string(number);
  // 7 becomes "0007", while 12345 keeps its five digits, just as ffmpeg's %04d reads them.
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

}  // namespace

float anim_export_fps(const BatchParams& batch) { return at_least(batch.anim_fps, 1.0f); }

// 2.5 s at 12 fps gives 30 frames. A duration of 0 or NaN counts as 0.1 s, and at 1 fps that
// rounds to 0, which the clamp raises to 1.
std::uint64_t anim_frame_count(const BatchParams& batch) {
  const float frames = at_least(batch.anim_dur, 0.1f) * anim_export_fps(batch);
  return std::clamp<std::uint64_t>(round_to<std::uint64_t>(frames), 1, max_anim_frames);
}

// With 10 frames and a span of 60, the warm-up is 40 steps: four cycles at most, the same factor
// anim_step_position uses.
std::uint64_t slit_warmup(const ImgParams& img, std::uint64_t anim_frames) {
  if (!img.slit_on) return 0;
  const std::uint64_t span = std::clamp<std::uint64_t>(round_to<std::uint64_t>(img.slit_span), 1, max_slit_warmup);
  return std::min(4 * anim_frames, span);
}

// Has no upper limit, unlike slit_warmup; compose_slit_frame caps the reach at the frames it
// holds.
std::uint64_t slit_depth(float slit_span) { return std::max<std::uint64_t>(round_to<std::uint64_t>(slit_span), 1); }

float anim_step_position(std::uint64_t step, std::uint64_t warmup, std::uint64_t anim_frames) {
  if (anim_frames == 0) return 0.0f;
  // Adding whole cycles before subtracting keeps the unsigned value from going below zero. With 10
  // frames and 3 warm-up steps, step 0 gives 37 mod 10 = 7, position 0.7, and step 3 gives 40 mod
  // 10 = 0.
  const std::uint64_t index = (step + 4 * anim_frames - warmup % anim_frames) % anim_frames;
  return static_cast<float>(index) / static_cast<float>(anim_frames);
}

// The comma always separates, so "22,5" reads as 22 and 5; decimals need a point.
std::vector<float> parse_angle_list(std::string_view text) {
  std::vector<float> angles;
  std::size_t pos = 0;
  const auto is_separator = [](char c) {
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (pos < text.size()) {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view piece = text.substr(pos, end - pos);
    pos = end;
    // Trailing separators leave an empty piece at the end of the text.
    if (piece.empty()) continue;
    // std::from_chars doesn't accept a leading plus sign.
    if (piece.front() == '+') piece.remove_prefix(1);
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The number must fill the whole piece, so "45x" is dropped rather than read as 45. The finite
    // test drops "inf" and "nan", which from_chars accepts.
    if (error == std::errc() && stop == piece.data() + piece.size() && std::isfinite(value)) angles.push_back(value);
  }
  return angles;
}

// Past the list, the increment still counts from step 0: with angles "15, 75", inc 10 and a start
// of 45, step 2 gives 65.
float step_angle(const BatchParams& batch, std::uint64_t step, float start_angle) {
  const std::vector<float> angles = parse_angle_list(batch.angles);
  if (step < angles.size()) return angles[step];
  return batch.inc * static_cast<float>(step) + start_angle;
}

VideoFramePlan plan_video_frames(const BatchParams& batch, const VideoInfo& info) {
  VideoFramePlan plan;
  plan.start = batch.start;
  // An end that isn't after the start, NaN included, means reading to the end of the video.
  plan.end = batch.start < batch.end ? batch.end : info.duration;
  plan.rate = at_least(batch.fps, 0.1f);
  const float difference = plan.end - plan.start;
  const float span = difference > 0.0f ? difference : 0.0f;  // NaN gives 0 too
  // Rounds up so that a partial last interval still counts: 2 s to 5 s at 10 fps gives 30 frames,
  // 2.05 s at 10 fps gives 21.
  const std::uint64_t frames = sat_cast<std::uint64_t>(std::ceil(span * plan.rate));
  plan.limit = std::max<std::uint64_t>(batch.max_frames, 1);
  // An empty range still expects one frame, so the job's total is never 0.
  plan.count = frames == 0 ? 1 : std::min(frames, plan.limit);
  return plan;
}

std::vector<std::uint8_t> compose_slit_frame(const std::deque<std::vector<std::uint8_t>>& frames,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint64_t depth, std::string_view direction, bool invert) {
  if (frames.empty()) return {};
  // Starting from the newest frame means that pixels with no delay need no write, and that the
  // early returns below already hold a valid picture.
  std::vector<std::uint8_t> out = frames.back();
  const std::size_t frame_bytes = std::size_t{width} * height * 3;
  if (frames.size() == 1) return out;
  for (const auto& frame : frames) {
    // The pixel loop indexes every frame with the same offsets, so one of another size would be
    // read out of bounds.
    if (frame.size() != frame_bytes) return out;
  }
  const std::size_t newest = frames.size() - 1;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float cx = w / 2.0f;
  const float cy = h / 2.0f;
  // Half the diagonal, so the weight reaches 1 at the corners; the floor of 1 avoids dividing by
  // zero.
  const float radius = std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
  const float depth_f = static_cast<float>(depth);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t{y} * width + x) * 3;
      float b = 0.0f;
      if (direction == "h") {
        // Dividing by w - 1 lets the last column reach exactly 1, and the floor covers a picture
        // one pixel wide.
        b = static_cast<float>(x) / std::max(w - 1.0f, 1.0f);
      } else if (direction == "radial") {
        const float dx = static_cast<float>(x) - cx;
        const float dy = static_cast<float>(y) - cy;
        b = std::min(std::sqrt(dx * dx + dy * dy) / radius, 1.0f);
      } else if (direction == "luma") {
        const auto& px = frames.back();
        // Brightness comes from the newest frame: white stays current, black reaches furthest
        // back.
        b = 1.0f - (0.2126f * px[at] + 0.7152f * px[at + 1] + 0.0722f * px[at + 2]) / 255.0f;
      } else {
        // Every other direction text, "v" included, runs from top to bottom.
        b = static_cast<float>(y) / std::max(h - 1.0f, 1.0f);
      }
      if (invert) b = 1.0f - b;
      // The cap at the oldest frame held covers a history still shorter than the depth. A weight
      // of 0.5 with depth 8 asks for 4 frames back, but with 3 frames held it takes 2.
      const std::uint64_t k = std::min<std::uint64_t>(round_to<std::uint64_t>(b * depth_f), newest);
      if (k == 0) continue;
      const auto& source = frames[newest - k];
      out[at] = source[at];
      out[at + 1] = source[at + 1];
      out[at + 2] = source[at + 2];
    }
  }
  return out;
}

std::string anim_frame_name(std::string_view base, std::uint64_t number) {
  return safe_base(base) + "_anim_" + four_digits(number) + ".png";
}

std::string anim_video_name(std::string_view base) { return safe_base(base) + "_anim.mp4"; }

std::string video_source_name(std::string_view stem, std::uint64_t number) {
  return std::string(stem) + "_" + four_digits(number) + ".png";
}

std::string composite_file_name(std::string_view base) {
  // Here the whole name goes through the sanitizer, suffix included, unlike the animation names.
  return sanitize_file_name(std::string(base) + "_composite.png");
}

std::string project_file_name(std::string_view base) {
  return sanitize_file_name("ondarine_" + std::string(base) + ".json");
}

std::string tile_file_name(std::string_view mode, std::int64_t seed, std::uint32_t width, std::uint32_t height) {
  return sanitize_file_name("motif_" + std::string(mode) + "_" + std::to_string(seed) + "_" +
                            std::to_string(width) + "x" + std::to_string(height) + ".png");
}

std::string video_stem_of(const std::filesystem::path& video) {
  // A path that ends in a separator has no file name.
  if (!video.has_filename()) return "video";
  const std::string stem = platform::path_to_text(video.stem());
  return stem.empty() ? "video" : stem;
}

std::filesystem::path anim_video_path(const std::filesystem::path& folder, std::string_view base) {
  return folder / platform::path_from_utf8(anim_video_name(base));
}

std::vector<std::string> mp4_arguments(const std::filesystem::path& folder, std::string_view base, float fps,
                                       std::uint64_t frames) {
  // ffmpeg_input_arg keeps a relative folder from being read as an option or a protocol.
  const std::string pattern =
      ffmpeg_pattern_escape(ffmpeg_input_arg(folder / platform::path_from_utf8(safe_base(base) + "_anim_"))) +
      "%04d.png";
  // The rate and start number stand before -i because ffmpeg applies options to the file that
  // follows them. The scale filter rounds each side down to an even number, which yuv420p's halved
  // colour planes need: 1001 x 667 becomes 1000 x 666.
  return {"-y",        "-v", "error", "-framerate", ffmpeg_number(fps), "-start_number", "1", "-i", pattern,
          "-frames:v", std::to_string(frames), "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-pix_fmt", "yuv420p"};
}

std::string mp4_problem_text(const UiTexts& texts, const Mp4Problem& problem) {
  switch (problem.kind) {
    case Mp4Problem::Kind::InUse: {
      const std::array args{platform::path_to_text(problem.file)};
      return texts.format("animMp4InUse", args);
    }
    case Mp4Problem::Kind::NotReplaced: {
      const std::array args{problem.detail, platform::path_to_text(problem.file)};
      return texts.format("animMp4Kept", args);
    }
    case Mp4Problem::Kind::NotStarted: {
      const std::array args{problem.detail};
      return texts.format("animMp4NotStarted", args);
    }
    // Leaves the switch for the two texts below, chosen by whether there is a detail to quote.
    case Mp4Problem::Kind::NotMade: break;
  }
  if (problem.detail.empty()) return std::string(texts.get("animMp4Fail"));
  const std::array args{problem.detail};
  return texts.format("animMp4FailWhy", args);
}

JobReport anim_job_report(const UiTexts& texts, std::uint64_t steps, std::uint64_t saved, std::uint64_t failed,
                          const std::optional<std::string>& first_error, Mp4Outcome mp4,
                          const Mp4Problem& problem) {
  // The order of these tests ranks the outcomes: lost frames hide an MP4 failure, which in turn
  // hides an error met without any failed frame.
  if (failed > 0) {
    const std::array args{std::to_string(saved), std::to_string(failed), first_error.value_or(std::string())};
    return {texts.format("animFramesFailed", args), true};
  }
  if (mp4 == Mp4Outcome::Failed) return {mp4_problem_text(texts, problem), true};
  if (first_error) return {*first_error, true};
  if (mp4 == Mp4Outcome::FfmpegMissing) {
    const std::array args{std::to_string(saved), std::string(texts.get("ffmpegMissing"))};
    // The third member marks a warning, leaving the error flag false.
    return {texts.format("animNoMp4", args), false, true};
  }
  const std::array args{std::to_string(steps)};
  return {texts.format("batchDone", args), false};
}

bool svg_size_allowed(PixelSize output) {
  // Widened to 64 bits before multiplying, since 70000 x 70000 would overflow 32 bits. 6000 x 4000
  // is exactly the limit and passes.
  return std::uint64_t{output.width} * output.height <= max_svg_pixels;
}

JobReport batch_job_report(const UiTexts& texts, std::uint64_t processed, std::uint64_t failed,
                           const std::optional<InputFailure>& first) {
  // Testing `first` here also lets the code below dereference it.
  if (failed == 0 || !first) {
    const std::array args{std::to_string(processed)};
    return {texts.format("batchDone", args), false};
  }
  if (processed == 0) {
    const std::array args{std::to_string(failed), first->name, first->reason};
    return {texts.format("batchAllFailed", args), true};
  }
  const std::array args{std::to_string(processed), std::to_string(failed), first->name, first->reason};
  return {texts.format("batchSomeFailed", args), true};
}

}  // namespace ondarine
