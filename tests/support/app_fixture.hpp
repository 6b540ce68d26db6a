// A whole App in a headless ImGui context over a headless device with the validation layer on:
// the fixture for tests of the window's regions and panels. Settings and presets go to a fresh
// data folder of the test's own; any validation message fails the test at its end.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imgui_harness.hpp"

#include "app/app.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine::testing {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    data_root = std::filesystem::temp_directory_path() /
                ("ondarine-" + std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data_root);
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    auto made = GpuContext::create_headless({.validation = true});
    ASSERT_TRUE(made) << made.error();
    gpu = *made;
  }

  void TearDown() override {
    stop();
    if (gpu) {
      EXPECT_TRUE(gpu->take_validation_messages().empty());
    }
    std::filesystem::remove_all(data_root);
  }

  // A new App on the demo document; "--screenshot" keeps it from saving its settings.
  void start(ImVec2 size = {1360.0f, 860.0f}, std::vector<std::string> args = {"ondarine", "--screenshot"}) {
    ui.set_display(size);
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), ui.context(), 1.0f};
    app = App::create(creation, args);
    ASSERT_TRUE(app);
  }

  // A pattern job started by a frame must end before the device goes.
  void stop() {
    if (app) {
      for (Doc& doc : app->docs) {
        if (doc.pattern_job) doc.pattern_job->cancel->store(true);
      }
    }
    app.reset();
    for (int i = 0; i < 600 && gpu && gpu.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // One frame of the App with this frame's injected input.
  void frame() {
    ui.frame([&] {
      ShellFrame shell{input, 1.0f, ui.io().DisplaySize.x, ui.io().DisplaySize.y, {gpu, nullptr},
                       std::make_shared<RepaintSignal>()};
      app->update(shell);
      input.clear();
    });
  }

  // Press and release at a point, a frame each, then a frame to settle: a click as the toolkit
  // sees it.
  void click(ImVec2 pos) {
    ui.move_mouse(pos);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
  }

  static ImRect window_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr) return {};
    return ImRect(window->Pos, window->Pos + window->Size);
  }

  std::filesystem::path data_root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiHarness ui;
  InputEvents input;
  std::unique_ptr<App> app;
};

}  // namespace ondarine::testing
