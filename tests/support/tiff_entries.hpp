// TIFF files built entry by entry, in either byte order, classic or BigTIFF, their entries of any
// type, so that a test may store a value as no writer does; and what libtiff itself reads of them.
// For the TIFF reader's tests.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ondarine::tiff_entries {

using Bytes = std::vector<std::uint8_t>;

// The bytes of one value of a TIFF type; 0 for a type no TIFF has. A rational's two numbers are
// given as one 8-byte value.
inline unsigned type_width(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 4;
  std::vector<std::uint64_t> values;
};

struct Form {
  bool big_endian = false;
  bool big_tiff = false;
  bool directory_last = false;  // the data right after the header, the directory and its values after it
};

inline void put(Bytes& out, std::uint64_t value, unsigned size, bool big_endian) {
  for (unsigned i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (big_endian ? size - 1 - i : i))));
}

// A TIFF of one directory of `entries`, in the order given, then `data`; or with `directory_last`,
// `data` first, then the directory. Values that do not fit in their entry follow the directory,
// each at an even offset. The values of StripOffsets, TileOffsets and JPEGInterchangeFormat are
// offsets within `data`.
inline Bytes tiff_of_entries(const std::vector<Entry>& entries, const Bytes& data, Form form) {
  const unsigned offset_size = form.big_tiff ? 8 : 4;
  const std::size_t header = form.big_tiff ? 16 : 8;
  const std::size_t directory_at = form.directory_last ? (header + data.size() + 1) / 2 * 2 : header;
  const std::size_t directory_end = directory_at + (form.big_tiff ? 8 : 2) + entries.size() * (4 + 2 * offset_size) + offset_size;
  std::size_t outside = 0;
  for (const Entry& entry : entries) {
    const std::size_t size = std::size_t{type_width(entry.type)} * entry.values.size();
    if (size > offset_size) outside += (size + 1) / 2 * 2;
  }
  const std::uint64_t data_at = form.directory_last ? header : directory_end + outside;
  Bytes file = form.big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put(file, form.big_tiff ? 43 : 42, 2, form.big_endian);
  if (form.big_tiff) put(file, 8, 2, form.big_endian), put(file, 0, 2, form.big_endian);
  put(file, directory_at, offset_size, form.big_endian);
  if (form.directory_last) {
    file.insert(file.end(), data.begin(), data.end());
    file.resize(directory_at, 0);
  }
  put(file, entries.size(), form.big_tiff ? 8 : 2, form.big_endian);
  Bytes after;
  for (const Entry& entry : entries) {
    const bool offsets = entry.tag == 273 || entry.tag == 324 || entry.tag == 513;
    Bytes values;
    for (const std::uint64_t v : entry.values) put(values, offsets ? v + data_at : v, type_width(entry.type), form.big_endian);
    put(file, entry.tag, 2, form.big_endian);
    put(file, entry.type, 2, form.big_endian);
    put(file, entry.values.size(), offset_size, form.big_endian);
    if (values.size() <= offset_size) {
      values.resize(offset_size, 0);
      file.insert(file.end(), values.begin(), values.end());
    } else {
      put(file, directory_end + after.size(), offset_size, form.big_endian);
      after.insert(after.end(), values.begin(), values.end());
      if (after.size() % 2 != 0) after.push_back(0);
    }
  }
  put(file, 0, offset_size, form.big_endian);  // no next directory
  file.insert(file.end(), after.begin(), after.end());
  if (!form.directory_last) file.insert(file.end(), data.begin(), data.end());
  return file;
}

namespace detail {

struct Source {
  const Bytes* bytes;
  toff_t position = 0;
};

inline tsize_t read(thandle_t handle, tdata_t out, tsize_t length) {
  auto* source = static_cast<Source*>(handle);
  if (length <= 0 || source->position >= source->bytes->size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes->size() - source->position);
  std::memcpy(out, source->bytes->data() + source->position, n);
  source->position += n;
  return static_cast<tsize_t>(n);
}

inline tsize_t write(thandle_t, tdata_t, tsize_t) { return 0; }

inline toff_t seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  const toff_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->bytes->size() : 0;
  return source->position = base + offset;
}

inline int close(thandle_t) { return 0; }
inline toff_t size(thandle_t handle) { return static_cast<Source*>(handle)->bytes->size(); }
inline int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace detail

// libtiff's value of a 32-bit field of the file's first directory, as TIFFGetField gives it;
// nothing when libtiff does not open the file or the field is not set.
inline std::optional<std::uint32_t> libtiff_field(const Bytes& file, ttag_t tag) {
  detail::Source source{&file};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, detail::quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, detail::quiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("entries.tif", "rm", &source, detail::read, detail::write, detail::seek, detail::close,
                                 detail::size, nullptr, nullptr, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return std::nullopt;
  std::uint32_t value = 0;
  const bool set = TIFFGetField(tiff, tag, &value) == 1;
  TIFFClose(tiff);
  if (!set) return std::nullopt;
  return value;
}

}  // namespace ondarine::tiff_entries
