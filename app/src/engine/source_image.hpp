// The picture a document screens: shared RGBA pixels (straight alpha), a process-wide id that
// tells the GPU caches when the picture changed, and its automatic levels, gray flag and
// transparency flag, computed once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "levels/auto_levels.hpp"
#include "levels/picture_traits.hpp"

namespace ondarine {

// The process-wide counter that documents and source images draw their ids from (fetch and
// increment, starting at 1), so that no two of them share an id during a run.
std::uint64_t take_next_id();

struct SourceImage {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // RGBA rows from the top-left
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Levels levels;  // black point, scale, gamma from auto_levels
  bool gray = true;
  // Some pixel's alpha is below 255. Only then do the passes carry alpha (in a four-channel
  // resampled image); an opaque picture is screened exactly as if it had no alpha at all.
  bool has_transparency = false;

  // Takes the pixels over; never fails (a short byte list is kept and counts as gray).
  static SourceImage create(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                            std::string name);
};

}  // namespace ondarine
