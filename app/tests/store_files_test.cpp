#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/preset_ids.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Each test gets its own home and data root, so no test touches the user's real files.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = platform::temp_dir() / ("ondarine-store-test-" + std::to_string(platform::process_id()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_;
};

TEST_F(StoreFiles, DataFolderFollowsXdgThenHomeAndIsCreated) {
  EXPECT_EQ(data_dir(), home_ / "data" / "Ondarine");
  EXPECT_TRUE(fs::is_directory(home_ / "data" / "Ondarine"));

  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir(), home_ / ".local" / "share" / "Ondarine");
  EXPECT_TRUE(fs::is_directory(home_ / ".local" / "share" / "Ondarine"));
}

TEST_F(StoreFiles, DataFolderThatCannotBeCreatedIsStillReturned) {
  // A file where the folder should be: no exception, no report, the same path.
  ASSERT_TRUE(platform::write_file_atomic(home_ / "data", std::string_view("x")).has_value());
  EXPECT_EQ(data_dir(), home_ / "data" / "Ondarine");
  EXPECT_FALSE(fs::is_directory(home_ / "data" / "Ondarine"));
}

TEST(PresetIds, ConsecutiveIdsAreDistinctAndDatesAreIsoForm) {
  const std::string a = new_preset_id();
  const std::string b = new_preset_id();
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 14u);
  const std::string today = today_string();
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
}

}  // namespace
}  // namespace ondarine
