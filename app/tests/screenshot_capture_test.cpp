/*
 * Checks that a capture written to disk reads back pixel for pixel, that bad sizes, formats and
 * paths are refused, and how a screenshot run is paced and ended. The tests that touch the disk
 * share a fixture that gives each of them an empty folder and removes it afterwards. The pacing
 * tests call next_shot_step once per frame; it keeps its progress in the ShotOptions passed to it,
 * so each call depends on the ones before.
 */
#include "app/screenshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "input/decode.hpp"
#include "platform/platform.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the tests apart, and the test's name keeps tests of one run
    // out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("ondarine-capture-test-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Capture, WritesAnRgbaPngOfTheDeliveredSize) {
  // Some pixels are partly or fully transparent and still have colour, such as 70, 80, 90 with
  // alpha 0. A writer that multiplied or cleared colours by alpha would fail the comparison below.
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0,
                                          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const fs::path path = dir_ / "shot.PNG";
  ASSERT_TRUE(write_capture(path, 3, 2, rgba).has_value());
  const auto bytes = platform::read_file(path, max_picture_file_bytes);
  ASSERT_TRUE(bytes.has_value());
  const auto image = decode_image_memory(*bytes);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixels, rgba);
}

TEST_F(Capture, RefusesShortPixelsUnknownFormatsAndUnwritablePaths) {
  // These 16 bytes fill exactly 2×2 pixels, while 3×2 needs 24. Only the first call is short of
  // pixels; the later ones fail for their format or path alone.
  const std::vector<std::uint8_t> rgba(4 * 4, 7);
  EXPECT_FALSE(write_capture(dir_ / "short.png", 3, 2, rgba).has_value());
  EXPECT_FALSE(fs::exists(dir_ / "short.png"));
  EXPECT_FALSE(write_capture(dir_ / "shot.bmpx", 2, 2, rgba).has_value());
  EXPECT_FALSE(write_capture("", 2, 2, rgba).has_value());
  const auto missing = write_capture(dir_ / "no" / "such" / "shot.png", 2, 2, rgba);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("shot.png"), std::string::npos);
}

TEST(CaptureLines, PrintedTexts) {
  EXPECT_EQ(capture_line("out/shot.png", 1360, 860), "capture out/shot.png (1360×860)");
  EXPECT_EQ(capture_error_line("x : refusé"), "capture : écriture impossible (x : refusé)");
}

// A screenshot run ends with 0 only once its capture was written; a window closed before any
// capture (by the user, or by a failure) is a failure with its own line, and a refused capture
// has printed its line already.
TEST(ShotEnd, OnlyAWrittenCaptureEndsTheRunWithZero) {
  struct Case {
    bool screenshot_run;
    ShotOutcome outcome;
    int status;
    bool line;
  };
  const Case cases[] = {
      {false, ShotOutcome::Pending, 0, false}, {true, ShotOutcome::Written, 0, false},
      {true, ShotOutcome::Failed, 1, false},   {true, ShotOutcome::Pending, 1, true},
  };
  for (const Case& c : cases) {
    const ShotEnd end = screenshot_run_end(c.screenshot_run, c.outcome);
    EXPECT_EQ(end.status, c.status) << c.screenshot_run << static_cast<int>(c.outcome);
    EXPECT_EQ(end.line.has_value(), c.line) << c.screenshot_run << static_cast<int>(c.outcome);
  }
  EXPECT_EQ(screenshot_run_end(true, ShotOutcome::Pending).line, "capture non prise : la fenêtre a été fermée");
}

// The offset keeps an unexpected step, returned negated by frames_until, apart from the -1 that
// means the limit was reached.
int step_code(ShotStep step) { return 100 + static_cast<int>(step); }

// Runs frames until the step is not Nothing; the frame count it took, or -1 after `limit`.
int frames_until(ShotOptions& shot, ShotStep wanted, bool settled, bool delivered, int limit = 5000) {
  // Counting from 1 includes the call that gave the wanted step in the result.
  for (int i = 1; i <= limit; ++i) {
    const ShotStep step = next_shot_step(shot, settled, delivered);
    if (step == wanted) return i;
    if (step != ShotStep::Nothing) return -step_code(step);
  }
  return -1;
}

TEST(ShotSteps, OptionsFirstThenTheCaptureOnThe45thSettledFrame) {
  ShotOptions shot;
  EXPECT_EQ(next_shot_step(shot, false, false), ShotStep::ApplyOptions);
  EXPECT_EQ(shot.frames, 0u);  // the first frame is not counted
  EXPECT_EQ(frames_until(shot, ShotStep::RequestCapture, true, false), 45);
  EXPECT_TRUE(shot.capture_requested);
  EXPECT_EQ(next_shot_step(shot, true, false), ShotStep::Nothing);
  EXPECT_EQ(next_shot_step(shot, true, true), ShotStep::WriteCapture);
}

TEST(ShotSteps, UnsettledRunsAreCapturedAfter1245FramesAndUndeliveredCapturesGiveUp) {
  ShotOptions shot;
  next_shot_step(shot, false, false);
  EXPECT_EQ(frames_until(shot, ShotStep::RequestCapture, false, false), 1245);
  // The wait may last the whole limit; the frame after it gives up.
  EXPECT_EQ(frames_until(shot, ShotStep::GiveUp, false, false), static_cast<int>(shot_capture_wait_limit) + 1);
}

}  // namespace
}  // namespace ondarine
