// The PNG layout that both PNG readers share, read once from a file's chunks: the header's fields,
// the image data present, and which files the fast reader takes; and the fast reader's ring,
// bounded in bytes however long a row is.
#include "input/png_layout.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondarine {
namespace {

using namespace picture_fixtures;
using decoders::PngLayout;

// The eight bytes that open a PNG. The offsets worked out in the tests below count them as their
// leading 8.
const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The 13 bytes of an IHDR chunk: width and height big-endian, then bit depth, colour type, two
// zeros for the compression and filter methods, and the interlace method. With length, type and
// CRC around them the chunk takes 25 bytes, the 25 in the offsets below.
Bytes header_data(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                  std::uint8_t interlace = 0) {
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, interlace});
  return ihdr;
}

// A chunk before it is framed: file_of has put_png_chunk write it out, so a test that needs a
// wrong CRC changes the finished bytes.
struct Chunk {
  const char* type;
  Bytes data;
};

// Without a signature, eight zero bytes hold its place, so the chunks keep their offsets and the
// missing signature is the only difference.
Bytes file_of(const std::vector<Chunk>& chunks, bool signed_file = true) {
  Bytes file = signed_file ? signature : Bytes(8, 0);
  for (const Chunk& c : chunks) put_png_chunk(file, c.type, c.data);
  return file;
}

// Each case differs from a plain file in one respect, so a wrong `plain` points to the rule that
// failed.
TEST(PngLayout, HeaderVariantsAreReadOnceForBothReaders) {
  // Neither filling is a zlib stream, yet files made of them are expected to be plain: the layout
  // is judged from the chunks, without inflating. The lengths 40 and 25 differ so that the byte
  // totals tell which chunks were counted.
  const Bytes data(40, 7), more(25, 9);
  Bytes wrong_crc = file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", data}, {"IEND", {}}});
  // Signature 8, IHDR 25, the text chunk's length and type 8 and its data 3 lead to its CRC at
  // offset 44; the 1 added picks the CRC's second byte.
  wrong_crc[8 + 25 + 8 + 3 + 1] ^= 1;  // the text chunk's CRC
  Bytes wrong_data_crc = file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IDAT", data}, {"IEND", {}}});
  // Offset 81, the first CRC byte of the image data chunk.
  wrong_data_crc[8 + 25 + 8 + data.size()] ^= 1;
  const Bytes whole = file_of({{"IHDR", header_data(3, 2, 8, 2)}, {"IDAT", data}, {"IDAT", more}, {"IEND", {}}});
  // Keeps the first image data chunk whole (12 + 40), then the second's length and type and 10 of
  // its 25 data bytes.
  const Bytes cut(whole.begin(), whole.begin() + 8 + 25 + 12 + 40 + 8 + 10);
  Bytes long_end = file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IDAT", data}, {"IEND", {1}}});
  const struct {
    const char* name;
    Bytes file;
    // False when IHDR is not the first chunk; the size and samples are then expected to stay 0,
    // though the image data is still counted.
    bool header;
    std::uint32_t width, height, samples;
    // Counts the bytes present, not those declared: the cut file gives 40 + 10 = 50, while its
    // unfinished chunk is left out of data_chunks, which stays 1.
    std::uint64_t data_bytes;
    std::size_t data_chunks;
    // Whether the fast reader takes the file. At 3 samples, a width of 1398101 makes rows of
    // 4194303 bytes, 4194304 with the filter byte, which is exactly 4 MiB and accepted; one pixel
    // more is refused.
    bool plain;
  } cases[] = {
      {"gray 8", file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IDAT", data}, {"IEND", {}}}), true, 3, 2, 1, 40, 1, true},
      {"gray and alpha 8", file_of({{"IHDR", header_data(5, 4, 8, 4)}, {"IDAT", data}, {"IEND", {}}}), true, 5, 4, 2, 40,
       1, true},
      {"RGB 8 in two chunks", whole, true, 3, 2, 3, 65, 2, true},
      {"RGBA 8 after a text chunk", file_of({{"IHDR", header_data(3, 2, 8, 6)}, {"tEXt", {'a', 0}}, {"IDAT", data}, {"IEND", {}}}),
       true, 3, 2, 4, 40, 1, true},
      {"palette", file_of({{"IHDR", header_data(3, 2, 8, 3)}, {"PLTE", {0, 0, 0}}, {"IDAT", data}, {"IEND", {}}}), true, 3,
       2, 1, 40, 1, false},
      {"RGB 16", file_of({{"IHDR", header_data(3, 2, 16, 2)}, {"IDAT", data}, {"IEND", {}}}), true, 3, 2, 3, 40, 1, false},
      {"gray 4", file_of({{"IHDR", header_data(3, 2, 4, 0)}, {"IDAT", data}, {"IEND", {}}}), true, 3, 2, 1, 40, 1, false},
      {"interlaced", file_of({{"IHDR", header_data(3, 2, 8, 2, 1)}, {"IDAT", data}, {"IEND", {}}}), true, 3, 2, 3, 40, 1,
       false},
      {"transparency chunk", file_of({{"IHDR", header_data(3, 2, 8, 2)}, {"tRNS", {0, 0, 0, 0, 0, 0}}, {"IDAT", data}, {"IEND", {}}}),
       true, 3, 2, 3, 40, 1, false},
      {"a chunk between image data chunks",
       file_of({{"IHDR", header_data(3, 2, 8, 2)}, {"IDAT", data}, {"tEXt", {'a', 0}}, {"IDAT", more}, {"IEND", {}}}), true,
       3, 2, 3, 65, 2, false},
      {"a wrong CRC outside the image data", wrong_crc, true, 3, 2, 1, 40, 1, false},
      {"a wrong CRC on the image data", wrong_data_crc, true, 3, 2, 1, 40, 1, false},
      {"cut inside its second image data chunk", cut, true, 3, 2, 3, 50, 1, false},
      {"no end chunk", file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IDAT", data}}), true, 3, 2, 1, 40, 1, false},
      {"an end chunk with data", long_end, true, 3, 2, 1, 40, 1, false},
      {"no image data", file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IEND", {}}}), true, 3, 2, 1, 0, 0, false},
      {"no signature", file_of({{"IHDR", header_data(3, 2, 8, 0)}, {"IDAT", data}, {"IEND", {}}}, false), true, 3, 2, 1, 40,
       1, false},
      {"no header first", file_of({{"IDAT", data}, {"IHDR", header_data(3, 2, 8, 0)}, {"IEND", {}}}), false, 0, 0, 0, 40, 1,
       false},
      {"unknown colour type", file_of({{"IHDR", header_data(3, 2, 8, 5)}, {"IDAT", data}, {"IEND", {}}}), true, 3, 2, 0, 40,
       1, false},
      {"rows over 4 MiB", file_of({{"IHDR", header_data(1398102, 2, 8, 2)}, {"IDAT", data}, {"IEND", {}}}), true, 1398102, 2,
       3, 40, 1, false},
      {"rows just under 4 MiB", file_of({{"IHDR", header_data(1398101, 2, 8, 2)}, {"IDAT", data}, {"IEND", {}}}), true,
       1398101, 2, 3, 40, 1, true},
  };
  for (const auto& c : cases) {
    const PngLayout layout = decoders::read_png_layout(c.file);
    EXPECT_EQ(layout.header, c.header) << c.name;
    EXPECT_EQ(layout.width, c.width) << c.name;
    EXPECT_EQ(layout.height, c.height) << c.name;
    EXPECT_EQ(layout.samples, c.samples) << c.name;
    EXPECT_EQ(layout.image_data_bytes, c.data_bytes) << c.name;
    EXPECT_EQ(layout.image_data.size(), c.data_chunks) << c.name;
    EXPECT_EQ(layout.plain, c.plain) << c.name;
  }
}

TEST(PngLayout, TheFastReadersRingIsBoundedInBytes) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const struct {
    const char* name;
    std::size_t width, samples, height;
  } pictures[] = {
      {"13,980 x 3,400 RGB", 13980, 3, 3400},
      {"1,398,000 x 34 RGB, rows of 4 MiB", 1398000, 3, 34},
      {"1,048,576 x 100 RGBA, rows of 4 MiB", 1048575, 4, 100},
      {"600,000 x 2,000 RGB, rows of 1.7 MiB", 600000, 3, 2000},
      {"4,000 x 3,000 gray", 4000, 1, 3000},
      {"3 x 2 RGB", 3, 3, 2},
  };
  for (const auto& p : pictures) {
    // The 1 is the filter byte that precedes each row in the inflated data.
    const std::size_t stride = p.width * p.samples + 1;
    const decoders::PngRing ring = decoders::png_ring(stride, p.height);
    // Rounded up, so that a shorter last band counts; band_rows must not be 0.
    const std::size_t bands = (p.height + ring.band_rows - 1) / ring.band_rows;
    // Eight MiB, or three bands where one band is larger: one inflating, one being finished,
    // one read as the row above.
    EXPECT_LE(ring.bytes(stride), std::max(8 * mib, 3 * ring.band_rows * stride)) << p.name;
    // A band stays within 256 KiB unless a single row is longer, and then it is that one row. RGB
    // rows of 13980 pixels take 41941 bytes, so at most 6 fit.
    EXPECT_LE(ring.band_rows * stride, std::max<std::size_t>(256 * 1024, stride)) << p.name;
    // A picture of fewer than three bands needs no more slots than it has bands.
    EXPECT_GE(ring.slots, std::min<std::size_t>(3, bands)) << p.name;
    EXPECT_LE(ring.slots, bands) << p.name;
  }
  // Rows of 4194001 bytes go one to a band, and three of them take 12582003 bytes, just under 12
  // MiB.
  EXPECT_LE(decoders::png_ring(1398000 * 3 + 1, 34).bytes(1398000 * 3 + 1), 13 * mib);
}

}  // namespace
}  // namespace ondarine
