// Runs the real ffmpeg and ffprobe on clips the tests make themselves; skipped without ffmpeg.
#include "platform/platform.hpp"
#include "video/find_tool.hpp"
#include "video/frame_reader.hpp"
#include "video/video_probe.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// False stands for a missing tool, a failed start or a non-zero exit alike. The outputs are
// drained before the wait, since a child blocked on a full pipe would not exit.
bool run_ffmpeg(const std::vector<std::string>& args) {
  const auto ffmpeg = find_tool("ffmpeg");
  if (!ffmpeg) return false;
  auto child = platform::ChildProcess::spawn(*ffmpeg, args);
  if (!child) return false;
  child->read_all_outputs();
  return child->wait() == 0;
}

#ifndef _WIN32
// Children of this process, zombies included, as listed in /proc.
int child_process_count() {
  // The parent field is compared as text, so the own id is turned into a string once.
  const std::string self = std::to_string(::getpid());
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and the open, and some entries are no processes; both
    // are passed over.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last one. In "812 (a) b) S 700" the text two characters further on is "S
    // 700": state, then parent.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) ++count;
  }
  return count;
}
#endif

// The clip is made once per suite run and shared through the static members; a case that writes
// further files puts them beside it in the same folder.
class VideoWithFfmpeg : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ffmpeg_available() || !find_tool("ffprobe")) return;
    // One folder per process: CTest runs the cases of this suite as parallel processes.
    dir_ = fs::path(testing::TempDir()) / ("ondarine-video-test-" + std::to_string(platform::process_id()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The outcome is kept in a flag because the clip is made before the first case runs; SetUp
    // turns it into a failure of each case.
    ready_ = run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=64x48:rate=30000/1001:duration=2", "-pix_fmt", "yuv420p",
                         (dir_ / "clip.mp4").string()});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    // A machine without the tools skips the case, while tools that are present but cannot make the
    // clip fail it.
    if (!ffmpeg_available() || !find_tool("ffprobe")) GTEST_SKIP() << "ffmpeg absent";
    ASSERT_TRUE(ready_) << "ffmpeg could not make the test clip";
  }

  static fs::path clip() { return dir_ / "clip.mp4"; }

  static inline fs::path dir_;
  static inline bool ready_ = false;
};

TEST_F(VideoWithFfmpeg, ProbesSizeRateAndDuration) {
  const auto info = probe_video(clip());
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 48u);
  // 30000/1001 is 29.97003, so a rate rounded to 30 or 29.97 would not pass the fourfold-zero
  // tolerance.
  EXPECT_NEAR(info->fps, 29.97003f, 1e-4f);
  EXPECT_NEAR(info->duration, 2.0f, 0.05f);
}

TEST_F(VideoWithFfmpeg, ReadsFramesAtTheAskedRate) {
  // Start and end both 0 ask for the whole clip: 2 seconds at 6 frames per second give 12 frames,
  // with one more or less allowed for rounding at the ends.
  auto reader = open_video_frames(clip(), 0.0f, 0.0f, 6.0f, 64, 48);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  int frames = 0;
  while (auto frame = read_video_frame(*reader)) {
    ASSERT_EQ(frame->size(), 64u * 48u * 4u);
    ++frames;
  }
  EXPECT_GE(frames, 11);
  EXPECT_LE(frames, 13);
  EXPECT_EQ(reader->frames(), static_cast<std::uint64_t>(frames));
  // Reading on after the end must keep giving nothing.
  EXPECT_FALSE(read_video_frame(*reader).has_value());
}

TEST_F(VideoWithFfmpeg, RotatedClipComesOutUprightAndUnsheared) {
  // Left half black, right half white, stored with a quarter-turn display rotation, in a file
  // name holding a "%".
  const fs::path flat = dir_ / "halves.mp4";
  const fs::path turned = dir_ / "turned 50%.mp4";
  ASSERT_TRUE(run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=white:s=64x48:d=1,drawbox=x=0:y=0:w=32:h=48:color=black:t=fill",
                          "-pix_fmt", "yuv420p", flat.string()}));
  // Not each ffmpeg accepts the rotation as an input option, so a failed first run falls back to
  // the rotate tag. Both copy the stream, which leaves the stored pixels at 64x48.
  const bool made = run_ffmpeg({"-v", "error", "-y", "-display_rotation", "90", "-i",
                                flat.string(), "-c", "copy", turned.string()}) ||
                    run_ffmpeg({"-v", "error", "-y", "-i", flat.string(), "-c", "copy",
                                "-metadata:s:v:0", "rotate=90", turned.string()});
  ASSERT_TRUE(made);

  const auto info = probe_video(turned);
  ASSERT_TRUE(info.has_value()) << info.error();
  ASSERT_EQ(info->width, 48u);
  ASSERT_EQ(info->height, 64u);
  // The size has to be the turned one: 48x64 and 64x48 have equally many bytes, so a mix-up would
  // pass a size check and only shear the rows.
  auto reader = open_video_frames(turned, 0.0f, 0.5f, 2.0f, info->width, info->height);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  const auto frame = read_video_frame(*reader);
  ASSERT_TRUE(frame.has_value());
  auto red = [&](std::uint32_t x, std::uint32_t y) {
    // Four bytes per pixel in rows of 48: red(24, 60) is byte (60 * 48 + 24) * 4 = 11616.
    return static_cast<int>((*frame)[(static_cast<std::size_t>(y) * 48 + x) * 4]);
  };
  // The halves now lie one above the other, each row a single tone.
  for (const std::uint32_t y : {4u, 20u, 44u, 60u}) EXPECT_NEAR(red(2, y), red(45, y), 40) << y;
  // The absolute difference leaves open which half ends on top, as that depends on the sense of
  // the turn.
  EXPECT_GT(std::abs(red(24, 4) - red(24, 60)), 150);
}

TEST_F(VideoWithFfmpeg, AudioOnlyFileIsNoVideo) {
  const fs::path audio = dir_ / "sound.wav";
  ASSERT_TRUE(run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", audio.string()}));
  const auto info = probe_video(audio);
  ASSERT_FALSE(info.has_value());
  // rfind with position 0 is a prefix test; the reason follows in parentheses.
  EXPECT_EQ(info.error().rfind("vidéo illisible (", 0), 0u) << info.error();
  EXPECT_EQ(info.error().back(), ')');
}

#ifndef _WIN32
TEST_F(VideoWithFfmpeg, ReleasedReaderLeavesNoFfmpegBehind) {
  // Counts are compared with this start value, so children that were there before do no harm. At
  // 240 frames per second the 2-second clip yields about 480 frames of 12288 bytes, some 5.9 MB.
  const int before = child_process_count();
  {
    // Far more frames than are read: ffmpeg stays blocked on the full pipe until killed.
    auto reader = open_video_frames(clip(), 0.0f, 0.0f, 240.0f, 64, 48);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    ASSERT_TRUE(read_video_frame(*reader).has_value());
    EXPECT_EQ(child_process_count(), before + 1);
    // Moving hands the child over: it must neither be killed by the move nor be released twice
    // when both objects leave the scope.
    FrameReader moved = std::move(*reader);
    EXPECT_EQ(child_process_count(), before + 1);
  }
  EXPECT_EQ(child_process_count(), before);

  auto reader = open_video_frames(clip(), 0.0f, 0.0f, 240.0f, 64, 48);
  ASSERT_TRUE(reader.has_value());
  reader->release();
  // Zombies count too, so the child must be reaped, not merely killed, by the time release
  // returns.
  EXPECT_EQ(child_process_count(), before);
  EXPECT_FALSE(read_video_frame(*reader).has_value());
}

TEST(VideoTools, MissingToolsAreNamed) {
  const auto saved = platform::env("PATH");
  const fs::path empty = fs::path(testing::TempDir()) / ("ondarine-empty-path-" + std::to_string(platform::process_id()));
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  // The results are gathered first and checked after PATH is restored, because a failing ASSERT
  // leaves the test at once and would keep the empty PATH for later tests.
  const auto info = probe_video("clip.mp4");
  const auto reader = open_video_frames("clip.mp4", 0.0f, 0.0f, 6.0f, 64, 48);
  const bool available = ffmpeg_available();
  if (saved) {
    ::setenv("PATH", saved->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "ffprobe introuvable");
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error(), "ffmpeg introuvable");
  EXPECT_FALSE(available);
}
#endif

}  // namespace
}  // namespace ondarine
