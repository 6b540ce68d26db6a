// Export jobs and document commands on a whole App, in-process: a headless device, a GUI context
// without renderer, frames run until the job ends.
#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/export_jobs.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class ExportJobApp : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ondarine-export-job-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "in");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    auto made = GpuContext::create_headless({.validation = true});
    ASSERT_TRUE(made) << made.error();
    gpu = *made;
    gui = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, 860.0f);
    ImGui::GetIO().IniFilename = nullptr;
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    app = App::create(creation, {"ondarine"});
    // Dots build in a moment; the jobs copy the pattern of the current document.
    app->current_doc().state.pat.mode = "am";
    app->current_doc().request_pattern_now(app->now());
  }
  void TearDown() override {
    // Pattern jobs still running hold the device; let them end before it goes.
    for (int i = 0; i < 400 && app && app->current_doc().pattern_job; ++i) run_frame();
    app.reset();
    if (gpu) EXPECT_TRUE(gpu->take_validation_messages().empty());
    ImGui::DestroyContext(gui);
    fs::remove_all(root);
  }

  void run_frame() {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ShellFrame frame{input, 1.0f, 1360.0f, 860.0f, {gpu, nullptr}, std::make_shared<RepaintSignal>()};
    app->update(frame);
    ImGui::Render();
    input.clear();
    if (app->toast) toasts.push_back(app->toast->text);
  }

  // Frames until the job has ended; false when it still runs after a generous while (pattern
  // jobs run on their own threads, which a loaded machine slows down).
  bool run_until_job_ends() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!app->export_state.running()) return true;
      run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  fs::path small_png(const std::string& name, std::uint8_t shade) {
    const std::vector<std::uint8_t> rgb(64 * 48 * 3, shade);
    const fs::path path = root / "in" / name;
    EXPECT_TRUE(write_file(path, encode_png(64, 48, PngColor::Rgb, 8, rgb, std::nullopt)).has_value());
    return path;
  }

  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  fs::path root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::unique_ptr<App> app;
  std::vector<std::string> toasts;
};

TEST_F(ExportJobApp, BatchWorksOnItsLotDocumentSkipsTheCorruptFileAndWritesTheOthers) {
  const fs::path bad = root / "in" / "broken.png";
  ASSERT_TRUE(write_file(bad, std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}).has_value());
  app->export_state.batch_files = {small_png("one.png", 40), bad, small_png("two.png", 200)};
  const std::uint64_t user_doc = app->docs[0].id;
  const std::uint64_t user_picture = app->docs[0].image->id;

  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  EXPECT_FALSE(start_batch_job(*app, root / "elsewhere"));  // one job at a time
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->docs[1].name, "lot");
  EXPECT_EQ(app->current, 1u);

  // The user goes back to their own tab: the job feeds its lot document, never theirs.
  app->current = 0;
  for (int i = 0; i < 20; ++i) run_frame();
  EXPECT_EQ(app->docs[0].id, user_doc);
  EXPECT_EQ(app->docs[0].name, "demo.png");
  EXPECT_EQ(app->docs[0].image->id, user_picture);
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->docs[1].name, "one.png");
  EXPECT_TRUE(app->export_state.running());

  app->current = 1;
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_EQ(files_in(root / "out"), (std::vector<std::string>{"one_trame.png", "two_trame.png"}));
  const std::string load_error(app->texts.get("errLoad"));
  EXPECT_TRUE(std::ranges::any_of(toasts, [&](const std::string& text) { return text.starts_with(load_error); }));
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_FALSE(app->toast->error);
  const std::array two{std::string("2")};
  EXPECT_EQ(app->toast->text, app->texts.format("batchDone", two));
  ASSERT_EQ(app->docs.size(), 1u);
  EXPECT_EQ(app->docs[0].id, user_doc);
}

TEST_F(ExportJobApp, AJobWhoseFilesAreAllBadEndsAndAFailedWriteIsReported) {
  const fs::path bad = root / "in" / "bad.jpg";
  ASSERT_TRUE(write_file(bad, std::vector<std::uint8_t>{1, 2, 3}).has_value());
  app->export_state.batch_files = {bad, bad};
  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_TRUE(files_in(root / "out").empty());

  // A folder that is a file: every write fails, and the job says so instead of "done".
  ASSERT_TRUE(write_file(root / "blocked", std::vector<std::uint8_t>{0}).has_value());
  app->export_state.batch_files = {small_png("one.png", 90)};
  ASSERT_TRUE(start_batch_job(*app, root / "blocked"));
  ASSERT_TRUE(run_until_job_ends());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_NE(app->toast->text.find("blocked"), std::string::npos) << app->toast->text;
}

TEST_F(ExportJobApp, AModeThatCannotRenderEndsTheJobWithAnErrorInsteadOfWaiting) {
  // A custom-tile pattern without its tile never renders: the job must not wait for it.
  app->current_doc().state.pat.mode = "cu";
  app->current_doc().custom_tile.reset();
  app->export_state.batch_files = {small_png("one.png", 90)};
  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_TRUE(files_in(root / "out").empty());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, app->texts.get("errNoResult"));
}

TEST_F(ExportJobApp, ClosingATabBeforeTheCurrentOneKeepsTheUserOnTheirDocument) {
  cmd_new_doc(*app, Action::plain(ActionKind::NewDoc));
  cmd_new_doc(*app, Action::plain(ActionKind::NewDoc));
  ASSERT_EQ(app->docs.size(), 3u);
  ASSERT_EQ(app->actions.size(), 2u);  // each new tab asks for the demo picture next frame
  EXPECT_EQ(app->actions[0].kind, ActionKind::OpenDemo);
  const std::uint64_t third = app->docs[2].id;
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 0));
  EXPECT_EQ(app->current, 1u);
  EXPECT_EQ(app->current_doc().id, third);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 5));
  EXPECT_EQ(app->docs.size(), 2u);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 1));
  EXPECT_EQ(app->current, 0u);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 0));
  EXPECT_EQ(app->docs.size(), 1u);  // never the last tab
}

TEST_F(ExportJobApp, SvgExportIsRefusedAbove24Megapixels) {
  Doc& doc = app->current_doc();
  doc.render.rendered = true;  // the size check comes before any read-back
  doc.state.img.scale = 500.0f;  // 1200 x 800 -> 6000 x 4000, exactly 24 Mpx
  export_svg(*app, false);
  EXPECT_FALSE(app->toast.has_value());
  doc.state.img.scale = 500.2f;  // 6002 x 4002
  export_svg(*app, true);
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, app->texts.get("svgTooBig"));
}

}  // namespace
}  // namespace ondarine
