#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "gpu_test_support.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Whole App frames on a headless device with a GUI context without renderer.
class PanelScroll : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    data_root = fs::temp_directory_path() / ("ondarine-panel-scroll-" + std::to_string(::getpid()));
    fs::remove_all(data_root);
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    gpu = *shared_context();
    gui = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, 860.0f);
    ImGui::GetIO().IniFilename = nullptr;
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    app = App::create(creation, {"ondarine"});
  }
  void TearDown() override {
    for (Doc& doc : app->docs)
      if (doc.pattern_job) doc.pattern_job->cancel->store(true);
    app.reset();
    for (int i = 0; i < 600 && gpu.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ImGui::DestroyContext(gui);
    fs::remove_all(data_root);
    GpuTest::TearDown();
  }

  void frame() {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ShellFrame shell{input, 1.0f, 1360.0f, 860.0f, {gpu, nullptr}, std::make_shared<RepaintSignal>()};
    app->update(shell);
    ImGui::Render();
    input.clear();
  }

  // The scroll area of a tab, found by the id it was drawn with; null when it never was.
  static ImGuiWindow* scroll_area(const char* tab) {
    const std::string id = std::string("scroll_") + tab;
    for (ImGuiWindow* window : GImGui->Windows)
      if (std::strstr(window->Name, id.c_str()) != nullptr) return window;
    return nullptr;
  }

  fs::path data_root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::unique_ptr<App> app;
};

TEST_F(PanelScroll, EachTabOpensWhereTheUserLeftIt) {
  struct Panel {
    std::string Settings::*tab;
    const char* first;
    const char* second;
  };
  for (const Panel& panel : {Panel{&Settings::left_tab, "pat", "fx"}, Panel{&Settings::right_tab, "img", "out"}}) {
    app->settings.*panel.tab = panel.first;
    frame();
    frame();
    ImGuiWindow* first = scroll_area(panel.first);
    ASSERT_NE(first, nullptr) << panel.first;
    ASSERT_GT(first->ScrollMax.y, 100.0f) << panel.first;  // long enough to scroll
    ImGui::SetScrollY(first, 100.0f);
    frame();
    EXPECT_EQ(first->Scroll.y, 100.0f) << panel.first;

    // The other tab starts at its top, and coming back finds the first where it was.
    app->settings.*panel.tab = panel.second;
    frame();
    ImGuiWindow* second = scroll_area(panel.second);
    ASSERT_NE(second, nullptr) << panel.second;
    EXPECT_EQ(second->Scroll.y, 0.0f) << panel.second;
    app->settings.*panel.tab = panel.first;
    frame();
    EXPECT_EQ(scroll_area(panel.first)->Scroll.y, 100.0f) << panel.first;
  }
}

}  // namespace
}  // namespace ondarine
