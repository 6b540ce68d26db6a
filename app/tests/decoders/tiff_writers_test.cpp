// Honest TIFFs from the writers people use, libtiff's tiffcp, libvips, ImageMagick and Pillow, each
// read to the same pixels as the same picture stored plainly: narrow and short pictures in the
// writers' default tiles, which cover them several times over, and Deflate in strips and tiles,
// with and without a predictor, big-endian, BigTIFF and in separate planes. A writer that is not
// installed leaves its cases out; scripts/setup.sh installs them all.
#include "input/decode.hpp"
#include "outside_tools.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

// RGB grain over gradients, as a photograph compresses.
Bytes grain_rgb(std::uint32_t width, std::uint32_t height) {
  Bytes samples(std::size_t{width} * height * 3);
  picture_writers::Noise grain;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t state = grain.next();
    const std::size_t pixel = i / 3, x = pixel % width, y = pixel / width;
    const std::size_t base = i % 3 == 0 ? x * 251 / width : i % 3 == 1 ? y * 251 / height : (x + y) % 240;
    samples[i] = static_cast<std::uint8_t>(base + state % 5);
  }
  return samples;
}

// The Python that has Pillow, or nothing.
std::string pillow_python() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (run(std::string(python) + " -c 'import PIL'").first == 0) return python;
  }
  return {};
}

// The sample layouts a TIFF stores, each a layout libtiff writes plainly in strips.
enum class Plain : std::uint8_t {
  Rgb8, Rgb16, RgbaStraight8, RgbaStraight16, RgbaPremultiplied8, RgbaPremultiplied16, Gray1, Gray2, Gray4, Gray8,
  Gray16, GrayAlphaStraight8, GrayAlphaStraight16, GrayAlphaPremultiplied8, GrayAlphaPremultiplied16, White1, White8,
  White16, WhiteAlpha8, Palette4, Palette8, Cmyk8, Cmyk16,
};

constexpr const char* plain_names[] = {
    "RGB 8", "RGB 16", "RGBA 8", "RGBA 16", "RGBA premultiplied 8", "RGBA premultiplied 16", "gray 1", "gray 2",
    "gray 4", "gray 8", "gray 16", "gray and alpha 8", "gray and alpha 16", "gray and premultiplied alpha 8",
    "gray and premultiplied alpha 16", "min-is-white 1", "min-is-white 8", "min-is-white 16",
    "min-is-white and alpha 8", "palette 4", "palette 8", "CMYK 8", "CMYK 16",
};

struct Written {
  const char* writer;  // the program the command runs
  std::uint32_t width, height;
  std::string command;  // {in}: the plain file, {out}: the file written
  bool lossy = false;   // compared with tiffcp's plain copy of the file written
  Plain plain = Plain::Rgb8;
  bool separate = false;  // the plain file's samples in planes of their own
};

picture_writers::TiffLayout plain_layout(Plain plain, std::uint32_t width, std::uint32_t height, bool separate = false) {
  picture_writers::TiffLayout l{.width = width, .height = height, .rows_per_strip = 64, .separate_planes = separate};
  auto set = [&l](std::uint16_t samples, std::uint16_t bits, std::uint16_t photometric) {
    l.samples_per_pixel = samples, l.bits = bits, l.photometric = photometric;
  };
  auto alpha = [&l](std::uint16_t kind) { l.extras = {kind}; };
  switch (plain) {
    case Plain::Rgb8: set(3, 8, PHOTOMETRIC_RGB); break;
    case Plain::Rgb16: set(3, 16, PHOTOMETRIC_RGB); break;
    case Plain::RgbaStraight8: set(4, 8, PHOTOMETRIC_RGB), alpha(EXTRASAMPLE_UNASSALPHA); break;
    case Plain::RgbaStraight16: set(4, 16, PHOTOMETRIC_RGB), alpha(EXTRASAMPLE_UNASSALPHA); break;
    case Plain::RgbaPremultiplied8: set(4, 8, PHOTOMETRIC_RGB), alpha(EXTRASAMPLE_ASSOCALPHA); break;
    case Plain::RgbaPremultiplied16: set(4, 16, PHOTOMETRIC_RGB), alpha(EXTRASAMPLE_ASSOCALPHA); break;
    case Plain::Gray1: set(1, 1, PHOTOMETRIC_MINISBLACK); break;
    case Plain::Gray2: set(1, 2, PHOTOMETRIC_MINISBLACK); break;
    case Plain::Gray4: set(1, 4, PHOTOMETRIC_MINISBLACK); break;
    case Plain::Gray8: set(1, 8, PHOTOMETRIC_MINISBLACK); break;
    case Plain::Gray16: set(1, 16, PHOTOMETRIC_MINISBLACK); break;
    case Plain::GrayAlphaStraight8: set(2, 8, PHOTOMETRIC_MINISBLACK), alpha(EXTRASAMPLE_UNASSALPHA); break;
    case Plain::GrayAlphaStraight16: set(2, 16, PHOTOMETRIC_MINISBLACK), alpha(EXTRASAMPLE_UNASSALPHA); break;
    case Plain::GrayAlphaPremultiplied8: set(2, 8, PHOTOMETRIC_MINISBLACK), alpha(EXTRASAMPLE_ASSOCALPHA); break;
    case Plain::GrayAlphaPremultiplied16: set(2, 16, PHOTOMETRIC_MINISBLACK), alpha(EXTRASAMPLE_ASSOCALPHA); break;
    case Plain::White1: set(1, 1, PHOTOMETRIC_MINISWHITE); break;
    case Plain::White8: set(1, 8, PHOTOMETRIC_MINISWHITE); break;
    case Plain::White16: set(1, 16, PHOTOMETRIC_MINISWHITE); break;
    case Plain::WhiteAlpha8: set(2, 8, PHOTOMETRIC_MINISWHITE), alpha(EXTRASAMPLE_UNASSALPHA); break;
    case Plain::Palette4: set(1, 4, PHOTOMETRIC_PALETTE); break;
    case Plain::Palette8: set(1, 8, PHOTOMETRIC_PALETTE); break;
    case Plain::Cmyk8: set(4, 8, PHOTOMETRIC_SEPARATED); break;
    case Plain::Cmyk16: set(4, 16, PHOTOMETRIC_SEPARATED); break;
  }
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    l.colormap = picture_writers::spread_colormap(l.bits);
  }
  return l;
}

// The plain picture's samples: RGB grain over gradients, as a photograph compresses; grain of
// every sample for the other layouts, each colour no more than its alpha where alpha is
// premultiplied.
Bytes plain_samples(const picture_writers::TiffLayout& l) {
  if (l.samples_per_pixel == 3 && l.bits == 8) return grain_rgb(l.width, l.height);
  const std::size_t row = (std::size_t{l.width} * l.samples_per_pixel * l.bits + 7) / 8;
  Bytes samples(row * l.height);
  picture_writers::Noise grain(88172645u);
  for (std::uint8_t& b : samples) b = static_cast<std::uint8_t>(grain.next() >> 7);
  if (!l.extras.empty() && l.extras[0] == EXTRASAMPLE_ASSOCALPHA) {
    const std::size_t size = l.bits / 8, pixel = size * l.samples_per_pixel;
    for (std::size_t at = 0; at + pixel <= samples.size(); at += pixel) {
      // Bytes compared as they stand: each colour's high byte no more than alpha's.
      const std::size_t high = size == 2 && std::endian::native == std::endian::little ? 1 : 0;
      const std::uint8_t a = samples[at + pixel - size + high];
      for (std::size_t c = 0; c + size < pixel; c += size) samples[at + c + high] = std::min(samples[at + c + high], a);
    }
  }
  return samples;
}

std::string filled(std::string command, const std::string& in, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
    for (std::size_t at = command.find(key); at != std::string::npos; at = command.find(key)) {
      command.replace(at, key.size(), "'" + value + "'");
    }
  }
  return command;
}

// The file with the 6 bytes before the last 4 of its first strip or tile changed: the end of a
// Deflate stream, which libtiff does not reach once the piece's rows are full, then its Adler-32.
std::optional<Bytes> end_of_first_piece_changed(const fs::path& path, Bytes file) {
  TIFF* tiff = TIFFOpen(path.string().c_str(), "r");
  if (tiff == nullptr) return std::nullopt;
  const std::uint64_t at = TIFFGetStrileOffset(tiff, 0), count = TIFFGetStrileByteCount(tiff, 0);
  TIFFClose(tiff);
  if (count < 10 || at + count > file.size()) return std::nullopt;
  for (std::uint64_t i = at + count - 10; i < at + count - 4; ++i) file[i] ^= 0x5A;
  return file;
}

// The files of each writer that is installed, read beside the plain one; with `damage_near_end`,
// the same file with the end of its first piece's stream changed is refused.
void check_read_as_stored_plainly(const std::vector<Written>& cases, bool damage_near_end = false) {
  const std::string python = pillow_python();
  int checked = 0;
  for (const Written& w : cases) {
    const bool pillow = std::string(w.writer) == "pillow";
    if (pillow ? python.empty() : !tool_available(w.writer)) continue;
    if (w.lossy && !tool_available("tiffcp")) continue;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(checked);
    const fs::path plain = temp_path("writers-plain-" + tag + ".tif"), out = temp_path("writers-out-" + tag + ".tif");
    const picture_writers::TiffLayout layout = plain_layout(w.plain, w.width, w.height, w.separate);
    write_bytes(plain, picture_writers::tiff_file(layout, plain_samples(layout)).file);
    std::string command = w.command;
    if (pillow) command.replace(0, std::string("python3").size(), python);
    const auto [status, output] = run(filled(command, plain.string(), out.string()));
    ASSERT_EQ(status, 0) << w.command << ": " << output;
    if (w.lossy) {
      ASSERT_EQ(run(filled("tiffcp -s -c none {in} {out}", out.string(), plain.string())).first, 0);
    }
    const std::string what = w.command + " on " + std::to_string(w.width) + " x " + std::to_string(w.height) + " " +
                             plain_names[static_cast<int>(w.plain)] + (w.separate ? " in planes" : "");
    const auto expected = read_picture_memory(read_bytes(plain));
    const Bytes file = read_bytes(out);
    const auto image = read_picture_memory(file);
    const std::optional<Bytes> damaged = damage_near_end ? end_of_first_piece_changed(out, file) : std::nullopt;
    fs::remove(plain);
    fs::remove(out);
    ASSERT_TRUE(expected.has_value()) << what << ": " << picture_failure_french(expected.error());
    ASSERT_TRUE(image.has_value()) << what << ": " << picture_failure_french(image.error());
    EXPECT_EQ(image->width, w.width) << what;
    EXPECT_EQ(image->height, w.height) << what;
    EXPECT_TRUE(image->pixels == expected->pixels) << what;
    if (damage_near_end) {
      ASSERT_TRUE(damaged.has_value()) << w.command;
      const auto refused = read_picture_memory(*damaged);
      EXPECT_FALSE(refused.has_value()) << w.command << ": its first piece's last bytes changed, read";
      if (!refused.has_value()) {
        EXPECT_EQ(refused.error().fault, PictureFault::Damaged) << w.command << ": " << picture_failure_french(refused.error());
      }
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "none of tiffcp, vips, ImageMagick's convert and Pillow is installed";
}

// Default tiles of 128 to 1024 pixels on pictures a few hundred pixels or one pixel wide or high.
TEST(TiffWriters, NarrowAndShortPicturesInTilesReadAsStoredPlainly) {
  check_read_as_stored_plainly({
      {"tiffcp", 200, 5000, "tiffcp -t {in} {out}"},
      {"convert", 200, 5000, "convert {in} -define tiff:tile-geometry=256x256 {out}"},
      {"vips", 100, 12000, "vips tiffsave {in} {out} --tile"},
      {"tiffcp", 12000, 100, "tiffcp -t -c jpeg {in} {out}", true},
      {"vips", 200, 6000, "vips tiffsave {in} {out} --tile --compression jpeg", true},
      {"convert", 200, 6000, "convert {in} -define tiff:tile-geometry=256x256 -compress jpeg {out}", true},
      {"tiffcp", 1000, 1500, "tiffcp -t -w 1024 -l 1024 -c zip {in} {out}"},
      {"vips", 1000, 1500, "vips tiffsave {in} {out} --tile --tile-width 1024 --tile-height 1024"},
      {"tiffcp", 1, 5000, "tiffcp -t -c lzw {in} {out}"},
      {"vips", 5000, 1, "vips tiffsave {in} {out} --tile --tile-width 512 --tile-height 512"},
      {"convert", 17, 5003, "convert {in} -define tiff:tile-geometry=256x256 -compress zip {out}"},
  });
}

// Deflate streams are inflated to their end and their check value: every writer's ends whole, and
// a stream whose last bytes are changed is refused.
TEST(TiffWriters, DeflateFilesReadAsStoredPlainlyAndRefusedWhenTheirStreamsEndWrong) {
  check_read_as_stored_plainly({
      {"tiffcp", 17, 5003, "tiffcp -c zip {in} {out}"},
      {"tiffcp", 300, 200, "tiffcp -c zip:2 -r 16 {in} {out}"},
      {"tiffcp", 300, 200, "tiffcp -B -c zip:2 -r 7 {in} {out}"},
      {"tiffcp", 300, 200, "tiffcp -8 -t -c zip {in} {out}"},
      {"tiffcp", 300, 200, "tiffcp -p separate -t -c zip:2 {in} {out}"},
      {"tiffcp", 1, 3000, "tiffcp -c zip {in} {out}"},
      {"vips", 300, 200, "vips tiffsave {in} {out} --compression deflate --predictor horizontal"},
      {"vips", 300, 200, "vips tiffsave {in} {out} --tile --compression deflate --bigtiff"},
      {"vips", 3000, 1, "vips tiffsave {in} {out} --tile --compression deflate --predictor none"},
      {"convert", 300, 200, "convert {in} -compress zip {out}"},
      {"convert", 300, 200, "convert {in} -define quantum:predictor=2 -compress zip {out}"},
      {"convert", 300, 200, "convert {in} -endian MSB -define tiff:tile-geometry=64x64 -compress zip {out}"},
      {"pillow", 300, 200,
       "python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
       "compression='tiff_adobe_deflate')\" {in} {out}"},
      {"pillow", 300, 200,
       "python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
       "compression='tiff_adobe_deflate', tiffinfo={317: 2})\" {in} {out}"},
      // Stored least significant bit first, which a reader reverses before it inflates.
      {"tiffcp", 97, 89, "tiffcp -f lsb2msb -c zip {in} {out}", false, Plain::Gray1},
      {"tiffcp", 97, 89, "tiffcp -f lsb2msb -c zip {in} {out}"},
      {"tiffcp", 97, 89, "tiffcp -t -w 16 -l 16 -f lsb2msb -c zip {in} {out}", false, Plain::Gray16},
      {"convert", 97, 89, "convert {in} -define tiff:fill-order=lsb -compress zip {out}", false, Plain::White1},
      {"pillow", 97, 89,
       "python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
       "compression='tiff_adobe_deflate', tiffinfo={266: 2})\" {in} {out}"},
  }, true);
}

// Every sample layout in tiles that reach past the picture's right and bottom edges, 97 x 89 in
// tiles of 16 and of 256 pixels, from tiffcp, and in separate planes from ImageMagick (RGB) and
// tiffcp (8-bit samples: it garbles deeper ones when it tiles separate planes).
TEST(TiffWriters, EveryLayoutInTilesPastThePictureReadsAsStoredPlainly) {
  const std::string interleaved[] = {"tiffcp -t -w 16 -l 16 {in} {out}", "tiffcp -t -c zip {in} {out}"};
  const std::string tiffcp_planes = "tiffcp -p separate -t -w 16 -l 48 -c lzw {in} {out}";
  const std::string convert_planes = "convert {in} -interlace plane -define tiff:tile-geometry=16x48 {out}";
  std::vector<Written> cases;
  for (int p = 0; p <= static_cast<int>(Plain::Cmyk16); ++p) {
    const auto plain = static_cast<Plain>(p);
    for (const std::string& command : interleaved) cases.push_back(Written{"tiffcp", 97, 89, command, false, plain});
    const picture_writers::TiffLayout layout = plain_layout(plain, 1, 1);
    if (layout.samples_per_pixel > 1 && layout.bits == 8) {
      cases.push_back(Written{"tiffcp", 97, 89, tiffcp_planes, false, plain});
    }
  }
  for (const Plain plain : {Plain::Rgb16, Plain::RgbaStraight8, Plain::RgbaStraight16}) {
    cases.push_back(Written{"convert", 97, 89, convert_planes, false, plain});
  }
  check_read_as_stored_plainly(cases);
}

// The same in separate planes as libtiff writes them, for every layout of more than one sample.
TEST(TiffWriters, EveryLayoutInSeparatePlanesOfTilesPastThePictureReadsAsStoredPlainly) {
  for (int p = 0; p <= static_cast<int>(Plain::Cmyk16); ++p) {
    picture_writers::TiffLayout layout = plain_layout(static_cast<Plain>(p), 97, 89, true);
    if (layout.samples_per_pixel == 1) continue;
    const Bytes samples = plain_samples(layout);
    const auto expected = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
    layout.tile_side = 16;
    const auto image = read_picture_memory(picture_writers::tiff_file(layout, samples).file);
    ASSERT_TRUE(expected.has_value()) << plain_names[p] << ": " << picture_failure_french(expected.error());
    ASSERT_TRUE(image.has_value()) << plain_names[p] << ": " << picture_failure_french(image.error());
    EXPECT_TRUE(image->pixels == expected->pixels) << plain_names[p];
  }
}

// The layouts whose tiles libtiff's RGBA reading misplaces past the right edge (16-bit gray, 8-bit
// gray and alpha) from each writer that tiles; uncompressed tiles that their writer stored longer
// than their rows take; LZW stored least significant bit first.
TEST(TiffWriters, TileEdgesPaddedTilesAndReversedBitsReadAsStoredPlainly) {
  check_read_as_stored_plainly({
      {"tiffcp", 97, 89, "tiffcp -t {in} {out}", false, Plain::Gray16},
      {"vips", 97, 89, "vips tiffsave {in} {out} --tile", false, Plain::Gray16},
      {"convert", 97, 89, "convert {in} -define tiff:tile-geometry=256x256 {out}", false, Plain::Gray16},
      {"tiffcp", 97, 89, "tiffcp -t {in} {out}", false, Plain::GrayAlphaStraight8},
      {"vips", 97, 89, "vips tiffsave {in} {out} --tile --tile-width 32 --tile-height 32", false, Plain::GrayAlphaStraight8},
      {"convert", 97, 89, "convert {in} -define tiff:tile-geometry=64x64 {out}", false, Plain::GrayAlphaStraight8},
      {"tiffcp", 97, 89, "tiffcp -t -w 16 -l 16 -c none {in} {out}"},
      {"vips", 97, 89, "vips tiffsave {in} {out} --tile --tile-width 48 --tile-height 112 --compression none", false,
       Plain::Gray16},
      {"tiffcp", 97, 89, "tiffcp -f lsb2msb -c lzw {in} {out}"},
  });
}

}  // namespace
}  // namespace ondarine
