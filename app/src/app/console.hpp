// Console dispatch: the modes that run without a window, chosen by the first argument only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ondarine {

inline constexpr const char* product_name = "Ondarine";
inline constexpr const char* product_version = ONDARINE_VERSION;

// Runs the console mode named by args[1] ("--gallery", "--version", "--selftest") and returns
// its exit code; nothing when the first argument names no console mode.
std::optional<int> run_console_mode(const std::vector<std::string>& args);

// Configures the logger from SPDLOG_LEVEL; by default only errors are printed.
void configure_logging();

}  // namespace ondarine
