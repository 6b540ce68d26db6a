// Opening a web address from the menu: how long the window is held by the call, with a stand-in
// opener first on PATH that runs for two seconds, as xdg-open does where it runs the browser
// itself, or fails after a moment where it finds none. Linux only.
#ifndef _WIN32
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench.hpp"
#include "platform/platform.hpp"

namespace {

using namespace ondarine;
namespace fs = std::filesystem;

const bench::Register hold("url", "open a web address, opener running 2 s: window held", [] {
  const fs::path tools = platform::temp_dir() / ("ondarine-bench-url-" + std::to_string(platform::process_id()));
  fs::create_directories(tools);
  std::ofstream(tools / "xdg-open") << "#!/bin/sh\nexec sleep 2\n";
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (tools.string() + ":" + path_before).c_str(), 1);
  bool opened = false;
  const double held_ms = bench::time_ms([&] { opened = platform::open_url("https://example.org/ondarine").has_value(); });
  ::setenv("PATH", path_before.c_str(), 1);
  fs::remove_all(tools);
  char note[96];
  std::snprintf(note, sizeof note, "%s, held %.1f ms", opened ? "opened" : "error", held_ms);
  return std::string(note);
});

}  // namespace
#endif
