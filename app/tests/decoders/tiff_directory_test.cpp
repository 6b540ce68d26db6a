// A directory of a TIFF-structured block, as the TIFF reader's first-directory walk and the Exif
// block's readers read it: every entry in either byte order, classic or BigTIFF, and nothing when
// any byte of it lies past the block's end, however large the offsets and counts the block claims;
// a file's arrays of offsets and byte counts, and its RowsPerStrip, as libtiff takes them, in every
// type libtiff reads it in.
#include "input/tiff_directory.hpp"
#include "input/tiff_directory_values.hpp"
#include "tiff_entries.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ondarine::decoders {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tiff_entries::put;

// `lead` bytes of nothing, then a directory of the given entries: its count, then each entry's
// tag, type, count and a value filling the offset's place.
Bytes directory_block(const std::vector<TiffEntry>& entries, bool big_endian, bool big_tiff, std::size_t lead) {
  const TiffBlock shape{{}, big_endian, big_tiff};
  Bytes out(lead, 0xEE);
  put(out, entries.size(), shape.entry_count_size(), big_endian);
  for (const TiffEntry& entry : entries) {
    put(out, entry.tag, 2, big_endian);
    put(out, entry.type, 2, big_endian);
    put(out, entry.count, shape.offset_size(), big_endian);
    put(out, 0x0102030405060708u, shape.offset_size(), big_endian);
  }
  return out;
}

TEST(TiffDirectory, EntriesReadInEitherOrderAndFormAndNothingPastTheEnd) {
  // A type no TIFF defines stays the file's number.
  const std::vector<TiffEntry> written = {{256, 3, 1, 0}, {273, 273, 7, 0}, {0xFFFF, 0xFFFF, 0xFFFFFFFF, 0}};
  for (const bool big_endian : {false, true}) {
    for (const bool big_tiff : {false, true}) {
      const std::string what = std::string(big_endian ? "big-endian" : "little-endian") + (big_tiff ? " BigTIFF" : "");
      const std::size_t lead = 6;
      const Bytes whole = directory_block(written, big_endian, big_tiff, lead);
      TiffBlock block{whole, big_endian, big_tiff};
      ASSERT_EQ(whole.size(), lead + block.entry_count_size() + written.size() * block.entry_size()) << what;

      EXPECT_EQ(block.entry_count(lead), written.size()) << what;
      const auto entries = block.entries(lead, written.size());
      ASSERT_TRUE(entries.has_value()) << what;
      ASSERT_EQ(entries->size(), written.size()) << what;
      for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ((*entries)[i].tag, written[i].tag) << what << ", entry " << i;
        EXPECT_EQ((*entries)[i].type, written[i].type) << what << ", entry " << i;
        EXPECT_EQ((*entries)[i].count, written[i].count) << what << ", entry " << i;
        const std::uint64_t value_at = lead + block.entry_count_size() + i * block.entry_size() + 4 + block.offset_size();
        EXPECT_EQ((*entries)[i].value_at, value_at) << what << ", entry " << i;
        EXPECT_EQ(block.number(value_at, block.offset_size()),
                  big_tiff ? 0x0102030405060708u : std::uint64_t{0x05060708}) << what << ", entry " << i;
      }
      // Fewer entries than the block holds read as asked; one more than it holds is nothing.
      EXPECT_EQ(block.entries(lead, 1).value_or(std::vector<TiffEntry>{}).size(), 1u) << what;
      EXPECT_FALSE(block.entries(lead, written.size() + 1).has_value()) << what;

      // The block cut by one byte: its last entry passes the end.
      block.bytes = std::span<const std::uint8_t>(whole).first(whole.size() - 1);
      EXPECT_FALSE(block.entries(lead, written.size()).has_value()) << what;
      EXPECT_TRUE(block.entries(lead, written.size() - 1).has_value()) << what;
      block.bytes = whole;

      // Offsets and counts the block cannot hold, up to the largest numbers, never wrap into it.
      constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
      for (const std::uint64_t directory : {std::uint64_t{whole.size()}, std::uint64_t{whole.size()} - 1, most,
                                            most - block.entry_count_size() + 1}) {
        EXPECT_FALSE(block.entries(directory, 1).has_value()) << what << ", directory at " << directory;
        EXPECT_FALSE(block.entry_count(directory).has_value()) << what << ", directory at " << directory;
      }
      for (const std::uint64_t count : {most, most / block.entry_size() + 1, std::uint64_t{1} << 60}) {
        EXPECT_FALSE(block.entries(lead, count).has_value()) << what << ", " << count << " entries";
      }
      EXPECT_FALSE(block.number(whole.size() - 1, 2).has_value()) << what;
      EXPECT_FALSE(block.number(most, 1).has_value()) << what;
      EXPECT_EQ(block.number(whole.size() - 2, 2).has_value(), true) << what;
    }
  }
}

// A TIFF file of one directory, in either byte order and form, of entries of one value each in its
// entry (`width` bytes of it, the rest zero), whatever count they declare.
struct Written {
  std::uint16_t tag, type;
  std::uint64_t count, value;
  unsigned width;
};

Bytes tiff_file(const std::vector<Written>& entries, bool big_endian, bool big_tiff) {
  const TiffBlock shape{{}, big_endian, big_tiff};
  Bytes out = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put(out, big_tiff ? 43 : 42, 2, big_endian);
  if (big_tiff) put(out, 8, 2, big_endian), put(out, 0, 2, big_endian);
  put(out, big_tiff ? 16 : 8, shape.offset_size(), big_endian);
  put(out, entries.size(), shape.entry_count_size(), big_endian);
  for (const Written& entry : entries) {
    put(out, entry.tag, 2, big_endian);
    put(out, entry.type, 2, big_endian);
    put(out, entry.count, shape.offset_size(), big_endian);
    put(out, entry.value, entry.width, big_endian);
    out.insert(out.end(), shape.offset_size() - entry.width, 0);
  }
  put(out, 0, shape.offset_size(), big_endian);
  return out;
}

// libtiff takes a tag's first entry, StripOffsets or TileOffsets (and the byte counts) whichever
// comes later, and RowsPerStrip of one integer value of 1 or more, in any byte order and form.
TEST(TiffDirectory, PieceArraysAndRowsPerStripAsLibtiffTakesThem) {
  const struct {
    const char* name;
    std::vector<Written> entries;
    std::optional<std::uint64_t> offsets, byte_counts;
    std::optional<std::uint32_t> rows_per_strip;
  } files[] = {
      {"strips, RowsPerStrip a short", {{273, 4, 5, 0, 4}, {278, 3, 1, 16, 2}, {279, 4, 4, 0, 4}}, 5, 4, 16},
      {"RowsPerStrip a long, StripOffsets repeated", {{273, 4, 5, 0, 4}, {273, 4, 9, 0, 4}, {278, 4, 1, 70000, 4}}, 5, {}, 70000},
      {"StripOffsets, then TileOffsets", {{273, 4, 5, 0, 4}, {279, 4, 5, 0, 4}, {324, 4, 2, 0, 4}, {325, 4, 3, 0, 4}}, 2, 3, {}},
      {"RowsPerStrip a byte", {{278, 1, 1, 7, 1}}, {}, {}, 7},
      {"RowsPerStrip 0", {{278, 3, 1, 0, 2}}, {}, {}, {}},
      {"RowsPerStrip a negative signed short", {{278, 8, 1, 0xFFFE, 2}}, {}, {}, {}},
      {"RowsPerStrip a signed short", {{278, 8, 1, 30, 2}}, {}, {}, 30},
      {"RowsPerStrip of two values", {{278, 3, 2, 16, 2}}, {}, {}, {}},
      {"RowsPerStrip a rational", {{278, 5, 1, 16, 4}}, {}, {}, {}},
  };
  for (const bool big_endian : {false, true}) {
    for (const bool big_tiff : {false, true}) {
      for (const auto& file : files) {
        const std::string what = std::string(file.name) + (big_endian ? ", big-endian" : ", little-endian") + (big_tiff ? " BigTIFF" : "");
        const PieceArrays arrays = first_directory_piece_arrays(tiff_file(file.entries, big_endian, big_tiff));
        EXPECT_EQ(arrays.offsets, file.offsets) << what;
        EXPECT_EQ(arrays.byte_counts, file.byte_counts) << what;
        EXPECT_EQ(arrays.rows_per_strip, file.rows_per_strip) << what;
      }
    }
  }
}

// RowsPerStrip in every type, of values from 1 to past 32 bits, in either byte order and form, as
// libtiff's own TIFFGetField gives it for a 16 x 64 picture in PackBits strips: the same value
// wherever libtiff opens the file, a long8 or signed long8 of a classic file read at its offset as
// libtiff reads it; none where libtiff refuses the file, and then marked as a value not read, so
// that no strips are counted from it.
TEST(TiffDirectory, RowsPerStripOfEveryTypeReadAsLibtiffReadsIt) {
  using tiff_entries::Entry;
  const std::uint16_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18};
  const std::uint64_t values[] = {1, 7, 64, 200, 40000, 70000, 0x90000000u, 0x100000001u};
  int read_by_libtiff = 0, wider_than_the_entry = 0;
  for (const bool big_endian : {false, true}) {
    for (const bool big_tiff : {false, true}) {
      for (const std::uint16_t type : types) {
        const unsigned width = tiff_entries::type_width(type);
        for (const std::uint64_t value : values) {
          if (width < 8 && (value >> (8 * width)) != 0) continue;
          const std::string what = "type " + std::to_string(type) + ", value " + std::to_string(value) +
                                   (big_endian ? ", big-endian" : ", little-endian") + (big_tiff ? " BigTIFF" : "");
          // Each strip's rows are runs of 16 bytes, 2 bytes a row.
          const std::uint64_t rows = std::clamp<std::uint64_t>(value, 1, 64), strips = (64 + rows - 1) / rows;
          std::vector<std::uint64_t> offsets, counts;
          tiff_entries::Bytes data;
          for (std::uint64_t s = 0; s < strips; ++s) {
            offsets.push_back(data.size());
            for (std::uint64_t y = s * rows; y < std::min<std::uint64_t>(64, (s + 1) * rows); ++y) data.insert(data.end(), {0xF1, 77});
            counts.push_back(data.size() - offsets.back());
          }
          const tiff_entries::Bytes file = tiff_entries::tiff_of_entries(
              {{256, 3, {16}}, {257, 3, {64}}, {258, 3, {8}}, {259, 3, {32773}}, {262, 3, {1}}, {273, 4, offsets},
               {277, 3, {1}}, {278, type, {value}}, {279, 4, counts}},
              data, {big_endian, big_tiff});
          const std::optional<std::uint32_t> libtiff = tiff_entries::libtiff_field(file, TIFFTAG_ROWSPERSTRIP);
          const PieceArrays arrays = first_directory_piece_arrays(file);
          EXPECT_EQ(arrays.rows_per_strip, libtiff) << what;
          EXPECT_EQ(arrays.rows_per_strip_unread, !libtiff.has_value()) << what;
          EXPECT_EQ(arrays.offsets, strips) << what;
          read_by_libtiff += libtiff.has_value();
          wider_than_the_entry += libtiff.has_value() && width > (big_tiff ? 8u : 4u);
        }
      }
    }
  }
  // The table holds values libtiff reads, long8 ones of classic files among them.
  EXPECT_GT(read_by_libtiff, 100);
  EXPECT_GT(wider_than_the_entry, 0);
  // No RowsPerStrip is no value to read.
  const tiff_entries::Bytes without = tiff_entries::tiff_of_entries({{256, 3, {16}}, {257, 3, {64}}}, {}, {});
  EXPECT_FALSE(first_directory_piece_arrays(without).rows_per_strip.has_value());
  EXPECT_FALSE(first_directory_piece_arrays(without).rows_per_strip_unread);
}

}  // namespace
}  // namespace ondarine::decoders
