// The idle window's frame: the App's whole frame (layout, canvas view pass, GUI drawing and
// presentation) at 1360 x 860 points once the demo document is rendered and nothing changes;
// and its close, from the request to the window shell's end (save, the App, the GPU and the window
// released).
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
  TimedApp(std::unique_ptr<App> app, std::vector<double>& frame_ms, Clock::time_point& close_asked)
      : app_(std::move(app)), frame_ms_(frame_ms), close_asked_(close_asked) {}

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
    // The screenshot run's App may close the window itself once it has its capture.
    if (frame.close_requested && !closing_) {
      closing_ = true;
      close_asked_ = Clock::now();
    }
  }
  void save() override {}

 private:
  std::unique_ptr<App> app_;
  std::vector<double>& frame_ms_;
  Clock::time_point& close_asked_;
  bool closing_ = false;
  int settled_ = 0;
  std::optional<Clock::time_point> last_;
};

std::string idle_frame() {
  if (std::getenv("DISPLAY") == nullptr) return "skipped: no display (run under xvfb-run)";
  ShellOptions options;
  options.width = 1360.0f;
  options.height = 860.0f;
  std::vector<double> frame_ms;
  Clock::time_point close_asked;
  auto report = run_shell(options, [&](ShellCreation& creation) {
    // A screenshot run's App reads and writes nothing of the user's data folder. Ordered dots
    // settle at once; an idle frame costs the same whatever pattern the plates hold.
    auto app = App::create(creation, {"ondarine", "--screenshot"});
    app->current_doc().state.pat.mode = "am";
    return std::make_unique<TimedApp>(std::move(app), frame_ms, close_asked);
  });
  const double close_ms = std::chrono::duration<double, std::milli>(Clock::now() - close_asked).count();
  if (!report) return "error: " + report.error();
  if (frame_ms.empty()) return "no frame measured";
  std::sort(frame_ms.begin(), frame_ms.end());
  char note[200];
  std::snprintf(note, sizeof note,
                "median frame %.2f ms, fastest %.2f ms, slowest %.2f ms over %zu frames; close %.0f ms (%s)",
                frame_ms[frame_ms.size() / 2], frame_ms.front(), frame_ms.back(), frame_ms.size(), close_ms,
                report->device_left ? "device left" : "everything released");
  return note;
}

const bench::Register idle_window("window", "idle frame 1360x860 (view pass included)", idle_frame, 1);

}  // namespace
