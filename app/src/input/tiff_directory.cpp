/*
 * Decodes directory entries through one bounds-checked reader, number, on which the other methods
 * rest; entries takes the count that entry_count reads, and values_at then locates an entry's
 * data.
 */
#include "input/tiff_directory.hpp"

namespace ondarine::decoders {

std::optional<std::uint64_t> TiffBlock::number(std::uint64_t at, unsigned size) const {
  // Subtracting only after the first test keeps a huge offset from wrapping past the check.
  if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    // Takes the most significant byte first: little-endian 2A 00 reads 00, then 2A, giving 42.
    const std::uint64_t byte = bytes[static_cast<std::size_t>(at + (big_endian ? i : size - 1 - i))];
    value = (value << 8) | byte;
  }
  return value;
}

std::optional<std::uint64_t> TiffBlock::entry_count(std::uint64_t directory) const {
  return number(directory, entry_count_size());
}

std::optional<std::vector<TiffEntry>> TiffBlock::entries(std::uint64_t directory, std::uint64_t count) const {
  const std::uint64_t first = directory + entry_count_size();
  // A directory near the 64-bit limit could wrap first to a small number, so it is tested too;
  // dividing keeps a huge count from overflowing.
  if (directory > bytes.size() || first > bytes.size() || count > (bytes.size() - first) / entry_size()) {
    return std::nullopt;
  }
  std::vector<TiffEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = first + i * entry_size();
    entries.push_back({static_cast<std::uint32_t>(*number(at, 2)), static_cast<std::uint32_t>(*number(at + 2, 2)),
                       *number(at + 4, offset_size()), at + 4 + offset_size()});
  }
  return entries;
}

std::uint64_t TiffBlock::values_at(const TiffEntry& entry, std::uint64_t size) const {
  if (size <= offset_size()) return entry.value_at;
  // An offset that cannot be read becomes the block's end, where number finds no bytes.
  return number(entry.value_at, offset_size()).value_or(bytes.size());
}

}  // namespace ondarine::decoders
