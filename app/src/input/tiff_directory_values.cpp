#include "input/tiff_directory_values.hpp"

#include "input/tiff_directory.hpp"

#include <bitset>
#include <optional>

namespace ondarine::decoders {

namespace {

// The bytes of one value of a directory entry's type, as libtiff sizes them: 0 for a type it does
// not know. The type stays the file's number; libtiff's enumeration names only some of them.
std::uint64_t value_width(std::uint64_t type) {
  switch (type) {
    case 0:   // none, which libtiff sizes as a byte
    case 1:   // byte
    case 2:   // ASCII
    case 6:   // signed byte
    case 7:   // undefined
      return 1;
    case 3:   // short
    case 8:   // signed short
      return 2;
    case 4:   // long
    case 9:   // signed long
    case 11:  // float
    case 13:  // IFD
      return 4;
    case 5:   // rational
    case 10:  // signed rational
    case 12:  // double
    case 16:  // long8
    case 17:  // signed long8
    case 18:  // IFD8
      return 8;
    default:
      return 0;
  }
}

// The file as a TIFF block, its byte order and form as its first four bytes name them; nothing
// when they name no TIFF or the file is shorter.
std::optional<TiffBlock> tiff_block_of(std::span<const std::uint8_t> file) {
  if (file.size() < 4) return std::nullopt;
  TiffBlock block{file, file[0] == 'M'};
  if (!(file[0] == 'I' && file[1] == 'I') && !(file[0] == 'M' && file[1] == 'M')) return std::nullopt;
  const std::uint64_t version = *block.number(2, 2);
  if (version != 42 && version != 43) return std::nullopt;
  block.big_tiff = version == 43;
  return block;
}

// The bytes of the values of the first directory that libtiff reads, or nothing when the header
// or the directory's entries lie outside the file.
std::optional<std::uint64_t> first_directory_value_bytes(std::span<const std::uint8_t> file) {
  if (file.size() < 8) return std::nullopt;
  const std::optional<TiffBlock> tiff = tiff_block_of(file);
  if (!tiff) return std::nullopt;
  const TiffBlock& block = *tiff;
  // BigTIFF's header names the size of its offsets, 8, then a zero.
  if (block.big_tiff && (block.number(4, 2) != 8 || block.number(6, 2) != 0)) return std::nullopt;
  const unsigned offset_size = block.offset_size();
  const auto directory = block.number(block.big_tiff ? 8 : 4, offset_size);
  if (!directory) return std::nullopt;
  const auto count = block.entry_count(*directory);
  // libtiff reads no directory of more than 4096 entries.
  if (!count || *count == 0 || *count > 4096) return std::nullopt;
  const auto entries = block.entries(*directory, *count);
  if (!entries) return std::nullopt;
  // libtiff reads a tag's first entry and ignores its repeats.
  std::bitset<65536> seen;
  std::uint64_t bytes = 0;
  for (const TiffEntry& entry : *entries) {
    if (seen.test(entry.tag)) continue;
    seen.set(entry.tag);
    const std::uint64_t width = value_width(entry.type);
    // A value that cannot lie within the file is never copied.
    if (width == 0 || entry.count > file.size() / width) continue;
    const std::uint64_t size = entry.count * width;
    if (size <= offset_size) continue;
    const std::uint64_t offset = *block.number(entry.value_at, offset_size);
    if (offset <= file.size() && size <= file.size() - offset) bytes += size;
  }
  return bytes;
}

}  // namespace

bool first_directory_cut(std::span<const std::uint8_t> file) {
  const std::optional<TiffBlock> tiff = tiff_block_of(file);
  if (!tiff) return false;
  const TiffBlock& block = *tiff;
  const unsigned header_size = block.big_tiff ? 16 : 8;
  if (file.size() < header_size) return true;
  const std::uint64_t directory = *block.number(block.big_tiff ? 8 : 4, block.offset_size());
  if (directory < header_size) return false;
  const auto entries = block.entry_count(directory);
  if (!entries) return true;
  // libtiff reads no directory of more than 4096 entries.
  if (*entries > 4096) return false;
  return *entries * block.entry_size() > file.size() - directory - block.entry_count_size();
}

bool directory_values_beyond_file(std::span<const std::uint8_t> file) {
  const std::optional<std::uint64_t> bytes = first_directory_value_bytes(file);
  return bytes && *bytes > 2 * std::uint64_t{file.size()};
}

}  // namespace ondarine::decoders
