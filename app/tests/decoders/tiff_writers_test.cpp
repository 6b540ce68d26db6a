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

#include <optional>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

// RGB grain over gradients, as a photograph compresses.
Bytes grain_rgb(std::uint32_t width, std::uint32_t height) {
  Bytes samples(std::size_t{width} * height * 3);
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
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

struct Written {
  const char* writer;  // the program the command runs
  std::uint32_t width, height;
  std::string command;  // {in}: the plain file, {out}: the file written
  bool lossy = false;   // compared with tiffcp's plain copy of the file written
};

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
    const picture_writers::TiffLayout layout{.width = w.width, .height = w.height, .samples_per_pixel = 3,
                                             .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 64};
    write_bytes(plain, picture_writers::tiff_file(layout, grain_rgb(w.width, w.height)).file);
    std::string command = w.command;
    if (pillow) command.replace(0, std::string("python3").size(), python);
    const auto [status, output] = run(filled(command, plain.string(), out.string()));
    ASSERT_EQ(status, 0) << w.command << ": " << output;
    if (w.lossy) {
      ASSERT_EQ(run(filled("tiffcp -s -c none {in} {out}", out.string(), plain.string())).first, 0);
    }
    const auto expected = read_picture_memory(read_bytes(plain));
    const Bytes file = read_bytes(out);
    const auto image = read_picture_memory(file);
    const std::optional<Bytes> damaged = damage_near_end ? end_of_first_piece_changed(out, file) : std::nullopt;
    fs::remove(plain);
    fs::remove(out);
    ASSERT_TRUE(expected.has_value()) << w.command << ": " << picture_failure_french(expected.error());
    ASSERT_TRUE(image.has_value()) << w.command << " on " << w.width << " x " << w.height << ": "
                                   << picture_failure_french(image.error());
    EXPECT_EQ(image->width, w.width) << w.command;
    EXPECT_EQ(image->height, w.height) << w.command;
    EXPECT_TRUE(image->pixels == expected->pixels) << w.command << " on " << w.width << " x " << w.height;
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
  }, true);
}

}  // namespace
}  // namespace ondarine
