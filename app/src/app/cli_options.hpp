// The window run's command-line options: the screenshot options (their presence makes the run a
// screenshot run) and the window size. Both readers look at every argument; the console modes
// are chosen before them, by the first argument alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondarine {

struct ShotOptions {
  std::filesystem::path path;  // where the capture is written
  std::optional<std::filesystem::path> open;
  std::optional<std::string> preset;
  std::optional<std::string> left;
  std::optional<std::string> right;
  std::optional<std::string> lang;
  std::optional<std::string> view;
  std::optional<std::string> dialog;
  std::optional<std::filesystem::path> project;
  std::optional<std::filesystem::path> anim_out;
  std::uint32_t settled_frames = 0;
  std::uint32_t frames = 0;
  bool zoom = false;
  bool theme_light = false;
  bool quick = false;
  bool started = false;
  bool capture_requested = false;
};

// `args` holds the program path first. Each later argument is split at its first "=" into key
// and value; keys are compared exactly and a repeated key takes its last value. Nothing unless
// "--screenshot" occurs.
std::optional<ShotOptions> parse_cli_options(const std::vector<std::string>& args);

// The first argument "--size=" W "x" H (program path included) whose two parts read as decimal
// numbers gives the inner window size in points.
std::optional<std::pair<float, float>> parse_size_option(const std::vector<std::string>& args);

}  // namespace ondarine
