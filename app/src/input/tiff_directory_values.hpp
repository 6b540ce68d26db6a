// A TIFF file's first directory read here, without libtiff, for what libtiff would take on trust.
//
// libtiff copies the values of every field of the first directory as it opens the file, each into
// memory of its own, a value that several fields point at once for each of them: a directory of a
// few thousand fields over one large value would take gigabytes before a pixel is read. And it
// fills the pieces' offsets and byte counts that a short array lacks, hiding that they are short.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ondarine::decoders {

// Whether the values that libtiff reads as it opens the first directory come to more than an
// honest file holds. Every field's values stored outside its entry count (the offsets and byte
// counts of the strips or tiles too), those that lie within the file, a tag repeated counted once
// as libtiff reads only the first. Honest writers store each value once, so that their values
// together are less than the file; a few share a small value (a resolution) between two fields.
// So twice the file is the most an honest file's values come to. Classic and BigTIFF files are
// read, in either byte order; false for data whose header or first directory cannot be read,
// which libtiff refuses itself.
bool directory_values_beyond_file(std::span<const std::uint8_t> file);

// Whether the data starts as a TIFF (4 bytes at least) but ends before its header, or before its
// first directory's count of entries or the entries themselves: a cut file, as a writer that puts
// the directory after the pixels leaves it. False when the header or the count is damaged instead
// (a directory offset within the header, more entries than libtiff reads).
bool first_directory_cut(std::span<const std::uint8_t> file);

// A range of a file's bytes, [begin, end).
struct FileRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  bool overlaps(const FileRange& other) const { return begin < other.end && other.begin < end; }
};

// Where the first directory lies, as libtiff reads it: its count of entries, its entries and the
// offset of the next directory, then each value it stores outside its entries (a text, an array of
// offsets) that lies within the file. None when its header or entries cannot be read.
std::vector<FileRange> first_directory_ranges(std::span<const std::uint8_t> file);

// How many offsets and byte counts of strips or tiles the first directory holds, as libtiff reads
// them (StripOffsets or TileOffsets, StripByteCounts or TileByteCounts, a tag's first entry), and
// the RowsPerStrip it declares; none for what the directory lacks, or when its header or entries
// cannot be read. libtiff fills an array shorter than its pieces with zeros and estimates of its
// own, which point at whatever bytes they come to, the file's header among them; and it cuts one
// uncompressed strip into strips of a few rows, so that it counts more strips than the directory
// lists. RowsPerStrip is read in every type libtiff reads it in, where libtiff reads it; one of
// another type, count or value (which libtiff refuses, as it refuses the file) is marked unread,
// so that no strips are counted from it.
struct PieceArrays {
  std::optional<std::uint64_t> offsets;
  std::optional<std::uint64_t> byte_counts;
  std::optional<std::uint32_t> rows_per_strip;  // one value of 1 row or more, as libtiff takes it
  bool rows_per_strip_unread = false;           // declared, but of no value read here
};

PieceArrays first_directory_piece_arrays(std::span<const std::uint8_t> file);

}  // namespace ondarine::decoders
