// The stand-in ffmpeg of the checks (tests/checks/lib/stand_in_ffmpeg.sh), for the tests: it
// begins its output at once with "cut" and its process id, then waits for the test's word in a
// file beside the output before it ends, so a test can tell "still running" from "done" without
// a clock. Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "child_wait.hpp"

namespace ondarine {

// The script in the source tree, which CTest names in ONDARINE_SOURCE_DIR; empty without it.
inline std::filesystem::path stand_in_ffmpeg_script() {
  const char* source = std::getenv("ONDARINE_SOURCE_DIR");
  if (source == nullptr || *source == '\0') return {};
  return std::filesystem::path(source) / "tests" / "checks" / "lib" / "stand_in_ffmpeg.sh";
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stand-in's process id once it has begun `output`; nothing when it has not within a minute.
inline std::optional<pid_t> stand_in_started(const std::filesystem::path& output) {
  for (int i = 0; i < 6000; ++i) {
    const std::string text = file_text(output);
    if (text.starts_with("cut ") && text.size() > 4) return static_cast<pid_t>(std::stol(text.substr(4)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// The whole MP4 the stand-in writes once told to succeed: an ftyp, an empty moov and an mdat
// holding "whole".
inline std::string stand_in_whole_mp4() {
  return std::string("\0\0\0\x10" "ftypisom\0\0\x02\0" "\0\0\0\x08" "moov" "\0\0\0\x0d" "mdatwhole", 37);
}

// Tells the stand-in writing `output` to end: "fail" makes it fail, anything else succeed.
inline void let_stand_in_end(const std::filesystem::path& output, const std::string& word) {
  std::filesystem::path go = output;
  go += ".go";
  std::ofstream(go, std::ios::binary) << word;
}

}  // namespace ondarine
