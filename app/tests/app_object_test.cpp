/*
 * Runs a whole App without a window and checks its start state, its saving, the rectangles of its
 * regions and how it quits. The fixture builds the device and the GUI context, make() creates an
 * App on them, and run_frame() plays the shell's part: it opens a GUI frame, calls update and
 * returns the ShellFrame holding the App's requests. Regions are then looked up by window name in
 * the GUI context. Teardown runs in a fixed order, because background jobs may hold the device
 * longer than the App does. The last two tests need no fixture and check plain layout and title
 * functions.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "chrome/regions.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// An App on a headless device, its data folder in a fresh temporary folder, and a GUI context
// without renderer (the canvas then draws no texture).
class AppObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so it is emptied before each of them.
    data_root = fs::temp_directory_path() / ("ondarine-app-object-" + std::to_string(::getpid()));
    fs::remove_all(data_root);
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    auto made = GpuContext::create_headless({.validation = true});
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs; that is
    // why it tests app and gpu before using them.
    ASSERT_TRUE(made) << made.error();
    gpu = *made;
    gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360.0f, 860.0f);
    // Without a file name Dear ImGui neither loads nor writes window positions, so an earlier run
    // cannot move the regions.
    io.IniFilename = nullptr;
  }
  void TearDown() override {
    // A pattern job started by a frame must end before the device goes with the process.
    if (app)
      for (Doc& doc : app->docs)
        if (doc.pattern_job) doc.pattern_job->cancel->store(true);
    // The App goes before the wait, so that nothing it holds itself keeps the device's use count
    // up.
    app.reset();
    // Waits up to 30 seconds (600 x 50 ms) until the fixture's pointer is the last owner of the
    // device; a cancelled job may need a moment to let go.
    for (int i = 0; i < 600 && gpu && gpu.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (gpu) EXPECT_TRUE(gpu->take_validation_messages().empty());
    ImGui::DestroyContext(gui);
    fs::remove_all(data_root);
  }

  // The first argument takes the place of the program name, as in argv; options follow it.
  std::unique_ptr<App> make(std::vector<std::string> args = {"ondarine"}) {
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    return App::create(creation, args);
  }

  // One frame of the App: its commands as the shell would see them.
  ShellFrame run_frame(App& target) {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Without a renderer nobody else asks for the font atlas. Fetching its pixels builds it, which
    // must happen before NewFrame.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ShellFrame frame{input, 1.0f, 1360.0f, 860.0f, {gpu, nullptr}, std::make_shared<RepaintSignal>()};
    target.update(frame);
    ImGui::Render();
    // Emptied so that the next frame does not receive the same events again.
    input.clear();
    return frame;
  }

  // A window that was never drawn gives a default rectangle, so the comparison fails instead of
  // reading through a null pointer.
  static ScreenRect window_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr) return {};
    return {window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
  }

  fs::path data_root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::unique_ptr<App> app;
};

TEST_F(AppObject, StartsOnTheDemoDocumentWithTheTableDefaults) {
  app = make();
  ASSERT_EQ(app->docs.size(), 1u);
  const Doc& doc = app->current_doc();
  EXPECT_EQ(doc.name, "demo.png");
  ASSERT_TRUE(doc.image.has_value());
  EXPECT_EQ(doc.image->name, "demo.png");
  EXPECT_EQ(doc.image->width, 1200u);
  EXPECT_EQ(doc.image->height, 800u);
  EXPECT_EQ(app->current, 0u);
  EXPECT_EQ(app->dialog, DialogKind::None);
  EXPECT_EQ(app->fx_section, "slices");
  EXPECT_EQ(app->tile_preview.mode, "ramp");
  EXPECT_TRUE(app->save_scope_all);
  EXPECT_TRUE(app->title.empty());
  EXPECT_FALSE(app->shot.has_value());
  EXPECT_EQ(app->engine.next_job_id, 1u);
}

TEST_F(AppObject, TheCurrentDocumentIsClampedToTheLastOne) {
  app = make();
  app->docs.push_back(Doc::create(State{}, "second"));
  // With two documents, 2 and 9 lie past the end and must give the last one, "second".
  for (std::size_t current : {0u, 1u, 2u, 9u}) {
    app->current = current;
    EXPECT_EQ(app->current_doc().name, current == 0 ? "demo.png" : "second") << current;
  }
}

TEST_F(AppObject, SavesOutsideAScreenshotRunOnly) {
  const fs::path folder = data_root / "Ondarine";
  app = make({"ondarine", "--screenshot=shot.png"});
  ASSERT_TRUE(app->shot.has_value());
  // Even presets marked as changed stay unwritten while shot is set.
  app->presets_dirty = true;
  app->save();
  EXPECT_FALSE(fs::exists(folder / "settings.json"));
  EXPECT_FALSE(fs::exists(folder / "last-state.json"));
  EXPECT_FALSE(fs::exists(folder / "presets.json"));

  app = make();
  app->save();
  EXPECT_TRUE(fs::exists(folder / "settings.json"));
  EXPECT_TRUE(fs::exists(folder / "last-state.json"));
  EXPECT_FALSE(fs::exists(folder / "presets.json"));  // unchanged presets are not written
  app->presets_dirty = true;
  app->save();
  EXPECT_TRUE(fs::exists(folder / "presets.json"));
  EXPECT_TRUE(app->presets_dirty);  // the tick clears it when it writes
}

TEST_F(AppObject, TheFrameLaysOutEveryRegionAtItsSize) {
  app = make();
  ShellFrame first = run_frame(*app);
  ASSERT_TRUE(first.new_title.has_value());
  EXPECT_EQ(*first.new_title, "demo.png \u2014 Ondarine");
  EXPECT_FALSE(run_frame(*app).new_title.has_value());  // sent only on change

  struct Expected {
    const char* name;
    float x0, y0, x1, y1;
  };
  // The timeline's region holds its frame and a 10-point outer margin below it.
  const float timeline =
      timeline_height(app->settings.timeline, app->current_doc().state.batch.anim_tracks.size()) + 10.0f;
  // The bars stack to 30 + 32 + 44 = 106, the status bar starts at 860 - 28 = 832, and the right
  // panel at 1360 - 326 = 1034. The canvas gets what is left.
  const Expected regions[] = {
      {"menubar", 0, 0, 1360, 30},
      {"doctabs", 0, 30, 1360, 62},
      {"toolbar", 0, 62, 1360, 106},
      {"status", 0, 832, 1360, 860},
      {"left", 0, 106, 326, 832},
      {"right", 1034, 106, 1360, 832},
      {"timeline", 326, 832 - timeline, 1034, 832},
      {"canvas", 326, 106, 1034, 832 - timeline},
  };
  for (const Expected& e : regions) {
    const ScreenRect rect = window_rect(e.name);
    EXPECT_EQ(rect.min.x, e.x0) << e.name;
    EXPECT_EQ(rect.min.y, e.y0) << e.name;
    EXPECT_EQ(rect.max.x, e.x1) << e.name;
    EXPECT_EQ(rect.max.y, e.y1) << e.name;
  }
  // The canvas area inside its margins, less the 1-point frame and the 18-point rulers.
  EXPECT_EQ(app->canvas_px[0], static_cast<std::uint32_t>(1034 - 326 - 2 - 18));
  EXPECT_EQ(app->settings.window_w, 1360.0f);
  EXPECT_EQ(app->settings.window_h, 860.0f);
  EXPECT_FALSE(app->settings_dirty);

  // Hidden side panels give the canvas its 10-point side margins; no picture, no timeline.
  app->settings.hide_left = true;
  app->settings.hide_right = true;
  app->current_doc().image.reset();
  run_frame(*app);
  EXPECT_EQ(window_rect("canvas").min.x, 0.0f);
  EXPECT_EQ(window_rect("canvas").max.y, 832.0f);
  // 1360 less both margins, the frame and the ruler gives 1320 pixels, against 688 with both
  // panels open.
  EXPECT_EQ(app->canvas_px[0], static_cast<std::uint32_t>(1360 - 20 - 2 - 18));
}

TEST_F(AppObject, QuitAsksTheShellToClose) {
  app = make();
  app->actions.push_back(Action::plain(ActionKind::Quit));
  EXPECT_TRUE(run_frame(*app).close_requested);
  // The frame takes the action off the queue, so Quit is not handled a second time.
  EXPECT_TRUE(app->actions.empty());
}

TEST(FrameLayout, TimelineHeights) {
  // Folded, the height is 40 whatever the track count. Open, it is 218 plus 44 for each track, up
  // to five: 218 + 5 x 44 = 438, and nine tracks give the same.
  EXPECT_EQ(timeline_height(false, 3), 40.0f);
  EXPECT_EQ(timeline_height(true, 0), 218.0f);
  EXPECT_EQ(timeline_height(true, 1), 262.0f);
  EXPECT_EQ(timeline_height(true, 5), 438.0f);
  EXPECT_EQ(timeline_height(true, 9), 438.0f);
}

TEST(FrameLayout, DialogTitles) {
  EXPECT_EQ(dialog_title_key(DialogKind::None), "");
  EXPECT_EQ(dialog_title_key(DialogKind::About), "aboutTitle");
  EXPECT_EQ(dialog_title_key(DialogKind::Shortcuts), "shortcutsTitle");
  EXPECT_EQ(dialog_title_key(DialogKind::Guide), "guideTitle");
  EXPECT_EQ(dialog_title_key(DialogKind::SavePreset), "savePreset");
  // Ties the count to the last enumerator: a kind added after ResetFilters fails here until the
  // count and this line follow.
  EXPECT_EQ(action_kind_count, static_cast<std::size_t>(ActionKind::ResetFilters) + 1);
}

}  // namespace
}  // namespace ondarine
