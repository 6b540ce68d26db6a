// A directory of a TIFF-structured block, a TIFF file or the Exif block of a JPEG file, read
// without passing the block's end. The TIFF reader's walk of the first directory and the Exif
// block's readers both go through here, so that a damaged block is read the same way by each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ondarine::decoders {

// An entry of a directory: its tag, its type, its count of values, and where its value lies when
// it fits in the entry, or the offset of its values when it does not. The type stays the file's
// number; libtiff's enumeration names only some of them.
struct TiffEntry {
  std::uint32_t tag = 0;
  std::uint32_t type = 0;
  std::uint64_t count = 0;
  std::uint64_t value_at = 0;
};

// A TIFF-structured block, its numbers in the byte order it names. A classic block's offsets and
// counts of values take 4 bytes and its count of entries 2; BigTIFF's take 8.
struct TiffBlock {
  std::span<const std::uint8_t> bytes;
  bool big_endian = false;
  bool big_tiff = false;

  unsigned offset_size() const { return big_tiff ? 8 : 4; }
  unsigned entry_count_size() const { return big_tiff ? 8 : 2; }
  // A tag, a type, a count and the value itself when it fits in the offset's place.
  unsigned entry_size() const { return 4 + 2 * offset_size(); }

  // The `size`-byte number at `at`, or nothing when it would pass the block's end.
  std::optional<std::uint64_t> number(std::uint64_t at, unsigned size) const;

  // The count of entries of the directory at `directory`, or nothing when it would pass the end.
  std::optional<std::uint64_t> entry_count(std::uint64_t directory) const;

  // The `count` entries of the directory at `directory`, in order, or nothing when any of them
  // would pass the end.
  std::optional<std::vector<TiffEntry>> entries(std::uint64_t directory, std::uint64_t count) const;

  // Where the `size` bytes of an entry's values lie: in the entry when they fit in the offset's
  // place, else at the offset it holds (which may lie past the end).
  std::uint64_t values_at(const TiffEntry& entry, std::uint64_t size) const;
};

}  // namespace ondarine::decoders
