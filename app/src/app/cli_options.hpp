// The window's command-line options: the screenshot options, whose presence makes the run a
// screenshot run, and the window size from "--size=". Both readers are pure: the arguments come
// in as texts, the program's path first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondarine {

struct ShotOptions {
  std::filesystem::path path;  // where the capture is written; may be empty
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
  // Frames seen since the capture was asked for; a capture the shell never delivers ends the run
  // after a bounded number of them.
  std::uint32_t frames_since_request = 0;
  bool zoom = false;
  bool theme_light = false;
  bool quick = false;
  bool started = false;
  bool capture_requested = false;
  bool export_failed = false;  // the export the run started ended on an error: the run fails
};

// Every argument after the program's path, split at its first "="; the options exist only when
// "--screenshot" occurs. A repeated key keeps its last value; unknown keys are ignored; empty
// arguments and arguments that are not valid UTF-8 are skipped. "--anim-out" with an empty value
// counts as not given.
std::optional<ShotOptions> parse_cli_options(const std::vector<std::string>& args);

// The largest window side taken, in points: beyond every screen, and within what the window
// system and the GPU can make of it at any pixel density.
inline constexpr float max_window_side = 8192.0f;

// A window size the window can be opened with: both sides from 1 to max_window_side points
// (infinities and NaN are not sizes). The stored size and "--size=" go through the same check.
bool window_size_usable(float width, float height);

// The first argument "--size=WxH" whose two parts read as decimal numbers forming a usable
// window size gives the inner window size in points.
std::optional<std::pair<float, float>> parse_size_option(const std::vector<std::string>& args);

}  // namespace ondarine
