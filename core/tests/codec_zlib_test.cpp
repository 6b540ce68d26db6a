/*
 * Compresses buffers and expands them again with zlib's own uncompress, which also verifies the
 * checksum at the end of the stream.
 */
#include "codec/zlib_compress.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace ondarine {
namespace {

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& stream, std::size_t size) {
  // The spare byte keeps the buffer non-empty for size 0, and a stream that expands to one byte
  // too many shows up as a longer result.
  std::vector<std::uint8_t> out(size + 1);
  uLongf out_size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &out_size, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  out.resize(out_size);
  return out;
}

TEST(ZlibCompress, RoundTripsWithAMaximumLevelHeader) {
  // Larger than the output buffer, with a repeating and a varying part.
  std::vector<std::uint8_t> data(200000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i < 100000 ? 0xAA : (i * 2654435761u) >> 24);
  }
  const auto stream = zlib_compress(data);
  // Two header bytes and the four-byte Adler-32 are the least that any zlib stream carries.
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0xDA);  // compression level 9
  EXPECT_EQ(inflate_all(stream, data.size()), data);
}

TEST(ZlibCompress, EmptyInputIsACompleteStream) {
  const auto stream = zlib_compress({});
  EXPECT_TRUE(inflate_all(stream, 0).empty());
}

}  // namespace
}  // namespace ondarine
