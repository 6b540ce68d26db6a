/*
 * Encodes small and large pictures to PNG and checks the bytes from two sides: a small chunk
 * splitter looks at the order and contents of the chunks, and libpng decodes the file back to
 * samples. Where pngcheck is installed, it judges the large files as well. The other tests cover
 * the density conversion, 1-bit packing, running out of memory and the inputs that stop the
 * program.
 */
#include "codec/png_encode.hpp"
#include "address_limit.hpp"
#include "outside_tools.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace ondarine {
namespace {

// PNG stores its integers with the highest byte first. The caller must make sure that four bytes
// exist from at on.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a file into its chunks. Each chunk is a 4-byte length, a 4-byte type, the data and a
// 4-byte CRC, so it takes length + 12 bytes. The CRC is stepped over here; decode() leaves that
// check to libpng.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_GE(file.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, file.begin()));
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(file, at);
    Chunk chunk;
    chunk.type.assign(file.begin() + at + 4, file.begin() + at + 8);
    chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += length + 12;
  }
  // Holds when the last chunk ends exactly at the end of the file, with no stray bytes after it.
  EXPECT_EQ(at, file.size());
  return chunks;
}

// Decodes with libpng's simplified reader into 8-bit samples of the given format.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& file, std::uint32_t format,
                                 std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // The format must be set after the header has been read, which fills in the image, and before
  // PNG_IMAGE_SIZE, which derives the buffer size from it.
  image.format = format;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so the result can be compared directly with the
  // samples that were encoded.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
  width = image.width;
  height = image.height;
  return out;
}

// An inch is 0.0254 m, so 72 dpi is 2834.6 pixels per metre and rounds up to 2835, while 300 dpi
// is 11811.02 and rounds down. Negative and NaN densities give 0, and a value too large for 32
// bits gives the largest one.
TEST(PngEncode, PixelsPerMetreFromDpi) {
  const struct {
    float dpi;
    std::uint32_t ppm;
  } cases[] = {
      {300.0f, 11811u},
      {72.0f, 2835u},
      {2400.0f, 94488u},
      {-10.0f, 0u},
      {std::numeric_limits<float>::quiet_NaN(), 0u},
      {1e12f, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(png_pixels_per_metre(c.dpi), c.ppm) << c.dpi;
}

TEST(PngEncode, ChunkSetAndOrderWithDpi) {
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  const auto file = encode_png(2, 2, PngColor::Rgb, 8, rgb, 300.0f);
  const auto chunks = chunks_of(file);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks[1].type, "pHYs");
  // The chunks between pHYs and IEND must be IDAT without a break, as PNG wants the image data
  // consecutive.
  for (std::size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
  EXPECT_EQ(chunks.back().type, "IEND");

  // IHDR holds the width at byte 0, the height at 4, the depth at 8, the colour type at 9 and the
  // interlace method at 12.
  const auto& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(ihdr, 0), 2u);
  EXPECT_EQ(be32(ihdr, 4), 2u);
  EXPECT_EQ(ihdr[8], 8);   // depth
  EXPECT_EQ(ihdr[9], 2);   // RGB
  EXPECT_EQ(ihdr[12], 0);  // not interlaced

  // pHYs is two 4-byte densities, across and down, followed by one byte for the unit.
  const auto& phys = chunks[1].data;
  ASSERT_EQ(phys.size(), 9u);
  EXPECT_EQ(be32(phys, 0), 11811u);
  EXPECT_EQ(be32(phys, 4), 11811u);
  EXPECT_EQ(phys[8], 1);  // metre

  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(decode(file, PNG_FORMAT_RGB, w, h), rgb);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
}

TEST(PngEncode, NoDensityChunkWithoutDpiAndSameBytesTwice) {
  const std::vector<std::uint8_t> gray = {0, 64, 128, 255, 1, 2};
  const auto file = encode_png(3, 2, PngColor::Gray, 8, gray, std::nullopt);
  for (const auto& chunk : chunks_of(file)) {
    EXPECT_TRUE(chunk.type == "IHDR" || chunk.type == "IDAT" || chunk.type == "IEND") << chunk.type;
  }
  // Equal input must give equal bytes, so nothing that varies between runs may enter the file.
  EXPECT_EQ(file, encode_png(3, 2, PngColor::Gray, 8, gray, std::nullopt));
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(decode(file, PNG_FORMAT_GRAY, w, h), gray);
}

TEST(PngEncode, RgbaKeepsItsAlphaSamples) {
  // One opaque, one half-transparent and one fully transparent pixel. The blue of the last must
  // survive although its alpha is 0, so colours are stored without being multiplied by alpha.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
  const auto file = encode_png(3, 1, PngColor::Rgba, 8, rgba, std::nullopt);
  const auto chunks = chunks_of(file);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().data[9], 6);  // RGB with alpha
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(decode(file, PNG_FORMAT_RGBA, w, h), rgba);
  EXPECT_EQ(png_row_bytes(3, PngColor::Rgba, 8), 12u);
}

TEST(PngEncode, OneBitPackingPutsTheLeftmostPixelInTheTopBit) {
  // Ten pixels: 127 is ink (0, black), 128 paper (1, white); pixels 8 and 9 land in bits 7 and 6
  // of the second byte and the padding bits stay 0.
  const std::vector<std::uint8_t> row = {127, 128, 0, 255, 200, 0, 0, 0, 128, 255};
  const auto packed = pack_1bit_rows(row, 10, 1);
  // Rows are filled up to whole bytes: ten pixels need two.
  ASSERT_EQ(packed.size(), 2u);
  // Pixels 1, 3 and 4 (128, 255 and 200) are paper, which sets bits 6, 4 and 3.
  EXPECT_EQ(packed[0], 0b01011000);
  EXPECT_EQ(packed[1], 0b11000000);
}

TEST(PngEncode, OneBitFileDecodesToInkAndPaper) {
  const std::vector<std::uint8_t> plate = {127, 128, 0, 255, 200, 0, 0, 0, 128, 255,
                                           255, 0, 255, 0, 255, 0, 255, 0, 255, 127};
  const auto file = encode_png_1bit(plate, 10, 2, 300.0f);
  const auto chunks = chunks_of(file);
  EXPECT_EQ(chunks.front().data[8], 1);  // depth 1
  EXPECT_EQ(chunks.front().data[9], 0);  // gray
  EXPECT_EQ(chunks[1].type, "pHYs");

  std::uint32_t w = 0, h = 0;
  const auto gray = decode(file, PNG_FORMAT_GRAY, w, h);
  ASSERT_EQ(gray.size(), plate.size());
  for (std::size_t i = 0; i < plate.size(); ++i) {
    // libpng widens the single bit to 0 or 255, so the expected value is the plate cut at 128. The
    // samples 127 and 128 test both sides of that cut.
    EXPECT_EQ(gray[i], plate[i] >= 128 ? 255 : 0) << i;
  }
}

// Pictures large enough to be deflated in several bands, on several threads: each decodes to
// its exact samples (libpng checks every CRC and the Adler-32 of the joined stream), pngcheck
// accepts it, and a second encoding gives the same bytes.
TEST(PngEncode, LargePicturesInBandsDecodeExactly) {
  const struct {
    PngColor color;
    std::uint8_t depth;
    std::uint32_t width, height;
    std::uint32_t read_format;  // libpng's simplified format to read the file back in
  } cases[] = {
      {PngColor::Rgb, 8, 700, 600, PNG_FORMAT_RGB},
      {PngColor::Gray, 8, 1000, 700, PNG_FORMAT_GRAY},
      {PngColor::Rgba, 8, 300, 1000, PNG_FORMAT_RGBA},
      {PngColor::Gray, 1, 9000, 300, PNG_FORMAT_GRAY},
  };
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ondarine-codec-png-bands-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " depth " + std::to_string(c.depth));
    // The samples are rows of file bytes, not pixels: 9000 one-bit pixels take 1125 bytes, and 700
    // RGB pixels take 2100.
    const std::size_t row = png_row_bytes(c.width, c.color, c.depth);
    std::vector<std::uint8_t> samples(row * c.height);
    // Smooth ramps with noise on top, and flat stretches: every filter gets rows it suits.
    std::uint32_t grain = 12345;
    for (std::size_t y = 0; y < c.height; ++y) {
      for (std::size_t x = 0; x < row; ++x) {
        grain = grain * 1664525u + 1013904223u;
        // Bands of 37 rows: rows 0 to 36 are flat, 37 to 110 are textured, 111 to 147 are flat
        // again.
        const bool flat = (y / 37) % 3 == 0;
        // The top three bits of the generator add 0 to 7 to a slow ramp, and the cast wraps the
        // sum at 256. The unsigned generator state wraps as well, so the picture is the same on
        // each run.
        samples[y * row + x] = static_cast<std::uint8_t>(flat ? 200 : (x + 2 * y) / 3 + (grain >> 29));
      }
    }
    const auto file = encode_png(c.width, c.height, c.color, c.depth, samples, 300.0f);
    EXPECT_EQ(file, encode_png(c.width, c.height, c.color, c.depth, samples, 300.0f));
    std::size_t idat = 0;
    for (const auto& chunk : chunks_of(file)) idat += chunk.type == "IDAT";
    // More than one IDAT chunk is required, so a picture written as a single chunk fails here.
    EXPECT_GT(idat, 1u);

    if (c.depth == 8) {
      std::uint32_t w = 0, h = 0;
      EXPECT_EQ(decode(file, c.read_format, w, h), samples);
    } else {
      std::uint32_t w = 0, h = 0;
      const auto gray = decode(file, PNG_FORMAT_GRAY, w, h);
      ASSERT_EQ(gray.size(), std::size_t{c.width} * c.height);
      for (std::size_t y = 0; y < c.height; ++y) {
        for (std::size_t x = 0; x < c.width; ++x) {
          // Pixel 10 is in byte 1 at bit 7 - 2 = 5, since the leftmost pixel takes the top bit.
          const bool white = (samples[y * row + x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(gray[y * c.width + x], white ? 255 : 0) << x << "," << y;
        }
      }
    }
    if (tool_available("pngcheck")) {
      const auto path = dir / "bands.png";
      // The stream is a temporary that closes at the end of this statement, so the file is
      // completely written before pngcheck opens it.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      const auto [status, output] = run("pngcheck '" + path.string() + "'");
      EXPECT_EQ(status, 0) << output;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(PngEncode, DensityChunkStaysWithinWhatPngAllows) {
  // PNG keeps pixels per metre in 31 bits; a larger density is written as the largest.
  const struct {
    // 1e8 dpi is about 3.9e9 pixels per metre: it fits 32 bits but not 31, so the chunk holds
    // 0x7FFFFFFF.
    float dpi;
    std::uint32_t stored;
  } cases[] = {{300.0f, 11811u}, {54000.0f, 2125984u}, {1e8f, 0x7FFFFFFFu}, {1e12f, 0x7FFFFFFFu}};
  const std::vector<std::uint8_t> plate = {0, 255, 255, 0};
  for (const auto& c : cases) {
    const auto file = encode_png_1bit(plate, 2, 2, c.dpi);
    const auto chunks = chunks_of(file);
    ASSERT_EQ(chunks.at(1).type, "pHYs") << c.dpi;
    EXPECT_EQ(be32(chunks[1].data, 0), c.stored) << c.dpi;
    EXPECT_EQ(be32(chunks[1].data, 4), c.stored) << c.dpi;
    EXPECT_EQ(chunks[1].data[8], 1) << c.dpi;
    // The plate is the same whatever its density.
    EXPECT_EQ(chunks_of(encode_png_1bit(plate, 2, 2, 300.0f))[2].data, chunks[2].data) << c.dpi;
  }
}

#if !defined(_WIN32)
TEST(PngEncode, RunningOutOfMemoryIsTheCallersToHandle) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // Under a bound on memory with room for the filtered rows but not for the compressed bands as
  // well, the encoder's work on several cores must not end the program: the caller gets
  // std::bad_alloc, or the file when the bound allowed it after all.
  const std::uint32_t side = 8192;
  // 8192 x 8192 samples are 64 MiB, against a bound of 160 MiB below.
  std::vector<std::uint8_t> gray(std::size_t{side} * side);
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < gray.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // The ramp rises by one every 32 columns, and two pseudo-random bits per sample are added.
    // Without that noise the compressed bands would shrink to very little and hardly use memory.
    gray[i] = static_cast<std::uint8_t>(i % side / 32 + ((state >> 24) & 3));
  }
  // The outcome comes back as a word, so an ending other than a returned file or a caught
  // std::bad_alloc fails the check below.
  const std::string ended = test_support::under_address_limit(std::uint64_t{160} << 20, [&]() -> std::string {
    try {
      const auto file = encode_png(side, side, PngColor::Gray, 8, gray, std::nullopt);
      return file.size() > 8 ? "file" : "empty";
    } catch (const std::bad_alloc&) {
      return "refused";
    }
  });
  EXPECT_TRUE(ended == "file" || ended == "refused") << ended;
}
#endif

// Each call must end the process with the given text on its error output. The first has a width of
// 0. The other two pass 3 samples for a 2 x 2 picture, which needs 4; the 1-bit call also takes
// one byte per pixel, as it does the packing itself.
TEST(PngEncodeDeathTest, RefusedInputStopsTheProgram) {
  const std::vector<std::uint8_t> three(3, 0);
  EXPECT_DEATH(encode_png(0, 1, PngColor::Gray, 8, {}, std::nullopt), "en-tête PNG");
  EXPECT_DEATH(encode_png(2, 2, PngColor::Gray, 8, three, std::nullopt), "données PNG");
  EXPECT_DEATH(encode_png_1bit(three, 2, 2, 300.0f), "données PNG");
}

}  // namespace
}  // namespace ondarine
