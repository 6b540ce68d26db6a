#include "app/export_jobs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/texts.hpp"

namespace ondarine {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(AnimFrames, CountIsRoundedDurationTimesRateWithinLimits) {
  const struct {
    float dur, fps;
    std::uint64_t n;
  } cases[] = {
      {3.0f, 24.0f, 72}, {0.0f, 0.0f, 1}, {0.04f, 12.0f, 1}, {1.0f, 12.5f, 13},
      {nan, nan, 1},     {1e9f, 60.0f, 100000}, {-5.0f, 30.0f, 3}, {2.5f, 0.5f, 3},
  };
  for (const auto& c : cases) {
    BatchParams batch;
    batch.anim_dur = c.dur;
    batch.anim_fps = c.fps;
    EXPECT_EQ(anim_frame_count(batch), c.n) << c.dur << " s at " << c.fps;
  }
}

TEST(AnimFrames, SlitWarmupAndPositions) {
  ImgParams img;
  EXPECT_EQ(slit_warmup(img, 72), 0u);
  img.slit_on = true;
  const struct {
    float span;
    std::uint64_t n, warmup;
  } cases[] = {{24.0f, 72, 24}, {0.2f, 72, 1}, {500.0f, 72, 240}, {24.0f, 3, 12}, {nan, 10, 1}};
  for (const auto& c : cases) {
    img.slit_span = c.span;
    EXPECT_EQ(slit_warmup(img, c.n), c.warmup) << c.span;
  }
  // 24 warm-up steps of a 72-frame cycle take its last 24 positions; the first written frame is 0.
  EXPECT_FLOAT_EQ(anim_step_position(0, 24, 72), 48.0f / 72.0f);
  EXPECT_FLOAT_EQ(anim_step_position(23, 24, 72), 71.0f / 72.0f);
  EXPECT_FLOAT_EQ(anim_step_position(24, 24, 72), 0.0f);
  EXPECT_FLOAT_EQ(anim_step_position(95, 24, 72), 71.0f / 72.0f);
  // A warm-up longer than the cycle wraps around it.
  EXPECT_FLOAT_EQ(anim_step_position(12, 12, 3), 0.0f);
  EXPECT_FLOAT_EQ(anim_step_position(0, 0, 1), 0.0f);
  EXPECT_EQ(slit_depth(24.4f), 24u);
  EXPECT_EQ(slit_depth(0.0f), 1u);
}

TEST(StepAngles, ListEntriesThenIncrementFromTheStartAngle) {
  EXPECT_EQ(parse_angle_list("15, 45;7.5\t-3  x 1e1 nan inf ,,"), (std::vector<float>{15, 45, 7.5f, -3, 10}));
  BatchParams batch;
  batch.angles = "15 45";
  batch.inc = 30.0f;
  EXPECT_FLOAT_EQ(step_angle(batch, 0, 5.0f), 15.0f);
  EXPECT_FLOAT_EQ(step_angle(batch, 1, 5.0f), 45.0f);
  EXPECT_FLOAT_EQ(step_angle(batch, 2, 5.0f), 65.0f);
  batch.angles = "";
  EXPECT_FLOAT_EQ(step_angle(batch, 3, 10.0f), 100.0f);
}

TEST(VideoPlan, RateFloorSpanAndLimit) {
  const VideoInfo info{640, 360, 4.2f, 30.0f};
  const struct {
    float fps, start, end;
    std::uint32_t max_frames;
    float plan_end, rate;
    std::uint64_t count, limit;
  } cases[] = {
      {12.0f, 0.0f, 0.0f, 300, 4.2f, 12.0f, 51, 300},
      {12.0f, 0.0f, 0.0f, 30, 4.2f, 12.0f, 30, 30},
      {0.0f, 2.0f, 2.0f, 300, 4.2f, 0.1f, 1, 300},
      {12.0f, 5.0f, 0.0f, 300, 4.2f, 12.0f, 1, 300},
      {10.0f, 1.0f, 3.0f, 0, 3.0f, 10.0f, 1, 1},
      {nan, 1.0f, 3.0f, 100, 3.0f, 0.1f, 1, 100},
      {10.0f, 1.0f, 3.0f, 100, 3.0f, 10.0f, 20, 100},
  };
  for (const auto& c : cases) {
    BatchParams batch;
    batch.fps = c.fps;
    batch.start = c.start;
    batch.end = c.end;
    batch.max_frames = c.max_frames;
    const VideoFramePlan plan = plan_video_frames(batch, info);
    EXPECT_FLOAT_EQ(plan.end, c.plan_end);
    EXPECT_FLOAT_EQ(plan.rate, c.rate);
    EXPECT_EQ(plan.count, c.count) << c.fps << " " << c.start << " " << c.end;
    EXPECT_EQ(plan.limit, c.limit);
  }
}

// Three 3x2 frames whose pixels all hold the frame's number.
std::deque<std::vector<std::uint8_t>> numbered_frames(int count) {
  std::deque<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.emplace_back(3 * 2 * 3, static_cast<std::uint8_t>(i));
  return frames;
}

std::vector<int> sources(const std::vector<std::uint8_t>& frame) {
  std::vector<int> out;
  for (std::size_t i = 0; i < frame.size(); i += 3) out.push_back(frame[i]);
  return out;
}

TEST(SlitFrame, WeightsPickOlderFramesAlongTheDirection) {
  const auto frames = numbered_frames(3);  // newest is 2
  // Vertical: row 0 weight 0 (newest), row 1 weight 1 -> k = round(1 x 2) = 2 -> frame 0.
  EXPECT_EQ(sources(compose_slit_frame(frames, 3, 2, 2, "v", false)), (std::vector<int>{2, 2, 2, 0, 0, 0}));
  // Horizontal with depth 1: weights 0, 0.5, 1 -> k = 0, round(0.5) = 1, 1.
  EXPECT_EQ(sources(compose_slit_frame(frames, 3, 2, 1, "h", false)), (std::vector<int>{2, 1, 1, 2, 1, 1}));
  // Inverted horizontal with depth 8: k is capped at the two older frames available.
  EXPECT_EQ(sources(compose_slit_frame(frames, 3, 2, 8, "h", true)), (std::vector<int>{0, 0, 2, 0, 0, 2}));
  // Radial: centre (1.5, 1), radius sqrt(1.5^2 + 1) = 1.803; (0,0) -> 1.0 of the way.
  const auto radial = sources(compose_slit_frame(frames, 3, 2, 2, "radial", false));
  EXPECT_EQ(radial[0], 0);
  EXPECT_EQ(radial[4], 1);  // (1, 1): distance 0.5 -> weight 0.277 -> k = round(0.55) = 1 -> frame 1
}

TEST(SlitFrame, LumaSingleFrameAndMismatchedSizes) {
  std::deque<std::vector<std::uint8_t>> frames = numbered_frames(2);
  frames.back() = {255, 255, 255, 0, 0, 0};  // 2x1: white then black
  frames.front().resize(6, 9);
  frames.front() = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(compose_slit_frame(frames, 2, 1, 1, "luma", false), (std::vector<std::uint8_t>{255, 255, 255, 9, 9, 9}));
  const auto single = numbered_frames(1);
  EXPECT_EQ(compose_slit_frame(single, 3, 2, 4, "v", false), single.back());
  auto mismatched = numbered_frames(3);
  mismatched.front().pop_back();
  EXPECT_EQ(compose_slit_frame(mismatched, 3, 2, 2, "v", false), mismatched.back());
}

TEST(JobNames, DefaultAndOutputNames) {
  EXPECT_EQ(composite_file_name("photo"), "photo_composite.png");
  EXPECT_EQ(project_file_name("photo"), "ondarine_photo.json");
  EXPECT_EQ(tile_file_name("rd", 1234, 256, 256), "motif_rd_1234_256x256.png");
  EXPECT_EQ(tile_file_name("am", -7, 64, 32), "motif_am_-7_64x32.png");
  EXPECT_EQ(anim_frame_name("demo", 1), "demo_anim_0001.png");
  EXPECT_EQ(anim_frame_name("demo", 12345), "demo_anim_12345.png");
  EXPECT_EQ(anim_frame_name("a/b", 72), "a_b_anim_0072.png");
  EXPECT_EQ(anim_video_name("demo"), "demo_anim.mp4");
  EXPECT_EQ(video_source_name("clip", 1), "clip_0001.png");
  EXPECT_EQ(video_stem_of("/videos/clip.mp4"), "clip");
  EXPECT_EQ(video_stem_of("/videos/"), "video");
  EXPECT_EQ(video_stem_of(""), "video");
}

// ffmpeg reads this run's frames only: from number 1, as many as the export wrote, so that an
// earlier, longer export's frames numbered after them stay out of the MP4.
TEST(JobNames, Mp4ArgumentsAreAFixedVectorWithPercentEscaped) {
  const std::vector<std::string> expected = {
      "-y", "-v", "error", "-framerate", "24", "-start_number", "1", "-i", "/out/50%%/demo_anim_%04d.png",
      "-frames:v", "72", "-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-pix_fmt", "yuv420p"};
  EXPECT_EQ(mp4_arguments("/out/50%", "demo", 24.0f, 72), expected);
  EXPECT_EQ(mp4_arguments("/out", "x%d", 12.5f, 2)[8], "/out/x%%d_anim_%04d.png");
  EXPECT_EQ(mp4_arguments("/out", "x", 12.5f, 2)[4], "12.5");
  EXPECT_EQ(mp4_arguments("/out", "x", 12.5f, 100000)[10], "100000");
  // A relative folder cannot be mistaken for an option.
  EXPECT_EQ(mp4_arguments("-out", "x", 1.0f, 1)[8], "file:-out/x_anim_%04d.png");
}

// The end message of a batch or video job, in both languages: the count alone only when nothing
// failed; otherwise an error with the failures and the first one named.
TEST(JobReport, FailuresMakeAnErrorNamingTheFirstOne) {
  const InputFailure first{"cut.png", "png: truncated"};
  struct Case {
    UiLang language;
    std::uint64_t processed;
    std::uint64_t failed;
    std::optional<InputFailure> first;
    const char* text;
    bool error;
  };
  const Case cases[] = {
      {UiLang::Fr, 3, 0, std::nullopt, "3 image(s) traitée(s)", false},
      {UiLang::En, 3, 0, std::nullopt, "3 image(s) processed", false},
      {UiLang::Fr, 3, 2, first, "3 image(s) traitée(s), 2 en échec — cut.png : png: truncated", true},
      {UiLang::En, 3, 2, first, "3 image(s) processed, 2 failed — cut.png: png: truncated", true},
      {UiLang::Fr, 0, 5, first, "Aucune image traitée : 5 en échec — cut.png : png: truncated", true},
      {UiLang::En, 0, 5, first, "No image processed: 5 failed — cut.png: png: truncated", true},
      {UiLang::En, 0, 0, std::nullopt, "0 image(s) processed", false},  // an empty job
  };
  for (const Case& c : cases) {
    const UiTexts texts = UiTexts::create(c.language);
    const JobReport report = batch_job_report(texts, c.processed, c.failed, c.first);
    EXPECT_EQ(report.text, c.text);
    EXPECT_EQ(report.error, c.error) << c.text;
  }
}

// The end message of an animation job, in both languages: failed frames come first, with the
// count saved and failed and the first error, whatever became of the MP4; then the MP4's failure;
// then, without ffmpeg, a warning that the frames are saved but no MP4 was made, and why.
TEST(JobReport, FailedFramesAreCountedAndNamedBeforeAnythingElse) {
  const std::string write_error = "/out/a_anim_0003.png : Not a directory";
  const std::string no_ffmpeg_fr(UiTexts::create(UiLang::Fr).get("ffmpegMissing"));
  const std::string no_ffmpeg_en(UiTexts::create(UiLang::En).get("ffmpegMissing"));
  struct Case {
    UiLang language;
    std::uint64_t saved;
    std::uint64_t failed;
    std::optional<std::string> first;
    Mp4Outcome mp4;
    std::string text;
    bool error;
    bool warning;
  };
  const Case cases[] = {
      {UiLang::En, 2, 4, write_error, Mp4Outcome::NotTried,
       "2 frame(s) saved, 4 failed — /out/a_anim_0003.png : Not a directory", true, false},
      {UiLang::Fr, 0, 6, write_error, Mp4Outcome::NotTried,
       "0 image(s) enregistrée(s), 6 en échec — /out/a_anim_0003.png : Not a directory", true, false},
      {UiLang::En, 6, 0, std::nullopt, Mp4Outcome::Failed, "Frames are saved, but ffmpeg could not assemble the MP4.",
       true, false},
      {UiLang::En, 6, 0, std::string("warm-up render failed"), Mp4Outcome::Made, "warm-up render failed", true, false},
      {UiLang::En, 6, 0, std::nullopt, Mp4Outcome::Made, "6 image(s) processed", false, false},
      {UiLang::Fr, 6, 0, std::nullopt, Mp4Outcome::FfmpegMissing,
       "6 image(s) enregistrée(s), mais pas de MP4 — " + no_ffmpeg_fr, false, true},
      {UiLang::En, 6, 0, std::nullopt, Mp4Outcome::FfmpegMissing, "6 frame(s) saved, but no MP4 — " + no_ffmpeg_en,
       false, true},
  };
  for (const Case& c : cases) {
    const UiTexts texts = UiTexts::create(c.language);
    const JobReport report = anim_job_report(texts, 6, c.saved, c.failed, c.first, c.mp4);
    EXPECT_EQ(report.text, c.text);
    EXPECT_EQ(report.error, c.error) << c.text;
    EXPECT_EQ(report.warning, c.warning) << c.text;
  }
  EXPECT_NE(no_ffmpeg_en.find("ffmpeg was not found"), std::string::npos);
}

// An MP4 that failed, in its own words in both languages: ffmpeg's failure with its last error
// line (or without, when it gave none), ffmpeg never started with what failed (its file, or
// ffmpeg itself), the earlier MP4 held open by another program, named, and a new MP4 that could
// not replace the earlier one, with the system's reason and where it is kept.
TEST(JobReport, AnMp4ThatFailedIsToldInItsOwnWords) {
  using Kind = Mp4Problem::Kind;
  const std::string full = "Error writing trailer of /out/.a_anim.mp4.tmp-7-0: No space left on device";
  const struct {
    UiLang language;
    Mp4Problem problem;
    std::string text;
  } cases[] = {
      {UiLang::En, {Kind::NotMade, "", {}}, "Frames are saved, but ffmpeg could not assemble the MP4."},
      {UiLang::Fr, {Kind::NotMade, "", {}}, "Les images sont enregistrées, mais ffmpeg n’a pas pu assembler le MP4."},
      {UiLang::En, {Kind::NotMade, full, {}}, "Frames are saved, but ffmpeg could not assemble the MP4: " + full},
      {UiLang::Fr, {Kind::NotMade, full, {}},
       "Les images sont enregistrées, mais ffmpeg n’a pas pu assembler le MP4 : " + full},
      {UiLang::En, {Kind::NotStarted, "/out/a_anim.mp4 : Read-only file system", {}},
       "Frames are saved, but ffmpeg was not started: /out/a_anim.mp4 : Read-only file system"},
      {UiLang::Fr, {Kind::NotStarted, "/out/a_anim.mp4 : No space left on device", {}},
       "Les images sont enregistrées, mais ffmpeg n’a pas été lancé : /out/a_anim.mp4 : No space left on device"},
      {UiLang::En, {Kind::NotStarted, "/usr/bin/ffmpeg : Permission denied", {}},
       "Frames are saved, but ffmpeg was not started: /usr/bin/ffmpeg : Permission denied"},
      {UiLang::En, {Kind::InUse, "/out/a_anim.mp4 : in use", "/out/a_anim.mp4"},
       "Frames are saved, but no MP4 was made: /out/a_anim.mp4 is open in another program, which keeps it from "
       "being replaced. Close it there, then export again."},
      {UiLang::Fr, {Kind::InUse, "/out/a_anim.mp4 : in use", "/out/a_anim.mp4"},
       "Les images sont enregistrées, mais pas de MP4 : /out/a_anim.mp4 est ouvert dans un autre programme, qui "
       "empêche de le remplacer. Fermez-le puis exportez à nouveau."},
      {UiLang::En, {Kind::NotReplaced, "/out/a_anim.mp4 : Is a directory", "/out/.a_anim.tmp-7-0.mp4"},
       "The MP4 is made and kept as /out/.a_anim.tmp-7-0.mp4: it could not replace the earlier one — "
       "/out/a_anim.mp4 : Is a directory"},
      {UiLang::Fr, {Kind::NotReplaced, "/out/a_anim.mp4 : Is a directory", "/out/.a_anim.tmp-7-0.mp4"},
       "Le MP4 est fait et gardé sous le nom /out/.a_anim.tmp-7-0.mp4 : il n’a pas pu remplacer l’ancien — "
       "/out/a_anim.mp4 : Is a directory"},
  };
  for (const auto& c : cases) {
    const UiTexts texts = UiTexts::create(c.language);
    EXPECT_EQ(mp4_problem_text(texts, c.problem), c.text);
    const JobReport report = anim_job_report(texts, 6, 6, 0, std::nullopt, Mp4Outcome::Failed, c.problem);
    EXPECT_EQ(report.text, c.text);
    EXPECT_TRUE(report.error) << c.text;
    EXPECT_FALSE(report.warning) << c.text;
  }
}

TEST(SvgLimit, TwentyFourMegapixelsAtMost) {
  EXPECT_TRUE(svg_size_allowed({6000, 4000}));
  EXPECT_FALSE(svg_size_allowed({6000, 4001}));
  EXPECT_TRUE(svg_size_allowed({0, 0}));
  EXPECT_FALSE(svg_size_allowed({65536, 65536}));
}

}  // namespace
}  // namespace ondarine
