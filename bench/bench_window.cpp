// The idle window's frame: the App's whole frame (layout, canvas view pass, GUI drawing and
// presentation) at 1360 x 860 points once the demo document is rendered and nothing changes.
// Needs a display (run under xvfb-run on a machine without one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "bench.hpp"
#include "shell/window_shell.hpp"

namespace {

using namespace ondarine;
using Clock = std::chrono::steady_clock;

constexpr std::size_t measured_frames = 120;
constexpr int settle_frames = 10;

// Runs the App and records the time between consecutive frames once it has settled.
class TimedApp : public ShellApp {
 public:
  TimedApp(std::unique_ptr<App> app, std::vector<double>& frame_ms) : app_(std::move(app)), frame_ms_(frame_ms) {}

  void update(ShellFrame& frame) override {
    frame.request_repaint();
    const Clock::time_point now = Clock::now();
    if (settled_ >= settle_frames && last_)
      frame_ms_.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
    last_ = now;
    app_->update(frame);
    const Doc& doc = app_->current_doc();
    if (doc.render.rendered && !doc.pattern_job && !doc.pattern_dirty && !doc.image_dirty) ++settled_;
    if (frame_ms_.size() >= measured_frames) frame.close();
  }
  void save() override {}

 private:
  std::unique_ptr<App> app_;
  std::vector<double>& frame_ms_;
  int settled_ = 0;
  std::optional<Clock::time_point> last_;
};

std::string idle_frame() {
  if (std::getenv("DISPLAY") == nullptr) return "skipped: no display (run under xvfb-run)";
  ShellOptions options;
  options.width = 1360.0f;
  options.height = 860.0f;
  std::vector<double> frame_ms;
  auto report = run_shell(options, [&](ShellCreation& creation) {
    // A screenshot run's App reads and writes nothing of the user's data folder. Ordered dots
    // settle at once; an idle frame costs the same whatever pattern the plates hold.
    auto app = App::create(creation, {"ondarine", "--screenshot"});
    app->current_doc().state.pat.mode = "am";
    return std::make_unique<TimedApp>(std::move(app), frame_ms);
  });
  if (!report) return "error: " + report.error();
  if (frame_ms.empty()) return "no frame measured";
  std::sort(frame_ms.begin(), frame_ms.end());
  char note[160];
  std::snprintf(note, sizeof note, "median frame %.2f ms, fastest %.2f ms, slowest %.2f ms over %zu frames",
                frame_ms[frame_ms.size() / 2], frame_ms.front(), frame_ms.back(), frame_ms.size());
  return note;
}

const bench::Register idle_window("window", "idle frame 1360x860 (view pass included)", idle_frame, 1);

}  // namespace
