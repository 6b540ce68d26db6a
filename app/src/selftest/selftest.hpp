// The self-test console mode: screens the demo picture with eight pattern modes and a spot-ink
// composite with underbase and printer's marks, makes and reads back a short clip when ffmpeg is
// present, writes every result into a folder and prints one French line per check. Failed checks
// are counted and the run goes on; a fault of the machinery (no GPU, a write that fails, plates
// that cannot be read) ends it at once with its text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "video/video_probe.hpp"

namespace ondarine {

// The pattern modes the self-test screens, in order (every mode but the custom tile).
inline constexpr const char* selftest_modes[] = {"rd", "am", "ln", "bc", "sp", "bn", "ed", "fl"};

// Share of ink pixels (byte 0) among width x height; 0 for an empty plate.
float ink_share(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height);

// Share of pixels whose red and green, or green and blue, differ by more than 40.
float coloured_share(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// A plate's ink coverage as a whole percentage (nearest, halves away from zero).
float whole_percent_coverage(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height);

// "[31.0, 28.0, 74.0]".
std::string coverage_list_text(std::span<const float> coverages);

// The ink share of a mode's first plate passes when strictly between 15 and 85 %.
bool ink_share_plausible(float ink);

// A 2 s clip read at 6 frames per second gives about 12 frames.
bool clip_frame_count_plausible(std::uint64_t frames);

struct ModeReport {
  std::string mode;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float ink = 0.0f;
  std::string tile;  // "-" or "{w}×{h} {label}"
  std::size_t files = 0;
  std::int64_t milliseconds = 0;
  bool passed = false;
};

std::string mode_line(const ModeReport& report);
std::string spot_line(std::size_t plate_count, std::span<const float> coverages);
std::string composite_line(std::uint32_t width, std::uint32_t height, float coloured);
std::string video_line(const VideoInfo& info, std::uint64_t frames);

// ffmpeg's arguments that loop the still picture, read under its literal name, into a 2 s,
// 12 frames per second clip of 600 x 400 pixels.
std::vector<std::string> clip_arguments(const std::filesystem::path& still, const std::filesystem::path& clip);

// Runs the self-test into `folder`, printing its lines on standard output.
std::expected<void, std::string> run_selftest(const std::filesystem::path& folder);

}  // namespace ondarine
