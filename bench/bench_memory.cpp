// Memory over a session: the program's resident memory after one and after twenty animation
// exports of the demo picture (CMYK with the white underbase, AM dots, one second at 24 frames
// per second, as the timeline's MP4 export runs them, on a whole App without a window), side by
// side; then the same with an image-moving effect on, its value moving with the animation, which
// once made every frame's tone pass keep a new build of its shader. The gallery's peak memory is
// in the chain group, beside its speed.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/export_jobs.hpp"
#include "app/tick_steps.hpp"
#include "bench.hpp"
#include "gpu/gpu_context.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"

namespace {

using namespace ondarine;
namespace fs = std::filesystem;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A whole App on the demo document, driven frame by frame as the window would.
class HeadlessApp {
 public:
  explicit HeadlessApp(fs::path root) : root_(std::move(root)) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Settings and presets go to a folder of the benchmark's own.
#ifndef _WIN32
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
#endif
    auto made = GpuContext::create_headless();
    if (!made) {
      error = made.error();
      return;
    }
    gpu_ = *made;
    gui_ = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, 860.0f);
    ImGui::GetIO().IniFilename = nullptr;
    ShellCreation creation{{gpu_, nullptr}, std::make_shared<RepaintSignal>(), gui_, 1.0f};
    app_ = App::create(creation, {"ondarine"});
    if (!app_) error = "no App";
  }

  ~HeadlessApp() {
    for (int i = 0; i < 400 && app_ && app_->current_doc().pattern_job; ++i) frame();
    app_.reset();
    if (gui_) ImGui::DestroyContext(gui_);
    fs::remove_all(root_);
  }

  void frame() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ShellFrame shell{input_, 1.0f, 1360.0f, 860.0f, {gpu_, nullptr}, std::make_shared<RepaintSignal>()};
    app_->update(shell);
    ImGui::Render();
    input_.clear();
  }

  // Frames until `done` holds; false after a generous while.
  template <typename Done>
  bool frames_until(Done&& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done()) return true;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The reported document: CMYK with the underbase, AM dots, a one-second animation at 24 fps;
  // with `flowing`, the flow effect on and the animation moving its phase.
  bool set_up_document(bool flowing) {
    Doc& doc = app_->current_doc();
    doc.state.img.mode = "cmyk";
    doc.state.img.under = true;
    doc.state.pat.mode = "am";
    doc.state.batch.anim_dur = 1.0f;
    doc.state.batch.anim_fps = 24.0f;
    if (flowing) {
      doc.state.img.flow_on = true;
      doc.state.img.flow_swirl = 0.5f;
      doc.state.batch.anim_target = "flow";
    }
    doc.request_pattern_now(app_->now());
    return frames_until([&] { return !app_->current_doc().pattern_job && render_settled(app_->current_doc()); });
  }

  bool export_animation() {
    start_anim_export(*app_, root_ / "frames");
    if (!app_->export_state.running()) return false;
    return frames_until([&] { return !app_->export_state.running(); });
  }

  std::string error;

 private:
  fs::path root_;
  std::shared_ptr<GpuContext> gpu_;
  ImGuiContext* gui_ = nullptr;
  InputEvents input_;
  std::unique_ptr<App> app_;
};

std::string export_loop(bool flowing) {
  HeadlessApp app(fs::temp_directory_path() / ("ondarine-bench-memory-" + std::to_string(platform::process_id())));
  if (!app.error.empty()) return app.error;
  if (!app.set_up_document(flowing)) return "the document never settled";
  const auto before = platform::resident_bytes();
  if (!before) return "resident memory unknown on this system";
  constexpr int exports = 20;
  std::vector<double> after(exports + 1, 0.0);
  for (int i = 1; i <= exports; ++i) {
    if (!app.export_animation()) return "export " + std::to_string(i) + " did not end";
    after[i] = mib(platform::resident_bytes().value_or(0));
  }
  std::printf("             resident MiB: before %.0f", mib(*before));
  for (int i : {1, 2, 3, 5, 10, 15, 20}) std::printf(", after %d: %.0f", i, after[i]);
  std::printf("\n");
  char note[160];
  std::snprintf(note, sizeof note, "after 1 export %.0f MiB, after 20 %.0f MiB: %+.1f %%", after[1], after[exports],
                100.0 * (after[exports] - after[1]) / after[1]);
  return note;
}

const bench::Register plain_loop("memory", "anim export x20, resident after 1 | 20", [] { return export_loop(false); },
                                 1);
const bench::Register flow_loop("memory", "anim export x20 with flow on, resident 1 | 20",
                                [] { return export_loop(true); }, 1);

}  // namespace

