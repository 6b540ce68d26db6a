#include "app/console.hpp"

#include "app/gallery.hpp"
#include "selftest/selftest.hpp"

#include "platform/platform.hpp"
#include "shell/window_shell.hpp"
#include "ui/texts.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <span>

namespace ondarine {

namespace {

using ModeRunner = std::expected<void, std::string> (*)(const std::filesystem::path& folder,
                                                         std::span<const std::string> rest);

std::expected<void, std::string> gallery_mode(const std::filesystem::path& folder,
                                              std::span<const std::string> rest) {
  return run_gallery(folder, rest);
}

std::expected<void, std::string> selftest_mode(const std::filesystem::path& folder,
                                               std::span<const std::string>) {
  return run_selftest(folder);
}

// A report that could not be written (a full disk, a closed pipe) is a failure, even when the
// work itself succeeded: the caller never saw it.
bool standard_output_failed() { return std::fflush(stdout) != 0 || std::ferror(stdout) != 0; }

int output_failure(const char* error_prefix) {
  std::fprintf(stderr, "%s : écriture impossible sur la sortie standard\n", error_prefix);
  return 1;
}

int run_folder_mode(const std::vector<std::string>& args, const char* default_folder,
                    const char* error_prefix, ModeRunner runner) {
  std::filesystem::path folder = args.size() > 2 ? platform::path_from_utf8(args[2])
                                                 : platform::temp_dir() / default_folder;
  std::span<const std::string> rest;
  if (args.size() > 3) rest = std::span<const std::string>(args).subspan(3);
  auto result = runner(folder, rest);
  if (!result) {
    std::fprintf(stderr, "%s : %s\n", error_prefix, result.error().c_str());
    return 1;
  }
  if (standard_output_failed()) return output_failure(error_prefix);
  return 0;
}

}  // namespace

std::string gallery_folder_refusal(const std::string& argument) {
  return "« " + argument +
         " » n’est pas un dossier : le dossier de sortie vient juste après --gallery, avant les options "
         "(--gallery DOSSIER [--presets FICHIER] [--image IMAGE] [clés...])";
}

WindowFailure classify_window_failure(const std::string& error, bool during_session) {
  if (during_session) return WindowFailure::GpuDuringSession;
  // The driver is blamed only when the GPU failed, not when the window could not be opened.
  return error.starts_with(window_failure_prefix) ? WindowFailure::WindowStart : WindowFailure::GpuStart;
}

std::string window_failure_message(const UiTexts& texts, WindowFailure failure, const std::string& error) {
  std::string headline;
  switch (failure) {
    case WindowFailure::WindowStart: headline = texts.get("windowMissing"); break;
    case WindowFailure::GpuStart: headline = texts.get("gpuMissing"); break;
    case WindowFailure::GpuDuringSession: {
      const std::string name[] = {gpu_error_name(error)};
      headline = texts.format("gpuLost", name);
      break;
    }
  }
  return headline + "\n\n" + error;
}

void configure_logging() {
  spdlog::set_level(spdlog::level::err);
  spdlog::cfg::load_env_levels();
}

std::optional<int> run_console_mode(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const std::string& mode = args[1];
  if (mode == "--version") {
    std::printf("%s %s\n", product_name, product_version);
    if (standard_output_failed()) return output_failure("version");
    return 0;
  }
  if (mode == "--gallery") {
    // The folder comes right after the mode: a run that leaves it out would take its first option
    // for the folder and its option's value for a key, and render somewhere unasked.
    if (args.size() > 2 && args[2].starts_with("--")) {
      std::fprintf(stderr, "galerie : %s\n", gallery_folder_refusal(args[2]).c_str());
      return 1;
    }
    return run_folder_mode(args, "ondarine-galerie", "galerie", gallery_mode);
  }
  if (mode == "--selftest") {
    // The self-test takes only its folder; later words are ignored.
    std::vector<std::string> first_two(args.begin(), args.begin() + std::min<std::size_t>(args.size(), 3));
    return run_folder_mode(first_two, "ondarine-selftest", "autotest", selftest_mode);
  }
  return std::nullopt;
}

}  // namespace ondarine
