// A picture stored turned or mirrored, as its file declares it in TIFF's Orientation tag or in a
// JPEG's Exif block (the same eight values), is read as it is meant to be seen: for each of the
// eight, its size and every pixel are those of the stored picture turned by hand. TIFFs are written
// by libtiff, tiffset and ImageMagick, JPEGs with an Exif segment of their own and by exiftool;
// a tool that is not installed leaves its cases out.
#include "input/decode.hpp"
#include "outside_tools.hpp"
#include "picture_fixtures.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace picture_fixtures;

// Where the pixel at (x, y) of a stored width x height picture is seen. The names say where the
// first stored row and the first stored column are seen: 1 top and left, 2 top and right, 3
// bottom and right, 4 bottom and left, 5 left and top, 6 right and top (a phone's portrait photo:
// turned a quarter clockwise to be seen), 7 right and bottom, 8 left and bottom.
std::pair<std::uint32_t, std::uint32_t> seen_at(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                std::uint32_t height) {
  switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {height - 1 - y, x};
    case 7: return {height - 1 - y, width - 1 - x};
    case 8: return {y, width - 1 - x};
    default: return {x, y};
  }
}

RgbaImage turned_by_hand(const RgbaImage& stored, int orientation) {
  RgbaImage seen;
  const bool sideways = orientation >= 5 && orientation <= 8;
  seen.width = sideways ? stored.height : stored.width;
  seen.height = sideways ? stored.width : stored.height;
  seen.pixels.resize(stored.pixels.size());
  for (std::uint32_t y = 0; y < stored.height; ++y) {
    for (std::uint32_t x = 0; x < stored.width; ++x) {
      const auto [sx, sy] = seen_at(orientation, x, y, stored.width, stored.height);
      std::memcpy(seen.pixels.data() + seen.pixel_offset(sx, sy), stored.pixels.data() + stored.pixel_offset(x, y), 4);
    }
  }
  return seen;
}

// RGB that differs at every pixel, so that any pixel out of place shows.
Bytes every_pixel_its_own(std::uint32_t width, std::uint32_t height) {
  Bytes rgb;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2),
                             static_cast<std::uint8_t>((x * 7 + y * 13) % 256)});
    }
  }
  return rgb;
}

void expect_seen_as(const Bytes& file, const RgbaImage& stored, int orientation, const std::string& what) {
  const auto image = read_picture_memory(file);
  ASSERT_TRUE(image.has_value()) << what << ": " << picture_failure_french(image.error());
  const RgbaImage want = turned_by_hand(stored, orientation);
  EXPECT_EQ(image->width, want.width) << what;
  EXPECT_EQ(image->height, want.height) << what;
  EXPECT_TRUE(image->pixels == want.pixels) << what;
}

// In strips of a few rows and in tiles that reach past the edges, small, and large enough to be
// read in several bands.
TEST(PictureOrientation, TiffReadAsSeenInEachOfTheEightOrientations) {
  const struct {
    const char* name;
    std::uint32_t width, height, rows_per_strip, tile_side;
  } layouts[] = {
      {"strips", 97, 89, 5, 0},
      {"tiles", 97, 89, 0, 16},
      {"several bands", 1500, 1300, 16, 0},
  };
  for (const auto& l : layouts) {
    const Bytes rgb = every_pixel_its_own(l.width, l.height);
    picture_writers::TiffLayout layout{.width = l.width, .height = l.height, .samples_per_pixel = 3,
                                       .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW,
                                       .rows_per_strip = l.rows_per_strip, .tile_side = l.tile_side};
    const auto stored = read_picture_memory(picture_writers::tiff_file(layout, rgb).file);
    ASSERT_TRUE(stored.has_value()) << l.name;
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
      layout.orientation = orientation;
      expect_seen_as(picture_writers::tiff_file(layout, rgb).file, *stored, orientation,
                     std::string(l.name) + ", orientation " + std::to_string(orientation));
    }
  }
}

// The tag set on a file afterwards by tiffset, and ImageMagick's own orientations.
TEST(PictureOrientation, TiffOrientationsFromTiffsetAndImageMagickReadAsSeen) {
  const bool tiffset = tool_available("tiffset"), convert = tool_available("convert");
  if (!tiffset && !convert) GTEST_SKIP() << "neither tiffset nor ImageMagick's convert is installed";
  const Bytes rgb = every_pixel_its_own(97, 89);
  const picture_writers::TiffLayout layout{.width = 97, .height = 89, .samples_per_pixel = 3,
                                           .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 16};
  const Bytes plain = picture_writers::tiff_file(layout, rgb).file;
  const auto stored = read_picture_memory(plain);
  ASSERT_TRUE(stored.has_value());
  const fs::path in = temp_path("orientation-in-" + std::to_string(::getpid()) + ".tif");
  const fs::path out = temp_path("orientation-out-" + std::to_string(::getpid()) + ".tif");
  write_bytes(in, plain);
  static const char* const names[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                      "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    if (tiffset) {
      fs::copy_file(in, out, fs::copy_options::overwrite_existing);
      const auto [status, output] = run("tiffset -s 274 " + std::to_string(orientation) + " '" + out.string() + "'");
      ASSERT_EQ(status, 0) << output;
      expect_seen_as(read_bytes(out), *stored, orientation, "tiffset -s 274 " + std::to_string(orientation));
    }
    if (convert) {
      const std::string command = std::string("convert '") + in.string() + "' -orient " + names[orientation] + " '" +
                                  out.string() + "'";
      const auto [status, output] = run(command);
      ASSERT_EQ(status, 0) << output;
      expect_seen_as(read_bytes(out), *stored, orientation, std::string("-orient ") + names[orientation]);
    }
  }
  fs::remove(in);
  fs::remove(out);
}

// An APP1 segment of an Exif block whose first directory holds the orientation, in either byte
// order; with `cut`, the segment ends inside the directory's entry.
Bytes exif_segment(std::uint16_t orientation, bool little, bool cut = false) {
  Bytes block;
  put_text(block, little ? "II" : "MM", 2);
  put_u16(block, 42, little);
  put_u32(block, 8, little);
  put_u16(block, 2, little);
  // An entry before it, as cameras write the make first.
  put_u16(block, 0x10F, little);
  put_u16(block, 2, little);
  put_u32(block, 4, little);
  put_text(block, "Cam", 4);
  put_u16(block, 0x112, little);
  put_u16(block, 3, little);
  put_u32(block, 1, little);
  put_u16(block, orientation, little);
  put_u16(block, 0, little);
  put_u32(block, 0, little);  // no next directory
  if (cut) block.resize(8 + 2 + 12 + 6);
  Bytes segment = {0xFF, 0xE1};
  put_u16(segment, static_cast<std::uint32_t>(6 + block.size() + 2), false);
  put_text(segment, "Exif\0\0", 6);
  segment.insert(segment.end(), block.begin(), block.end());
  return segment;
}

// The JPEG with a segment put after its start marker and JFIF segment, where cameras put theirs.
Bytes with_segment(const Bytes& jpeg, const Bytes& segment) {
  const std::size_t after_jfif = 2 + 2 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_jfif));
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_jfif), jpeg.end());
  return out;
}

TEST(PictureOrientation, JpegReadAsItsExifBlockSaysItIsSeen) {
  const Bytes jpeg = picture_writers::jpeg_file(97, 89, 3, every_pixel_its_own(97, 89), 95, false, 72);
  const auto stored = read_picture_memory(jpeg);
  ASSERT_TRUE(stored.has_value());
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    for (const bool little : {true, false}) {
      expect_seen_as(with_segment(jpeg, exif_segment(orientation, little)), *stored, orientation,
                     "Exif " + std::string(little ? "II" : "MM") + ", orientation " + std::to_string(orientation));
    }
  }
  // A value that names no orientation, and one that lies past its segment, leave the picture as
  // stored.
  expect_seen_as(with_segment(jpeg, exif_segment(9, true)), *stored, 1, "orientation 9");
  expect_seen_as(with_segment(jpeg, exif_segment(6, true, true)), *stored, 1, "orientation past its segment");
}

TEST(PictureOrientation, JpegOrientationsFromExiftoolReadAsSeen) {
  if (!tool_available("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const Bytes jpeg = picture_writers::jpeg_file(97, 89, 3, every_pixel_its_own(97, 89), 95, false, 72);
  const auto stored = read_picture_memory(jpeg);
  ASSERT_TRUE(stored.has_value());
  // One run of exiftool marks the eight files: it takes a second to start.
  std::vector<fs::path> paths;
  std::string command = "exiftool -q -overwrite_original";
  for (int orientation = 1; orientation <= 8; ++orientation) {
    paths.push_back(temp_path("orientation-" + std::to_string(::getpid()) + "-" + std::to_string(orientation) + ".jpg"));
    write_bytes(paths.back(), jpeg);
    command += (orientation > 1 ? " -execute -q -overwrite_original -Orientation#=" : " -Orientation#=") +
               std::to_string(orientation) + " '" + paths.back().string() + "'";
  }
  const auto [status, output] = run(command);
  ASSERT_EQ(status, 0) << output;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    expect_seen_as(read_bytes(paths[orientation - 1]), *stored, orientation,
                   "exiftool -Orientation#=" + std::to_string(orientation));
    fs::remove(paths[orientation - 1]);
  }
}

// The Exif segment that exiftool adds after the JFIF segment of a cjpeg file, with bytes before it
// that libjpeg reads past: 0xFF fill bytes, which the format allows before any marker, and stray
// bytes between two segments, which libjpeg reads with a warning (a 0xFF 0x00 among them is no
// marker). The picture is seen turned a quarter clockwise whatever stands before the segment.
TEST(PictureOrientation, JpegOrientationFoundBehindFillAndStrayBytes) {
  if (!tool_available("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::uint32_t width = 301, height = 203;
  const Bytes rgb = every_pixel_its_own(width, height);
  const std::string id = std::to_string(::getpid());
  const fs::path ppm = temp_path("orientation-fill-" + id + ".ppm"), path = temp_path("orientation-fill-" + id + ".jpg");
  Bytes jpeg;
  if (tool_available("cjpeg")) {
    Bytes netpbm;
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    put_text(netpbm, header.data(), header.size());
    netpbm.insert(netpbm.end(), rgb.begin(), rgb.end());
    write_bytes(ppm, netpbm);
    const auto [status, output] = run("cjpeg -quality 95 -outfile '" + path.string() + "' '" + ppm.string() + "'");
    ASSERT_EQ(status, 0) << output;
    jpeg = read_bytes(path);
    fs::remove(ppm);
  } else {
    jpeg = picture_writers::jpeg_file(width, height, 3, rgb, 95, false, 72);
    write_bytes(path, jpeg);
  }
  const auto stored = read_picture_memory(jpeg);
  ASSERT_TRUE(stored.has_value()) << picture_failure_french(stored.error());
  const auto [status, output] = run("exiftool -q -overwrite_original -Orientation#=6 '" + path.string() + "'");
  ASSERT_EQ(status, 0) << output;
  const Bytes marked = read_bytes(path);
  fs::remove(path);
  const std::size_t after_jfif = 2 + 2 + ((std::size_t{marked[4]} << 8) | marked[5]);
  ASSERT_EQ(marked[3], 0xE0);
  ASSERT_EQ(Bytes(marked.begin() + static_cast<std::ptrdiff_t>(after_jfif),
                  marked.begin() + static_cast<std::ptrdiff_t>(after_jfif) + 2),
            (Bytes{0xFF, 0xE1}));
  const struct {
    const char* what;
    Bytes before_exif;
  } cases[] = {
      {"as exiftool wrote it", {}},
      {"3 fill bytes before its APP1", {0xFF, 0xFF, 0xFF}},
      {"5 stray bytes between APP0 and APP1", {0x00, 0x17, 0xA5, 0x00, 0x3C}},
      {"stray bytes holding 0xFF 0x00, then fill bytes", {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    Bytes file = marked;
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(after_jfif), c.before_exif.begin(), c.before_exif.end());
    expect_seen_as(file, *stored, 6, c.what);
  }
}

}  // namespace
}  // namespace ondarine
