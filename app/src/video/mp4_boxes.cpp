/*
 * Tells a finished MP4 from a cut one by hopping from one top-level box header to the next, noting
 * the required types on the way, without loading the contents.
 */
#include "video/mp4_boxes.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

namespace ondarine {

namespace {

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

bool is_whole_mp4(const std::filesystem::path& file) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  if (error) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bool ftyp = false;
  bool moov = false;
  bool mdat = false;
  std::uint64_t at = 0;
  while (at < size) {
    std::array<unsigned char, 16> header{};
    const std::uint64_t left = size - at;
    if (left < 8) return false;
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header.data()), 8)) return false;
    std::uint64_t box = big_endian(header.data(), 4);
    std::uint64_t header_size = 8;
    if (box == 1) {
      // The size follows the type, in 64 bits.
      if (left < 16 || !in.read(reinterpret_cast<char*>(header.data() + 8), 8)) return false;
      box = big_endian(header.data() + 8, 8);
      header_size = 16;
    } else if (box == 0) {
      box = left;  // the last box, to the end of the file
    }
    // A box is at least as long as its header, so the loop moves on each time, and at most what is
    // left, so at never passes size and the subtraction above cannot wrap. In a file of 100 bytes,
    // a box at 40 that claims 80 exceeds the 60 left: the file is cut.
    if (box < header_size || box > left) return false;
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    ftyp = ftyp || type == "ftyp";
    moov = moov || type == "moov";
    mdat = mdat || type == "mdat";
    at += box;
  }
  return ftyp && moov && mdat;
}

}  // namespace ondarine
