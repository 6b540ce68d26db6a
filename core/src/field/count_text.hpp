// Plain decimal counts for the labels shown with a tile.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace ondarine {

inline std::string count_text(std::uint64_t count) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, count).ptr;
  return std::string(buffer, end);
}

}  // namespace ondarine
