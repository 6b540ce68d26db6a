// ffmpeg making an animation's MP4 beside the window: 72 frames of 1200 x 800 written as the
// export writes them, then assembled by the ffmpeg found on this machine with the export's own
// arguments, asked every millisecond whether it has ended, as the tick asks it (every 200 ms
// there). The note gives ffmpeg's whole run, which the window used to spend waiting, and the
// longest single question, which is all it spends now. Nothing without ffmpeg.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/export_jobs.hpp"
#include "bench.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "platform/platform.hpp"
#include "video/find_tool.hpp"
#include "video/mp4_assembly.hpp"

namespace {

using namespace ondarine;
namespace fs = std::filesystem;

constexpr std::uint32_t frame_width = 1200;
constexpr std::uint32_t frame_height = 800;
constexpr std::uint64_t frame_count = 72;

// The frames, each a gradient shifted by its number, in a fresh folder.
fs::path write_frames() {
  const fs::path folder = platform::temp_dir() / ("ondarine-bench-mp4-" + std::to_string(platform::process_id()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::uint8_t> rgb(std::size_t{frame_width} * frame_height * 3);
  for (std::uint64_t n = 1; n <= frame_count; ++n) {
    for (std::uint32_t y = 0; y < frame_height; ++y) {
      for (std::uint32_t x = 0; x < frame_width; ++x) {
        std::uint8_t* px = &rgb[(std::size_t{y} * frame_width + x) * 3];
        px[0] = static_cast<std::uint8_t>(x + n * 3);
        px[1] = static_cast<std::uint8_t>(y + n * 5);
        px[2] = static_cast<std::uint8_t>((x ^ y) + n);
      }
    }
    (void)write_file(folder / anim_frame_name("bench", n),
                     encode_png(frame_width, frame_height, PngColor::Rgb, 8, rgb, std::nullopt));
  }
  return folder;
}

const bench::Register assembly(
    "video", "MP4 of 72 frames 1200x800: UI hold", [] {
      const auto ffmpeg = find_tool("ffmpeg");
      if (!ffmpeg) return std::string("no ffmpeg: not measured");
      const fs::path folder = write_frames();
      const auto started_at = std::chrono::steady_clock::now();
      auto started = Mp4Assembly::start(*ffmpeg, mp4_arguments(folder, "bench", 24.0f, frame_count),
                                        anim_video_path(folder, "bench"));
      if (!started) return "ffmpeg did not start: " + started.error().detail;
      double longest_ms = 0.0;
      std::uint64_t questions = 0;
      AssemblyState state = AssemblyState::Running;
      while (state == AssemblyState::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        longest_ms = std::max(longest_ms, bench::time_ms([&] { state = started->poll(); }));
        ++questions;
      }
      const double whole_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_at).count();
      const bool made = state == AssemblyState::Made;
      fs::remove_all(folder);
      char note[160];
      std::snprintf(note, sizeof note, "ffmpeg %.0f ms (%s), %llu questions, longest %.3f ms", whole_ms,
                    made ? "made" : "failed", static_cast<unsigned long long>(questions), longest_ms);
      return std::string(note);
    },
    1);

}  // namespace
