// The window shell's own store: where the window was and the GUI toolkit's memory (window and
// panel state), kept in one small text file in a RON-like form. A missing or unreadable file
// gives an empty store; writes ignore failures (the store is a convenience, not user data).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondarine {

struct ShellStore {
  std::optional<int> window_x;  // screen position of the window's inner top-left corner
  std::optional<int> window_y;
  std::string gui_memory;       // the toolkit's settings text

  friend bool operator==(const ShellStore&, const ShellStore&) = default;
};

std::string store_to_text(const ShellStore& store);
// Unknown or malformed parts are skipped; what is readable is kept.
ShellStore store_from_text(std::string_view text);

ShellStore read_store(const std::filesystem::path& path);
void write_store(const std::filesystem::path& path, const ShellStore& store);

// The store's location: "app.ron" in the "ondarine-shot-<pid>" folder under the temporary
// folder in a screenshot run (so such a run never touches the user's window state), else in
// the data folder.
std::filesystem::path store_path(bool screenshot_run);

}  // namespace ondarine
