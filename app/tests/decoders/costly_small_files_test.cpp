// Small files made to the formats' rules that would cost far more than their size: a PNG of
// hundreds of compressed texts, a GIF frame of billions of pixels in one LZW run or far larger
// than its screen, and GIF and WebP files cut short whose little data declares a large picture.
// Each is read or refused as its honest neighbour of the same format is read, within a bound on
// memory; honest files from ImageMagick and Pillow, at odd shapes, are all read.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "costly_files.hpp"
#include "outside_tools.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;
using namespace costly_files;

// What decoding gives: the picture's size or the refusal's French text.
std::string decoded_text(const Bytes& file) {
  const auto image = decode_image_memory(file);
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
}

// ---- the files

constexpr std::uint32_t largest_side = 11585;  // the largest square picture read

struct Costly {
  const char* name;
  Bytes file;
  std::string expected;  // the picture's size, or the refusal in French
  Bytes honest;          // a file of the same format and shape that reads
  std::string honest_expected;
};

const Bytes& noisy_webp() {
  static const Bytes file = lossy_webp_with_noisy_foot(4096);
  return file;
}

std::vector<Costly> costly_files() {
  const Bytes webp = noisy_webp();
  const Bytes small_webp = lossy_webp_with_noisy_foot(512);
  return {
      {"PNG of a palette after 300 zTXt chunks of 8 MB each", png_with_texts(300, false, true), "1 x 1",
       png_with_texts(0, false, true), "1 x 1"},
      {"PNG of a palette after 300 iTXt chunks of 8 MB each", png_with_texts(300, true, true), "1 x 1",
       png_with_texts(0, true, true), "1 x 1"},
      {"RGB PNG after 300 zTXt chunks of 8 MB each", png_with_texts(300, false, false), "1 x 1",
       png_with_texts(0, false, false), "1 x 1"},
      {"GIF of a 1 x 1 screen, its frame 65535 x 40000 in one LZW run", gif_run(1, 1, 65535, 40000),
       "image trop grande (65535 x 40000 pixels, plus de 512 Mio)", gif_run(1, 1, 1, 1), "1 x 1"},
      {"GIF of a 16 x 16 screen, its frame 4096 x 4096", gif_run(16, 16, 4096, 4096), "16 x 16",
       gif_run(16, 16, 16, 16), "16 x 16"},
      {"GIF of the largest screen, its frame's data cut after 51 KB",
       [] {
         Bytes file = gif_run(largest_side, largest_side, largest_side, largest_side, false, true);
         file.resize(51 * 1024);
         return file;
       }(),
       "GIF tronqué", gif_run(3000, 3000, 3000, 3000, false, true), "3000 x 3000"},
      {"interlaced GIF of the largest screen, cut after 51 KB",
       [] {
         Bytes file = gif_run(largest_side, largest_side, largest_side, largest_side, true, true);
         file.resize(51 * 1024);
         return file;
       }(),
       "GIF tronqué", gif_run(3000, 3000, 3000, 3000, true, true), "3000 x 3000"},
      {"lossy WebP of 4096 x 4096 cut in its coefficients", webp_cut(webp, first_partition_end(webp) + 4096),
       "WebP tronqué", webp, "4096 x 4096"},
      {"animated WebP of the largest canvas, its 512 x 512 frame cut in its coefficients",
       animated_webp_of(webp_cut(small_webp, first_partition_end(small_webp) + 1024), 512, 512, largest_side, largest_side),
       "WebP tronqué", animated_webp_of(small_webp, 512, 512, 3000, 3000), "3000 x 3000"},
  };
}

// A WebP read to the pixels that libwebp itself decodes from it.
void expect_read_as_libwebp_decodes(const Bytes& webp) {
  const auto image = read_picture_memory(webp);
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  int width = 0, height = 0;
  std::uint8_t* own = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), own));
  WebPFree(own);
}

TEST(CostlySmallFiles, AreReadOrRefusedBesideTheirHonestNeighbours) {
  for (const Costly& c : costly_files()) {
    EXPECT_LT(c.file.size(), std::size_t{8} << 20) << c.name;
    EXPECT_EQ(decoded_text(c.file), c.expected) << c.name;
    EXPECT_EQ(decoded_text(c.honest), c.honest_expected) << c.name;
  }
}

// The pixels of what is read: the texts change nothing, and the runs are colour 0 everywhere.
TEST(CostlySmallFiles, WhatIsReadHasItsPixels) {
  for (const bool palette : {true, false}) {
    const auto image = read_picture_memory(png_with_texts(300, false, palette));
    ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
    EXPECT_EQ(image->pixels, (Bytes{16, 32, 48, 255})) << palette;
  }
  // Pictures of more than 32 MiB over little data, read through once before they are painted.
  for (const bool interlaced : {false, true}) {
    const auto image = read_picture_memory(gif_run(3000, 3000, 3000, 3000, interlaced));
    ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
    ASSERT_EQ(image->pixels.size(), std::size_t{3000} * 3000 * 4);
    const std::uint8_t colour[4] = {16, 32, 48, 255};
    std::size_t other = 0;
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) other += std::memcmp(image->pixels.data() + i, colour, 4) != 0;
    EXPECT_EQ(other, 0u) << interlaced;
  }
  // A frame placed inside its screen, the rows above and beside it transparent.
  const auto placed = read_picture_memory(gif_of(5000, 4000, 1000, 3000, 2000, 500, false, lzw_run(2000 * 500, false)));
  ASSERT_TRUE(placed.has_value()) << picture_failure_french(placed.error());
  for (std::uint32_t y = 0; y < placed->height; y += 7) {
    for (std::uint32_t x = 0; x < placed->width; x += 13) {
      const bool inside = x >= 1000 && x < 3000 && y >= 3000 && y < 3500;
      const std::uint8_t* p = placed->pixels.data() + placed->pixel_offset(x, y);
      ASSERT_EQ(Bytes(p, p + 4), inside ? (Bytes{16, 32, 48, 255}) : Bytes(4, 0)) << x << ", " << y;
    }
  }
  expect_read_as_libwebp_decodes(noisy_webp());
}

// Some writers set a screen smaller than its frame: the frame is read cropped to the screen, as
// the same frame on a screen as large as it reads, cut. A frame beyond the largest picture is
// refused for its own size, whatever its screen.
TEST(CostlySmallFiles, AFrameLargerThanItsScreenIsReadCroppedToIt) {
  const struct {
    const char* name;
    std::uint32_t left, top;
    bool interlaced, transparent;
  } frames[] = {
      {"at the screen's corner", 0, 0, false, false},
      {"interlaced", 0, 0, true, false},
      {"placed within the screen, colour 3 transparent", 100, 50, false, true},
      {"placed within the screen, interlaced", 100, 50, true, true},
      {"over the screen's last pixel only", 639, 479, false, false},
  };
  constexpr std::uint32_t width = 3000, height = 2000;
  for (const auto& f : frames) {
    const auto cropped =
        read_picture_memory(gif_of_bands(640, 480, f.left, f.top, width, height, f.interlaced, f.transparent));
    const auto whole = read_picture_memory(
        gif_of_bands(f.left + width, f.top + height, f.left, f.top, width, height, f.interlaced, f.transparent));
    ASSERT_TRUE(cropped.has_value()) << f.name << ": " << picture_failure_french(cropped.error());
    ASSERT_TRUE(whole.has_value()) << f.name << ": " << picture_failure_french(whole.error());
    ASSERT_EQ(cropped->width, 640u) << f.name;
    ASSERT_EQ(cropped->height, 480u) << f.name;
    for (std::uint32_t y = 0; y < 480; ++y) {
      const auto row = cropped->pixels.begin() + static_cast<std::ptrdiff_t>(cropped->pixel_offset(0, y));
      const auto twin = whole->pixels.begin() + static_cast<std::ptrdiff_t>(whole->pixel_offset(0, y));
      ASSERT_TRUE(std::equal(row, row + 640 * 4, twin)) << f.name << ", row " << y;
    }
  }
  const auto beyond = read_picture_memory(gif_of(640, 480, 0, 0, 11586, 11586, false, lzw_run(1, false)));
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().fault, PictureFault::TooLarge);
  EXPECT_EQ(beyond.error().subject, "11586 x 11586");
}

// A lossy photograph of more than 32 MiB, coded under a bit a pixel as photographs are, reads as
// libwebp itself decodes it; cut in its coefficients, it is refused within the memory of its
// picture, which is no more than 256 times the file.
TEST(CostlySmallFiles, ALargeLossyPhotographIsReadAndRefusedWhenCut) {
  const Bytes photo = lossy_webp_photo(3000, 3000);
  const std::uint64_t picture_bytes = std::uint64_t{3000} * 3000 * 4;
  ASSERT_GT(picture_bytes, photo.size() * 32);
  ASSERT_LE(picture_bytes, photo.size() * 256);
  expect_read_as_libwebp_decodes(photo);
  const Bytes cut = webp_cut(photo, photo.size() / 2);
  const auto refused = read_picture_memory(cut);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fault, PictureFault::Truncated);
#if !defined(_WIN32)
  if (test_support::address_limit_applies) {
    const std::uint64_t headroom = picture_bytes + (std::uint64_t{16} << 20);
    EXPECT_EQ(test_support::under_address_limit(headroom, [&] { return decoded_text(cut); }), "WebP tronqué");
  }
#endif
}

#if !defined(_WIN32)

// Each costly file is read or refused within 64 MiB more address space than the file itself, and
// touches less than 32 MiB: none takes memory for a picture its data does not fill, nor keeps
// what it inflates.
TEST(CostlySmallFiles, TakeNoMemoryForWhatTheirDataDoesNotFill) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  for (const Costly& c : costly_files()) {
    const std::string got =
        test_support::under_address_limit_touching(std::uint64_t{64} << 20, 32, [&] { return decoded_text(c.file); });
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

#endif

// Honest files at odd shapes from ImageMagick and Pillow, of few colours so that GIF keeps them
// exactly: each reads as the PNG it was made from. Large flat pictures are read through once
// before their memory is taken, and read all the same.
TEST(CostlySmallFiles, HonestFilesFromCommonWritersAreRead) {
  const bool convert = tool_available("convert");
  std::string pillow;
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (pillow.empty() && run(std::string(python) + " -c 'import PIL' 2>/dev/null").first == 0) pillow = python;
  }
  if (!convert && pillow.empty()) GTEST_SKIP() << "neither ImageMagick's convert nor Pillow is installed";
  const fs::path dir = temp_path("costly-honest-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const struct {
    std::uint32_t width, height;
  } shapes[] = {{1, 1}, {1, 700}, {700, 1}, {100, 5000}, {5000, 100}, {301, 203}, {3000, 3000}};
  int checked = 0;
  for (const auto& shape : shapes) {
    const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
    const fs::path png = dir / (size + ".png");
    // Four colours in bands, and flat areas, as drawings have.
    Bytes rgb(std::size_t{shape.width} * shape.height * 3);
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      for (std::uint32_t x = 0; x < shape.width; ++x) {
        const std::uint8_t band = static_cast<std::uint8_t>(((x / 37) + (y / 53)) % 4);
        std::uint8_t* p = rgb.data() + (std::size_t{y} * shape.width + x) * 3;
        p[0] = static_cast<std::uint8_t>(band * 80), p[1] = static_cast<std::uint8_t>(255 - band * 60), p[2] = 40;
      }
    }
    Bytes rows;
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      rows.push_back(0);
      rows.insert(rows.end(), rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * shape.width * 3),
                  rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y + 1} * shape.width * 3));
    }
    write_bytes(png, png_of_stream(shape.width, shape.height, 2, 8, false, deflated(rows)));
    const auto source = read_picture_memory(read_bytes(png));
    ASSERT_TRUE(source.has_value()) << size;
    std::vector<std::pair<std::string, std::string>> writers;  // name, command with IN and OUT
    if (convert) {
      writers.emplace_back("convert gif", "convert IN OUT.gif");
      writers.emplace_back("convert interlaced gif", "convert IN -interlace GIF OUT.gif");
      writers.emplace_back("convert lossless webp", "convert IN -define webp:lossless=true OUT.webp");
    }
    if (!pillow.empty()) {
      writers.emplace_back("Pillow gif", pillow + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" IN OUT.gif");
      writers.emplace_back("Pillow lossless webp", pillow + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], lossless=True)\" IN OUT.webp");
      writers.emplace_back("Pillow lossy webp", pillow + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], quality=90)\" IN OUT.webp");
    }
    for (auto [name, command] : writers) {
      // The large picture, over 32 MiB, is read through first from GIF and lossless WebP: a few
      // writers are enough (ImageMagick takes seconds to choose a GIF palette for it).
      if (shape.width == 3000 && (name == "convert gif" || name == "convert interlaced gif" || name == "Pillow lossy webp")) {
        continue;
      }
      const fs::path out = dir / (size + "-" + std::to_string(checked));
      const std::string extension = command.substr(command.rfind('.'));
      command.replace(command.find("IN"), 2, "'" + png.string() + "'");
      command.replace(command.find("OUT"), 3, "'" + out.string());
      command += "'";
      const auto [status, output] = run(command);
      ASSERT_EQ(status, 0) << name << " " << size << ": " << output;
      const auto image = read_picture_memory(read_bytes(out.string() + extension));
      ASSERT_TRUE(image.has_value()) << name << " " << size << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->width, shape.width) << name << " " << size;
      EXPECT_EQ(image->height, shape.height) << name << " " << size;
      // Lossy WebP keeps the size, not the samples.
      if (name.find("lossy") == std::string::npos) {
        EXPECT_TRUE(image->pixels == source->pixels) << name << " " << size;
      }
      ++checked;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ondarine
