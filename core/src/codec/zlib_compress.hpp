// One complete zlib stream (RFC 1950) at the strongest level, for PDF image streams.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ondarine {

// Deflates the whole input; a compressor error stops the program with "zlib".
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes);

}  // namespace ondarine
