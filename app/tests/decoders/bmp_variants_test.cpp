// BMP layouts decoded and compared with the pixels they hold: run-length-encoded rows (8 and 4
// bits, jumps, ends of row and of picture, runs as stored with their padding, either row order),
// channel masks, OS/2 headers; damaged streams are cut or refused, never written past the
// picture. ImageMagick, where it is installed, writes and decodes more of them as a reference.
#include "input/decode.hpp"
#include "outside_tools.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

// A BMP file: file header, an info header of `header` bytes (its fields after the first 40 given
// in `rest`, or the OS/2 1.x fields for 12), the palette or masks, then the pixel data.
Bytes bmp_file(std::uint32_t header, std::int32_t width, std::int32_t height, std::uint16_t bits,
               std::uint32_t compression, const Bytes& table, const Bytes& pixels, const Bytes& rest = {},
               std::uint32_t colours_used = 0) {
  Bytes info;
  put_u32(info, header, true);
  if (header == 12) {
    put_u16(info, static_cast<std::uint32_t>(width), true);
    put_u16(info, static_cast<std::uint32_t>(height), true);
    put_u16(info, 1, true);
    put_u16(info, bits, true);
  } else {
    put_u32(info, static_cast<std::uint32_t>(width), true);
    put_u32(info, static_cast<std::uint32_t>(height), true);
    put_u16(info, 1, true);
    put_u16(info, bits, true);
    put_u32(info, compression, true);
    put_u32(info, static_cast<std::uint32_t>(pixels.size()), true);
    put_u32(info, 2835, true);
    put_u32(info, 2835, true);
    put_u32(info, colours_used, true);
    put_u32(info, 0, true);
    info.insert(info.end(), rest.begin(), rest.end());
    info.resize(header, 0);
  }
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + table.size());
  Bytes f;
  put_text(f, "BM", 2);
  put_u32(f, static_cast<std::uint32_t>(offset + pixels.size()), true);
  put_u32(f, 0, true);
  put_u32(f, offset, true);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// Four colours, as a BMP stores them (blue, green, red, a spare byte): A, B, C, D.
const Bytes four_colours = {30, 20, 10, 0, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 0};
using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba A = {10, 20, 30, 255}, B = {200, 0, 0, 255}, C = {0, 200, 0, 255}, D = {0, 0, 200, 255};

struct BmpCase {
  const char* name;
  Bytes file;
  std::uint32_t width;
  std::vector<Rgba> pixels;  // top row first
};

std::vector<BmpCase> cases() {
  // 4 x 3 RLE8, stored bottom row first: the bottom row B B C A (two B, then C, then one
  // skipped), a jump over the middle row to the top's column 1, then D there and at column 3.
  const Bytes rle8 = {2, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 3, 0, 2, 1, 0, 1, 3, 0, 1};
  // An absolute run of 3 (odd: one pad byte), then whole rows of one colour.
  const Bytes rle8_absolute = {0, 3, 1, 1, 2, 0, 0, 0, 4, 0, 0, 0, 4, 3, 0, 1};
  // 5 x 2 RLE4, bottom row: a repeat of 5 alternating B, C; top row: an absolute run of 5 (three
  // bytes, one pad byte) D A D C B.
  const Bytes rle4 = {5, 0x12, 0, 0, 0, 5, 0x30, 0x32, 0x10, 0, 0, 0, 0, 1};
  const Bytes rle8_top_down = {2, 1, 1, 2, 0, 0, 4, 3, 0, 0, 4, 0, 0, 1};
  // A repeat running past the row's end is cut there; a jump past the last row ends the picture.
  const Bytes rle8_long_run = {9, 2, 0, 0, 0, 2, 0, 9, 1, 1};
  // An index past the palette takes its first colour; no end mark once the last row is full.
  const Bytes rle8_no_end_mark = {1, 7, 1, 1};
  const Bytes masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  // 2 x 1 at 16 bits, red 5, green 6, blue 5: pure red and a mid gray, rows padded to 4 bytes.
  const Bytes pixels565 = {0x00, 0xF8, 0x10, 0x84};
  // V4 header with masks for red, green, blue and alpha: 2 x 1 at 32 bits.
  Bytes v4_masks;
  for (std::uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_u32(v4_masks, m, true);
  const Bytes pixels32 = {30, 20, 10, 128, 0, 0, 255, 255};
  // OS/2 1.x: a palette of three-byte entries, 8 bits, 3 x 1, a row padded to 4 bytes.
  const Bytes os2_palette = {30, 20, 10, 0, 0, 200, 0, 200, 0};
  return {
      {"RLE8 with a jump and a skipped pixel", bmp_file(40, 4, 3, 8, 1, four_colours, rle8, {}, 4), 4,
       {A, D, A, D, A, A, A, A, B, B, C, A}},
      {"RLE8 with an odd absolute run", bmp_file(40, 4, 3, 8, 1, four_colours, rle8_absolute, {}, 4), 4,
       {D, D, D, D, A, A, A, A, B, B, C, A}},
      {"RLE4 with alternating repeats and an odd absolute run", bmp_file(40, 5, 2, 4, 2, four_colours, rle4, {}, 4), 5,
       {D, A, D, C, B, B, C, B, C, B}},
      {"RLE8 stored from the top", bmp_file(40, 4, -2, 8, 1, four_colours, rle8_top_down, {}, 4), 4,
       {B, B, C, A, D, D, D, D}},
      {"RLE8 under a V5 header", bmp_file(124, 4, 3, 8, 1, four_colours, rle8, {}, 4), 4,
       {A, D, A, D, A, A, A, A, B, B, C, A}},
      {"RLE8 under an OS/2 2.x header", bmp_file(64, 4, 3, 8, 1, four_colours, rle8, {}, 4), 4,
       {A, D, A, D, A, A, A, A, B, B, C, A}},
      {"RLE8 repeat past the row's end, jump past the last row", bmp_file(40, 3, 2, 8, 1, four_colours, rle8_long_run, {}, 4),
       3, {A, A, A, C, C, C}},
      {"RLE8 index past the palette, no end mark", bmp_file(40, 2, 1, 8, 1, four_colours, rle8_no_end_mark, {}, 4), 2,
       {A, B}},
      {"16-bit with channel masks", bmp_file(40, 2, 1, 16, 3, masks565, pixels565), 2,
       {Rgba{255, 0, 0, 255}, Rgba{132, 130, 132, 255}}},
      {"32-bit V4 with an alpha mask", bmp_file(108, 2, 1, 32, 3, {}, pixels32, v4_masks), 2,
       {Rgba{10, 20, 30, 128}, Rgba{255, 0, 0, 255}}},
      {"OS/2 1.x, 8-bit palette", bmp_file(12, 3, 1, 8, 0, os2_palette, {2, 1, 0, 0}), 3, {C, B, A}},
      {"OS/2 2.x, 24-bit", bmp_file(64, 2, 1, 24, 0, {}, {30, 20, 10, 0, 0, 200, 0, 0}), 2, {A, B}},
  };
}

TEST(BmpVariants, EachDecodesToThePixelsItHolds) {
  for (const BmpCase& c : cases()) {
    const auto image = decode_image_memory(c.file);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << c.name;
    ASSERT_EQ(image->pixels.size(), c.pixels.size() * 4) << c.name;
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      const Rgba got = {image->pixels[4 * i], image->pixels[4 * i + 1], image->pixels[4 * i + 2], image->pixels[4 * i + 3]};
      EXPECT_EQ(got, c.pixels[i]) << c.name << ", pixel " << i;
    }
  }
}

TEST(BmpVariants, DamagedRunLengthStreamsAreRefused) {
  const struct {
    const char* name;
    Bytes file;
    std::string expected;
  } damaged[] = {
      {"data ends inside a row", bmp_file(40, 4, 3, 8, 1, four_colours, {2, 1, 1, 2, 0, 0, 3, 3}), "BMP tronqué"},
      {"an absolute run longer than the data", bmp_file(40, 4, 3, 8, 1, four_colours, {0, 9, 1, 2}), "BMP tronqué"},
      {"a jump cut short", bmp_file(40, 4, 3, 8, 1, four_colours, {0, 2, 1}), "BMP tronqué"},
      {"no palette", bmp_file(40, 4, 3, 8, 1, {}, {0, 1}), "BMP illisible : données endommagées"},
      {"11585 x 11585 from a few bytes, cut", bmp_file(40, 11585, 11585, 8, 1, four_colours, {255, 1, 255, 1}),
       "BMP tronqué"},
  };
  for (const auto& d : damaged) {
    const auto image = decode_image_memory(d.file);
    ASSERT_FALSE(image.has_value()) << d.name;
    EXPECT_EQ(image.error(), d.expected) << d.name;
  }
  // Hostile jumps and runs anywhere in a small picture: read or refused, never out of bounds (the
  // sanitizers watch the writes).
  for (std::uint32_t seed = 1; seed < 400; ++seed) {
    Bytes stream;
    std::uint32_t state = seed;
    for (int i = 0; i < 40; ++i) {
      state = state * 1103515245u + 12345u;
      stream.push_back(static_cast<std::uint8_t>((state >> 16) % 5 == 0 ? 0 : (state >> 8) & 0xFF));
    }
    const auto image = decode_image_memory(bmp_file(40, 7, -5, seed % 2 ? 8 : 4, seed % 2 ? 1 : 2, four_colours, stream));
    if (image) {
      EXPECT_EQ(image->pixels.size(), 7u * 5 * 4);
    }
  }
}

#if !defined(_WIN32)

// ImageMagick writes 8-bit palette pictures run-length encoded by default; its own decode of
// each file is the reference, as are its OS/2 and channel-mask files.
TEST(BmpVariants, DecodeAsImageMagickDoes) {
  if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string dir = temp_path("bmp-" + std::to_string(::getpid())).string();
  fs::create_directories(dir);
  const struct {
    const char* name;
    const char* arguments;
  } pictures[] = {
      {"rle8-plasma.bmp", "-size 61x37 plasma:fractal -colors 200 -compress RLE BMP3:"},
      {"rle8-flat.bmp", "-size 300x40 xc:white -fill red -draw 'rectangle 10,5 290,30' -type Palette -compress RLE BMP3:"},
      {"rle8-gradient.bmp", "-size 37x23 gradient:red-blue -colors 12 -compress RLE BMP3:"},
      {"os2.bmp", "-size 13x7 plasma:fractal -colors 30 BMP2:"},
      {"bitfields-alpha.bmp", "-size 13x7 plasma:fractal -alpha set -channel A -fx 0.5 BMP:"},
      {"bitfields-565.bmp", "-size 13x7 plasma:fractal -define bmp:subtype=RGB565 BMP:"},
  };
  for (const auto& p : pictures) {
    const std::string file = dir + "/" + p.name;
    const auto [written, message] = run(std::string("convert ") + p.arguments + "'" + file + "'");
    ASSERT_EQ(written, 0) << p.name << ": " << message;
    const auto [read, reference_message] = run("convert '" + file + "' -depth 8 'rgba:" + file + ".rgba'");
    ASSERT_EQ(read, 0) << p.name << ": " << reference_message;
    const Bytes reference = read_bytes(file + ".rgba");
    const auto image = decode_image_memory(read_bytes(file));
    ASSERT_TRUE(image.has_value()) << p.name << ": " << image.error();
    EXPECT_EQ(image->pixels, reference) << p.name;
  }
  fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace ondarine
