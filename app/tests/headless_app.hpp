// A whole App on the shared headless device, for tests that run its frames: its data folder in
// a fresh temporary folder, a GUI context without renderer, and a fake clock that starts where
// the App's own start left it. Jobs still running at the end are told to stop and awaited.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "gpu_test_support.hpp"

namespace ondarine {

class HeadlessApp : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    data_root = std::filesystem::temp_directory_path() /
                ("ondarine-headless-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_root);
    std::filesystem::create_directories(data_root);
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    gpu = *shared_context();
    gui = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, 860.0f);
    ImGui::GetIO().IniFilename = nullptr;
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    app = App::create(creation, {"ondarine"});
    now = app->last_settings_save;
    app->clock = [this] { return now; };
  }
  void TearDown() override {
    for (Doc& doc : app->docs)
      if (doc.pattern_job) doc.pattern_job->cancel->store(true);
    app.reset();
    // The fixture's own reference and the shared one stay.
    for (int i = 0; i < 600 && gpu.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ImGui::DestroyContext(gui);
    std::filesystem::remove_all(data_root);
    GpuTest::TearDown();
  }

  ShellFrame shell_frame() { return ShellFrame{input, 1.0f, 1360.0f, 860.0f, {gpu, nullptr}, repaint}; }

  // One whole frame of the App between the toolkit's own frame calls.
  void frame() {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ShellFrame shell = shell_frame();
    app->update(shell);
    ImGui::Render();
    input.clear();
  }

  std::filesystem::path data_root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::shared_ptr<RepaintSignal> repaint = std::make_shared<RepaintSignal>();
  MonotonicTime now;
  std::unique_ptr<App> app;
};

}  // namespace ondarine
