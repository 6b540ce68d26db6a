#include "app/screenshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/image_input.hpp"
#include "platform/platform.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ondarine-capture-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Capture, WritesAnRgbaPngOfTheDeliveredSize) {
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

}  // namespace
}  // namespace ondarine
