// The top-level boxes of an MP4 file, walked by their headers alone.
#pragma once

#include <filesystem>

namespace ondarine {

// Whether the file is a whole MP4: its top-level boxes follow one another exactly to the end of
// the file (a 64-bit size and a last box "to the end" read as such), among them an ftyp, a moov
// (the index, written last) and an mdat. Only the boxes' headers are read.
bool is_whole_mp4(const std::filesystem::path& file);

}  // namespace ondarine
