// Pictures that lie or are damaged where a reader could be tolerant: every one is refused with
// a text, before memory is taken for what it pretends to hold, and a large valid picture asks
// for one buffer of its decoded size, so that under a bound on memory it is either read or
// refused, never the end of the program.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace ondarine {
namespace {

using namespace picture_fixtures;
using test_support::under_address_limit;

// Bits of a deflate stream, first bit lowest; Huffman codes go most significant bit first.
struct BitWriter {
  Bytes out;
  std::uint32_t pending = 0;
  int count = 0;
  void bits(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      pending |= ((value >> i) & 1u) << count;
      if (++count == 8) out.push_back(static_cast<std::uint8_t>(pending)), pending = 0, count = 0;
    }
  }
  void code(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
  }
  void flush() {
    if (count > 0) out.push_back(static_cast<std::uint8_t>(pending)), pending = 0, count = 0;
  }
};

// A 199 x 201 gray picture of zeros, unfiltered: 201 rows of 200 bytes.
constexpr std::uint32_t zeros_width = 199, zeros_height = 201;
constexpr std::size_t zeros_rows = 200 * 201;

void put_adler(Bytes& stream) {
  const Bytes zeros(zeros_rows, 0);
  put_be32(stream, static_cast<std::uint32_t>(adler32(1, zeros.data(), zeros.size())));
}

// Its zlib stream: 40000 zero bytes stored, then a block whose distance code has one codeword of
// one bit, which deflate allows. `unused_codeword` makes the block's one match use the other,
// unused codeword: zlib refuses it, a tolerant inflater reads it as the one distance there is.
Bytes zeros_stream(bool unused_codeword) {
  Bytes stream = {0x78, 0x01};
  BitWriter w;
  w.bits(0, 1), w.bits(0, 2), w.flush();  // a stored block, not the last
  const std::size_t stored = 40000;
  w.out.insert(w.out.end(), {stored & 0xFF, stored >> 8, ~stored & 0xFF, (~stored >> 8) & 0xFF});
  w.out.insert(w.out.end(), stored, 0);
  w.bits(1, 1), w.bits(2, 2);  // the last block, with its own codes
  w.bits(1, 5), w.bits(0, 5), w.bits(14, 4);  // 258 literal/length codes, 1 distance code, 18 code length codes
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  int length_of[19] = {};
  length_of[1] = 1, length_of[2] = 2, length_of[18] = 2;  // code length codes: 1 -> 0, 2 -> 10, 18 -> 11
  for (int symbol : order) w.bits(static_cast<std::uint32_t>(length_of[symbol]), 3);
  // Literal 0 has 1 bit (0), end of block and length 3 have 2 (10, 11); distance 1 has 1 bit (0).
  w.code(0, 1);
  w.code(3, 2), w.bits(138 - 11, 7);  // 255 literals unused
  w.code(3, 2), w.bits(117 - 11, 7);
  w.code(2, 2), w.code(2, 2);  // end of block, length 3
  w.code(0, 1);                 // distance 1
  w.code(0, 1);                 // literal 0
  w.code(3, 2), w.code(unused_codeword ? 1 : 0, 1);  // 3 bytes back from 1 byte away
  for (int i = 0; i < 196; ++i) w.code(0, 1);
  w.code(2, 2);
  w.flush();
  stream.insert(stream.end(), w.out.begin(), w.out.end());
  put_adler(stream);
  return stream;
}

TEST(PictureBounds, DamagedImageDataIsRefusedByEveryPngReader) {
  Bytes wrong_check = zeros_stream(false);
  wrong_check.back() ^= 0x01;
  const struct {
    const char* name;
    Bytes stream;
    std::size_t tail;
    bool refused;
  } streams[] = {
      {"intact", zeros_stream(false), 0, false},
      {"intact, its Adler-32 in a chunk of its own", zeros_stream(false), 4, false},
      {"unused distance codeword", zeros_stream(true), 0, true},
      {"wrong Adler-32", wrong_check, 0, true},
      // Once every row is read, libpng only warns about the check.
      {"wrong Adler-32 in a chunk of its own", wrong_check, 4, true},
  };
  // Gray takes the fast reader; a palette, and the same gray interlaced, take libpng.
  for (const std::uint8_t colour : {std::uint8_t{0}, std::uint8_t{3}}) {
    for (const auto& s : streams) {
      const auto image = decode_image_memory(png_of_stream(zeros_width, zeros_height, colour, 8, false, s.stream, s.tail));
      if (!s.refused) {
        ASSERT_TRUE(image.has_value()) << s.name << ": " << image.error();
        EXPECT_EQ(image->pixels, rgba_of_rgb(Bytes(std::size_t{zeros_width} * zeros_height * 3, 0))) << s.name;
        continue;
      }
      if (image) {
        ADD_FAILURE() << s.name << " read, colour type " << int{colour};
        continue;
      }
      EXPECT_EQ(image.error().rfind("PNG illisible : ", 0), 0u) << s.name << ": " << image.error();
    }
  }
}

#if !defined(_WIN32)

// A valid RGB picture of 4200 x 4200 with some grain, its image data in one chunk so that
// reading it starts no thread but the reader's own. Its buffers are each larger than what the
// allocator ever keeps in its heap, so none is left there, free, to be taken by the reading; its
// RGBA, 70.6 MB, is larger than the 64 MiB that the allocator reserves for a thread's own heap,
// where it would otherwise find room without taking more address space.
const Bytes& large_png() {
  static const Bytes file = [] {
    const std::size_t side = 4200, stride = side * 3 + 1;
    Bytes filtered(side * stride);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < filtered.size(); ++i) {
      state = state * 1103515245u + 12345u;
      filtered[i] = i % stride == 0 ? 0 : static_cast<std::uint8_t>(i % stride / 48 + ((state >> 24) & 7));
    }
    uLongf size = compressBound(filtered.size());
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, filtered.data(), filtered.size(), 1), Z_OK);
    stream.resize(size);
    return png_of_stream(side, side, 2, 8, false, stream);
  }();
  return file;
}

// What decoding gives in the child: the picture's size or the refusal's text.
std::string decoded_text(const Bytes& file) {
  const auto image = decode_image_memory(file);
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
}

TEST(PictureBounds, UnderAMemoryBoundPicturesAreReadOrRefusedWithAText) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  constexpr std::uint64_t mib = 1 << 20;
  // Eleven thousand pixels square of RGBA, or a row of 134 million RGB pixels, from a few bytes:
  // deflate cannot fill them. Each is within the size the readers accept.
  const Bytes tiny_stream = {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
  const struct {
    const char* name;
    Bytes file;
    std::uint64_t headroom;
    std::string expected;
  } cases[] = {
      {"valid 4200 x 4200 RGB", large_png(), 100 * mib, "4200 x 4200"},
      {"valid 4200 x 4200 RGB, less room than its RGBA", large_png(), 40 * mib, "mémoire insuffisante"},
      {"11585 x 11585 RGBA in a few bytes", png_of_stream(11585, 11585, 6, 8, false, tiny_stream), 64 * mib,
       "PNG tronqué"},
      {"134217728 x 1 RGB in a few bytes", png_of_stream(134217728, 1, 2, 8, false, tiny_stream), 64 * mib,
       "PNG tronqué"},
      {"interlaced 11585 x 11585 palette in a few bytes", png_of_stream(11585, 11585, 3, 8, true, tiny_stream),
       64 * mib, "PNG tronqué"},
      {"animated WebP on a 16384 x 16384 canvas", lying_pictures::animated_webp(16384, 16384), 64 * mib,
       "image trop grande (16384 x 16384 pixels, plus de 512 Mio)"},
      {"animated WebP on an 8 x 8 canvas", lying_pictures::animated_webp(8, 8), 64 * mib, "8 x 8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(under_address_limit(c.headroom, [&] { return decoded_text(c.file); }), c.expected) << c.name;
  }
}

// Each compression's data, a few bytes of it, can fill no more than a small part of a picture of
// 11585 x 11585 (511.9 MiB of RGBA): the file is refused before memory is taken for the picture.
TEST(PictureBounds, TiffStripsThatCannotFillTheirPictureAreRefusedWithinAFewMegabytes) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  constexpr std::uint64_t mib = 1 << 20;
  const Bytes zeros(4096, 0);
  uLongf deflated_size = compressBound(zeros.size());
  Bytes deflated(deflated_size);
  ASSERT_EQ(compress2(deflated.data(), &deflated_size, zeros.data(), zeros.size(), 9), Z_OK);
  deflated.resize(deflated_size);
  Bytes packed;
  for (int i = 0; i < 250; ++i) packed.insert(packed.end(), {0x81, 0x00});  // 128 zeros each
  // LZW: 200 bytes of codes; what they say does not matter, only how many there can be.
  const Bytes lzw(200, 0x55);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"gray, LZW", make_one_strip_tiff(11585, 11585, 5, 1, lzw)},
      {"RGB, LZW", make_one_strip_tiff(11585, 11585, 5, 3, lzw)},
      {"gray, Deflate", make_one_strip_tiff(11585, 11585, 8, 1, deflated)},
      {"RGB, Deflate", make_one_strip_tiff(11585, 11585, 32946, 3, deflated)},
      {"gray, PackBits", make_one_strip_tiff(11585, 11585, 32773, 1, packed)},
      {"RGB, PackBits", make_one_strip_tiff(11585, 11585, 32773, 3, packed)},
      {"gray, uncompressed", make_one_strip_tiff(11585, 11585, 1, 1, packed)},
  };
  for (const auto& c : cases) {
    EXPECT_LT(c.file.size(), 700u) << c.name;
    EXPECT_EQ(under_address_limit(32 * mib, [&] { return decoded_text(c.file); }), "TIFF tronqué") << c.name;
  }
  // The same layouts over data that fills them are read.
  const Bytes small_gray(64 * 48, 77);
  uLongf small_size = compressBound(small_gray.size());
  Bytes small_deflated(small_size);
  ASSERT_EQ(compress2(small_deflated.data(), &small_size, small_gray.data(), small_gray.size(), 9), Z_OK);
  small_deflated.resize(small_size);
  Bytes small_packed;
  for (int i = 0; i < 48 * 64 / 32; ++i) small_packed.insert(small_packed.end(), {0xE1, 77});  // 32 each, rows of 64
  for (const Bytes& file : {make_one_strip_tiff(64, 48, 8, 1, small_deflated), make_one_strip_tiff(64, 48, 32773, 1, small_packed)}) {
    const auto image = decode_image_memory(file);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->pixels, rgba_of_rgb(Bytes(64 * 48 * 3, 77)));
  }
}

#endif

}  // namespace
}  // namespace ondarine
