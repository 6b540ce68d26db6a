// The picture a document screens: shared RGBA pixels, a process-wide id that tells the GPU
// caches when the picture changed, and its automatic levels and gray flag, computed once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "levels/auto_levels.hpp"

namespace ondarine {

// The process-wide counter that documents and source images draw their ids from (fetch and
// increment, starting at 1), so that no two of them share an id during a run.
std::uint64_t take_next_id();

// True when at most about one sampled pixel in 25 shows colour (a channel difference above 12);
// at most 200,000 pixels are looked at. An empty image or a short byte list counts as gray.
bool is_gray_image(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

struct SourceImage {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // RGBA rows from the top-left
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Levels levels;  // black point, scale, gamma from auto_levels
  bool gray = true;

  // Takes the pixels over; never fails (a short byte list is kept and counts as gray).
  static SourceImage create(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                            std::string name);
};

}  // namespace ondarine
