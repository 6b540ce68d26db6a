// What libtiff copies out of a TIFF file as it opens it: the values of every field of the first
// directory, each into memory of its own and kept there, a value that several fields point at
// copied once for each of them. A directory of a few thousand fields over one large value would
// take gigabytes before a pixel is read, so the directory is walked here first, without libtiff.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace ondarine::decoders
