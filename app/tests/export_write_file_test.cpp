#include "export/write_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class WriteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ondarine-write-file-test-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

  fs::path dir_;
};

TEST_F(WriteFiles, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "photo_C.png";
  ASSERT_TRUE(write_file(path, bytes("a much longer first content")).has_value());
  ASSERT_TRUE(write_file(path, bytes("short")).has_value());
  EXPECT_EQ(read(path), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WriteFiles, FailureNamesThePath) {
  const fs::path path = dir_ / "missing" / "photo_C.png";
  const auto result = write_file(path, bytes("x"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with(path.string() + " : ")) << result.error();
  EXPECT_GT(result.error().size(), path.string().size() + 3);
}

TEST_F(WriteFiles, FolderWritesGoOnAfterFailuresAndRefuseUnsafeNames) {
  const fs::path blocker = dir_ / "photo_M.png";
  fs::create_directories(blocker / "inside");  // a folder where a file should go: its write fails
  const std::vector<ExportFile> files = {
      {"photo_C.png", bytes("c")}, {"photo_M.png", bytes("m")}, {"../escape.png", bytes("e")}, {"photo_Y.png", bytes("y")}};
  const std::vector<std::string> errors = write_files_to_folder(dir_, files);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with((dir_ / "photo_M.png").string() + " : ")) << errors[0];
  EXPECT_NE(errors[1].find("escape.png : "), std::string::npos) << errors[1];
  EXPECT_EQ(read(dir_ / "photo_C.png"), "c");
  EXPECT_EQ(read(dir_ / "photo_Y.png"), "y");
  EXPECT_TRUE(fs::is_directory(blocker / "inside")) << "the old entry stays as it was";
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.png"));
}

}  // namespace
}  // namespace ondarine
