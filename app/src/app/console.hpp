// Console dispatch: the modes that run without a window, chosen by the first argument only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {

inline constexpr const char* product_name = "Ondarine";
inline constexpr const char* product_version = ONDARINE_VERSION;

// Runs the console mode named by args[1] ("--gallery", "--version", "--selftest") and returns
// its exit code; nothing when the first argument names no console mode.
std::optional<int> run_console_mode(const std::vector<std::string>& args);

// Why the gallery refuses a folder argument that begins with "--" (an option where the folder
// should be), without the "galerie : " prefix.
std::string gallery_folder_refusal(const std::string& argument);

// Configures the logger from SPDLOG_LEVEL; by default only errors are printed.
void configure_logging();

class UiTexts;

// The message box's text when the window run fails with `error`: the window could not be
// opened, no usable GPU was found at the start, or the GPU failed during the session (named by
// its Vulkan result).
enum class WindowFailure : std::uint8_t { WindowStart, GpuStart, GpuDuringSession };
WindowFailure classify_window_failure(const std::string& error, bool during_session);
std::string window_failure_message(const UiTexts& texts, WindowFailure failure, const std::string& error);

}  // namespace ondarine
