#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/app.hpp"
#include "app/cli_options.hpp"
#include "app/console.hpp"
#include "app/screenshot.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"
#include "platform/window_events.hpp"
#include "shell/store_file.hpp"
#include "shell/window_shell.hpp"
#include "store/settings_file.hpp"
#include "ui/icon.hpp"
#include "ui/texts.hpp"

int main(int argc, char** argv) {
  using namespace ondarine;
  // Ctrl+C, a kill or a closed terminal end the console modes at once, with what they started.
  // First of all: every thread the program will have inherits the mask that keeps the signals
  // for the thread that takes them.
  platform::catch_termination_signals();
  configure_logging();
  platform::use_utf8_console();
  const std::vector<std::string> args = platform::command_line(argc, argv);
  if (auto code = run_console_mode(args)) return *code;
  platform::ignore_broken_pipes();
  // From here to the window's end they close the window, as its close button does.
  platform::respond_to_signals(platform::SignalResponse::CloseWindow);

  const bool screenshot_run = parse_cli_options(args).has_value();
  const Settings settings = screenshot_run ? default_settings() : load_settings();
  // A stored size the window cannot take falls back to the default, as "--size=" does.
  std::pair<float, float> size{Settings{}.window_w, Settings{}.window_h};
  if (auto option = parse_size_option(args)) {
    size = *option;
  } else if (window_size_usable(settings.window_w, settings.window_h)) {
    size = {settings.window_w, settings.window_h};
  }

  ShellOptions options;
  options.title = product_name;
  options.app_id = "ondarine";
  options.width = size.first;
  options.height = size.second;
  options.min_width = 1240.0f;
  options.min_height = 700.0f;
  if (auto icon = window_icon_rgba(256); !icon.empty()) options.icon = WindowIcon{256, std::move(icon)};
  // A screenshot run keeps the store in a folder of its own, gone when the run ends; without one
  // it keeps none.
  std::optional<PrivateStoreFolder> shot_folder = screenshot_run ? PrivateStoreFolder::create() : std::nullopt;
  if (!screenshot_run) {
    options.store = store_path();
  } else if (shot_folder) {
    options.store = shot_folder->store();
    platform::remove_when_display_lost(shot_folder->folder());
  }

  auto result = run_shell(options, [&](ShellCreation& creation) -> std::unique_ptr<ShellApp> {
    return App::create(creation, args);
  });
  // What the window left to the process's end (an application left behind an unfinished frame,
  // with its ffmpeg) ends here, as a close ends it. From now on a signal ends the process at once:
  // nothing is left to save, and a message box must not hold it.
  platform::stop_registered_work();
  platform::respond_to_signals(platform::SignalResponse::EndAtOnce);
  const std::optional<int> signalled = platform::termination_signal();
  if (result) {
    spdlog::debug("close: window shell ended");
    // A GPU failure during the session ended it as a close does (everything is saved): the
    // user is told, and the process ends the same way, unless a signal asked for its end.
    if (result->gpu_failure && !signalled) {
      const UiTexts texts = UiTexts::create(settings.lang);
      platform::show_error_box(product_name, window_failure_message(texts, WindowFailure::GpuDuringSession,
                                                                    *result->gpu_failure));
      std::fprintf(stderr, "Error: %s\n", result->gpu_failure->c_str());
    }
    const ShotEnd shot_end = screenshot_run_end(screenshot_run, screenshot_outcome());
    if (shot_end.line) std::fprintf(stderr, "%s\n", shot_end.line->c_str());
    // Everything is saved and the window is gone: the process ends here, without the static
    // destructors and exit handlers of the libraries it loaded, which after long use take a good
    // part of a second (the software GPU's among them). Where the device was left to what still
    // used it (`device_left`) they must not run at all: they would tear it down under that work.
    shot_folder.reset();  // _Exit runs no destructor: the run's private folder goes first
    std::fflush(nullptr);
    // As shells expect of a program that a signal ended.
    if (signalled) std::_Exit(platform::signal_exit_code(*signalled));
    std::_Exit(result->gpu_failure ? 1 : shot_end.status);
  }
  if (signalled) return platform::signal_exit_code(*signalled);

  const UiTexts texts = UiTexts::create(settings.lang);
  const std::string message =
      window_failure_message(texts, classify_window_failure(result.error(), false), result.error());
  platform::show_error_box(product_name, message);
  std::fprintf(stderr, "Error: %s\n", result.error().c_str());
  return 1;
}
