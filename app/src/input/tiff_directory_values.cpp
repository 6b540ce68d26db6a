#include "input/tiff_directory_values.hpp"

#include <bitset>
#include <optional>

namespace ondarine::decoders {

namespace {

// A TIFF's numbers in the byte order its header names.
struct TiffOrder {
  std::span<const std::uint8_t> file;
  bool big_endian = false;

  // The `size`-byte number at `at`, or nothing past the end of the file.
  std::optional<std::uint64_t> number(std::uint64_t at, unsigned size) const {
    if (at > file.size() || size > file.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const std::uint64_t byte = file[static_cast<std::size_t>(at + (big_endian ? i : size - 1 - i))];
      value = (value << 8) | byte;
    }
    return value;
  }
};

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

// The bytes of the values of the first directory that libtiff reads, or nothing when the header
// or the directory's entries lie outside the file.
std::optional<std::uint64_t> first_directory_value_bytes(std::span<const std::uint8_t> file) {
  if (file.size() < 8) return std::nullopt;
  TiffOrder order{file, false};
  if (file[0] == 'M' && file[1] == 'M') order.big_endian = true;
  else if (file[0] != 'I' || file[1] != 'I') return std::nullopt;
  const std::uint64_t version = *order.number(2, 2);
  const bool big_tiff = version == 43;
  if (version != 42 && !big_tiff) return std::nullopt;
  // BigTIFF's header names the size of its offsets, 8, then a zero.
  if (big_tiff && (order.number(4, 2) != 8 || order.number(6, 2) != 0)) return std::nullopt;
  // An entry is a tag, a type, a count and the value itself when it fits in the offset's place:
  // 2 + 2 + 4 + 4 bytes in a classic file, whose directory starts with a 2-byte count of entries;
  // 2 + 2 + 8 + 8 in BigTIFF, whose count takes 8.
  const unsigned offset_size = big_tiff ? 8 : 4, entries_size = big_tiff ? 8 : 2;
  const unsigned entry_size = 4 + 2 * offset_size;
  const auto directory = order.number(big_tiff ? 8 : 4, offset_size);
  if (!directory) return std::nullopt;
  const auto entries = order.number(*directory, entries_size);
  // libtiff reads no directory of more than 4096 entries.
  if (!entries || *entries == 0 || *entries > 4096) return std::nullopt;
  const std::uint64_t first_entry = *directory + entries_size;
  if (first_entry > file.size() || *entries * entry_size > file.size() - first_entry) return std::nullopt;
  // libtiff reads a tag's first entry and ignores its repeats.
  std::bitset<65536> seen;
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < *entries; ++i) {
    const std::uint64_t at = first_entry + i * entry_size;
    const auto tag = static_cast<std::size_t>(*order.number(at, 2));
    if (seen.test(tag)) continue;
    seen.set(tag);
    const std::uint64_t width = value_width(*order.number(at + 2, 2));
    const std::uint64_t count = *order.number(at + 4, offset_size);
    // A value that cannot lie within the file is never copied.
    if (width == 0 || count > file.size() / width) continue;
    const std::uint64_t size = count * width;
    if (size <= offset_size) continue;
    const std::uint64_t offset = *order.number(at + 4 + offset_size, offset_size);
    if (offset <= file.size() && size <= file.size() - offset) bytes += size;
  }
  return bytes;
}

}  // namespace

bool first_directory_cut(std::span<const std::uint8_t> file) {
  if (file.size() < 4) return false;
  TiffOrder order{file, file[0] == 'M'};
  if (!(file[0] == 'I' && file[1] == 'I') && !(file[0] == 'M' && file[1] == 'M')) return false;
  const std::uint64_t version = *order.number(2, 2);
  if (version != 42 && version != 43) return false;
  const bool big_tiff = version == 43;
  const unsigned header_size = big_tiff ? 16 : 8, offset_size = big_tiff ? 8 : 4, entries_size = big_tiff ? 8 : 2;
  if (file.size() < header_size) return true;
  const std::uint64_t directory = *order.number(big_tiff ? 8 : 4, offset_size);
  if (directory < header_size) return false;
  const auto entries = order.number(directory, entries_size);
  if (!entries) return true;
  // libtiff reads no directory of more than 4096 entries.
  if (*entries > 4096) return false;
  return *entries * (4 + 2 * offset_size) > file.size() - directory - entries_size;
}

bool directory_values_beyond_file(std::span<const std::uint8_t> file) {
  const std::optional<std::uint64_t> bytes = first_directory_value_bytes(file);
  return bytes && *bytes > 2 * std::uint64_t{file.size()};
}

}  // namespace ondarine::decoders
