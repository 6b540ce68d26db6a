// The presets inside the App's frame: saving a preset that the presets file cannot take shows
// an error, not the confirmation.
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"

#include "store/data_dir.hpp"
#include "thumbs/thumb_pictures.hpp"

namespace ondarine {
namespace {

class PresetsApp : public testing::AppFixture {};

TEST_F(PresetsApp, AFailedPresetsWriteShowsAnErrorNotSaved) {
  // Outside a screenshot run the tick writes the presets; a folder where the file should be
  // makes the write fail.
  start({1360.0f, 860.0f}, {"ondarine"});
  std::filesystem::create_directories(data_dir() / "presets.json" / "inside");
  frame();
  app->save_name = "  Mine ";
  app->actions.push_back(Action::plain(ActionKind::SaveUserPreset));
  frame();
  ASSERT_EQ(app->user_presets.size(), 1u);
  EXPECT_EQ(app->user_presets[0].name, "Mine");
  frame();
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_NE(app->toast->text, app->texts.get("saved"));
  // The preset stays in the list and a later change writes the whole list again.
  EXPECT_FALSE(app->presets_dirty);

  // With the way clear, the next save goes through and confirms.
  std::filesystem::remove_all(data_dir() / "presets.json");
  app->toast.reset();
  app->save_name = "Second";
  app->actions.push_back(Action::plain(ActionKind::SaveUserPreset));
  frame();
  frame();
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_FALSE(app->toast->error);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir() / "presets.json"));
}

// The presets tab and the quick menu with 100,000 user presets: each draws and asks thumbnails
// only for the cards in view.
class PresetsAppMany : public PresetsApp, public ::testing::WithParamInterface<bool> {};

TEST_P(PresetsAppMany, AHundredThousandPresetsAskOnlyForTheThumbnailsInView) {
  start();
  constexpr int count = 100000;
  app->user_presets.reserve(count);
  for (int i = 0; i < count; ++i) {
    UserPreset preset;
    preset.id = "p" + std::to_string(i);
    preset.name = "Preset " + std::to_string(i);
    preset.scope = "pat";
    preset.pat.mode = "am";
    preset.pat.w = static_cast<float>(100 + i);  // a thumbnail of its own
    app->user_presets.push_back(std::move(preset));
  }
  const bool quick_menu = GetParam();
  if (quick_menu) {
    app->quick_menu_open = true;
  } else {
    app->settings.left_tab = "presets";
  }
  app->settings.lib_tab = "user";
  frame();
  frame();
  std::size_t asked = 0;
  for (const UserPreset& preset : app->user_presets) {
    const std::string key = thumb_key(preset.pat);
    asked += app->thumbs.is_pending(key) || app->thumbs.is_done(key);
  }
  EXPECT_GT(asked, 0u);
  EXPECT_LT(asked, 40u);
}

INSTANTIATE_TEST_SUITE_P(TabAndQuickMenu, PresetsAppMany, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QuickMenu" : "PresetsTab"; });

}  // namespace
}  // namespace ondarine
