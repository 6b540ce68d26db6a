#include "input/tiff_directory_values.hpp"

#include "input/tiff_directory.hpp"

#include <algorithm>
#include <bitset>
#include <optional>
#include <utility>
#include <vector>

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

// The file's first directory as libtiff reads it: the block and its entries, or nothing when the
// header or the directory's entries lie outside the file.
struct FirstDirectory {
  TiffBlock block;
  std::uint64_t at = 0;
  std::vector<TiffEntry> entries;
};

std::optional<FirstDirectory> first_directory(std::span<const std::uint8_t> file) {
  if (file.size() < 8) return std::nullopt;
  const std::optional<TiffBlock> tiff = tiff_block_of(file);
  if (!tiff) return std::nullopt;
  const TiffBlock& block = *tiff;
  // BigTIFF's header names the size of its offsets, 8, then a zero.
  if (block.big_tiff && (block.number(4, 2) != 8 || block.number(6, 2) != 0)) return std::nullopt;
  const auto directory = block.number(block.big_tiff ? 8 : 4, block.offset_size());
  if (!directory) return std::nullopt;
  const auto count = block.entry_count(*directory);
  // libtiff reads no directory of more than 4096 entries.
  if (!count || *count == 0 || *count > 4096) return std::nullopt;
  auto entries = block.entries(*directory, *count);
  if (!entries) return std::nullopt;
  return FirstDirectory{block, *directory, std::move(*entries)};
}

// Calls `each` with every entry of the directory that libtiff reads: a tag's first, its repeats
// ignored.
template <typename Each>
void for_each_first_entry(const std::vector<TiffEntry>& entries, Each&& each) {
  std::bitset<65536> seen;
  for (const TiffEntry& entry : entries) {
    if (seen.test(entry.tag)) continue;
    seen.set(entry.tag);
    each(entry);
  }
}

// Calls `each` with the offset and size of every value of the directory that libtiff reads which is
// stored outside its entry and lies within the file; a value that cannot lie within the file is
// never copied.
template <typename Each>
void for_each_value_outside(const FirstDirectory& directory, std::span<const std::uint8_t> file, Each&& each) {
  const TiffBlock& block = directory.block;
  for_each_first_entry(directory.entries, [&](const TiffEntry& entry) {
    const std::uint64_t width = value_width(entry.type);
    if (width == 0 || entry.count > file.size() / width) return;
    const std::uint64_t size = entry.count * width;
    if (size <= block.offset_size()) return;
    const std::uint64_t offset = block.values_at(entry, size);
    if (offset <= file.size() && size <= file.size() - offset) each(offset, size);
  });
}

// The bytes of the values of the first directory that libtiff reads, or nothing when the header
// or the directory's entries lie outside the file.
std::optional<std::uint64_t> first_directory_value_bytes(std::span<const std::uint8_t> file) {
  const std::optional<FirstDirectory> directory = first_directory(file);
  if (!directory) return std::nullopt;
  std::uint64_t bytes = 0;
  for_each_value_outside(*directory, file, [&bytes](std::uint64_t, std::uint64_t size) { bytes += size; });
  return bytes;
}

// The value of an entry of one count of rows, as libtiff reads it: one value of a byte, short,
// long or long8, signed or not, not negative, of at least 1 and at most 32 bits' worth, where it
// lies: in the entry, or at its offset when it is wider than the entry's place (a long8 of a
// classic file). Nothing for any other, which libtiff refuses, as it refuses the file.
std::optional<std::uint32_t> one_row_count(const TiffBlock& block, const TiffEntry& entry) {
  if (entry.count != 1) return std::nullopt;
  const bool is_signed = entry.type == 6 || entry.type == 8 || entry.type == 9 || entry.type == 17;
  const bool integer = is_signed || entry.type == 1 || entry.type == 3 || entry.type == 4 || entry.type == 16;
  if (!integer) return std::nullopt;
  const auto width = static_cast<unsigned>(value_width(entry.type));
  const std::optional<std::uint64_t> value = block.number(block.values_at(entry, width), width);
  if (!value || (is_signed && (*value >> (8 * width - 1)) != 0)) return std::nullopt;
  if (*value == 0 || *value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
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

std::vector<FileRange> first_directory_ranges(std::span<const std::uint8_t> file) {
  const std::optional<FirstDirectory> directory = first_directory(file);
  if (!directory) return {};
  const TiffBlock& block = directory->block;
  const std::uint64_t end = directory->at + block.entry_count_size() + directory->entries.size() * block.entry_size() +
                            block.offset_size();
  std::vector<FileRange> ranges = {{directory->at, std::min<std::uint64_t>(end, file.size())}};
  for_each_value_outside(*directory, file, [&ranges](std::uint64_t offset, std::uint64_t size) {
    ranges.push_back({offset, offset + size});
  });
  return ranges;
}

PieceArrays first_directory_piece_arrays(std::span<const std::uint8_t> file) {
  PieceArrays arrays;
  const std::optional<FirstDirectory> directory = first_directory(file);
  if (!directory) return arrays;
  // libtiff takes StripOffsets and TileOffsets alike for the pieces' offsets, the later of them in
  // the directory where there are both; the byte counts the same way.
  for_each_first_entry(directory->entries, [&](const TiffEntry& entry) {
    if (entry.tag == 273 || entry.tag == 324) arrays.offsets = entry.count;
    if (entry.tag == 279 || entry.tag == 325) arrays.byte_counts = entry.count;
    if (entry.tag == 278) {
      arrays.rows_per_strip = one_row_count(directory->block, entry);
      arrays.rows_per_strip_unread = !arrays.rows_per_strip;
    }
  });
  return arrays;
}

}  // namespace ondarine::decoders
