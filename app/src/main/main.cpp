#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/cli_options.hpp"
#include "app/console.hpp"
#include "app/screenshot.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "shell/store_file.hpp"
#include "shell/window_shell.hpp"
#include "store/settings_file.hpp"
#include "ui/icon.hpp"
#include "ui/texts.hpp"

int main(int argc, char** argv) {
  using namespace ondarine;
  configure_logging();
  platform::use_utf8_console();
  const std::vector<std::string> args = platform::command_line(argc, argv);
  if (auto code = run_console_mode(args)) return *code;

  const bool screenshot_run = parse_cli_options(args).has_value();
  const Settings settings = screenshot_run ? default_settings() : load_settings();
  const auto size = parse_size_option(args);

  ShellOptions options;
  options.title = product_name;
  options.app_id = "ondarine";
  options.width = size ? size->first : settings.window_w;
  options.height = size ? size->second : settings.window_h;
  options.min_width = 1240.0f;
  options.min_height = 700.0f;
  if (auto icon = window_icon_rgba(256); !icon.empty()) options.icon = WindowIcon{256, std::move(icon)};
  options.store = store_path(screenshot_run);

  auto result = run_shell(options, [&](ShellCreation& creation) -> std::unique_ptr<ShellApp> {
    return App::create(creation, args);
  });
  if (result) {
    const int status = screenshot_exit_status();
    // Workers still on the GPU would run on under the static destructors: the process ends here.
    if (result->workers_running) {
      std::fflush(nullptr);
      std::_Exit(status);
    }
    return status;
  }

  const UiTexts texts = UiTexts::create(settings.lang);
  const std::string message = std::string(texts.get("gpuMissing")) + "\n\n" + result.error();
  platform::show_error_box(product_name, message);
  std::fprintf(stderr, "Error: %s\n", result.error().c_str());
  return 1;
}
