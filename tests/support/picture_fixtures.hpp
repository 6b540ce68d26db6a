// Small picture files for the decoder tests, written by the formats' own libraries or built
// byte by byte where a test needs a layout those writers do not make.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include "picture_writers.hpp"


#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <random>
#include <vector>

namespace ondarine::picture_fixtures {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_u16(Bytes& out, std::uint32_t v, bool little) {
  if (little) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  } else {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
}

inline void put_u32(Bytes& out, std::uint32_t v, bool little) {
  if (little) {
    put_u16(out, v & 0xFFFF, true);
    put_u16(out, v >> 16, true);
  } else {
    put_u16(out, v >> 16, false);
    put_u16(out, v & 0xFFFF, false);
  }
}

inline void put_text(Bytes& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

inline Bytes make_jpeg(int width, int height, int components, const Bytes& samples, int dpi) {
  return picture_writers::jpeg_file(width, height, components, samples, 100, false, dpi);
}

inline int gif_write(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 3 x 2 picture with a four-colour palette; index 3 is transparent.
inline Bytes make_gif() {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  const GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 3, 2, 8, 0, map);
  const GifByteType control[4] = {1, 0, 0, 3};
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  EGifPutImageDesc(gif, 0, 0, 3, 2, false, nullptr);
  GifPixelType rows[2][3] = {{0, 1, 2}, {3, 2, 1}};
  EGifPutLine(gif, rows[0], 3);
  EGifPutLine(gif, rows[1], 3);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A GIF of an eight-colour screen with one frame at (left, top) of bands and stripes in every
// colour, colour 3 transparent when `transparent`; an interlaced frame's rows go in its four passes.
inline Bytes gif_of_bands(std::uint32_t screen_width, std::uint32_t screen_height, std::uint32_t left,
                          std::uint32_t top, std::uint32_t width, std::uint32_t height, bool interlaced,
                          bool transparent) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  GifColorType colors[8];
  for (int i = 0; i < 8; ++i) colors[i] = {GifByteType(i * 30), GifByteType(255 - i * 20), GifByteType(i * 7)};
  ColorMapObject* map = GifMakeMapObject(8, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(screen_width), static_cast<int>(screen_height), 8, 0, map);
  if (transparent) {
    const GifByteType control[4] = {1, 0, 0, 3};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  }
  EGifPutImageDesc(gif, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                   static_cast<int>(height), interlaced, nullptr);
  std::vector<GifPixelType> line(width);
  const auto put_row = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>((x / 37 + y / 53 + x * y / 1000) % 8);
    EGifPutLine(gif, line.data(), static_cast<int>(width));
  };
  const std::uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (std::uint32_t y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1) put_row(y);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A 2 x 2 24-bit BMP of red, green (bottom row) under blue, white (top row), pixels as B, G, R,
// rows padded to 4 bytes. Stored bottom row first, or top row first under a negative height.
inline Bytes make_bmp(bool top_down = false) {
  Bytes f;
  put_text(f, "BM", 2);
  put_u32(f, 54 + 16, true);
  put_u32(f, 0, true);
  put_u32(f, 54, true);
  put_u32(f, 40, true);
  put_u32(f, 2, true);
  put_u32(f, top_down ? static_cast<std::uint32_t>(-2) : 2u, true);
  put_u16(f, 1, true);
  put_u16(f, 24, true);
  put_u32(f, 0, true);
  put_u32(f, 16, true);
  put_u32(f, 2835, true);
  put_u32(f, 2835, true);
  put_u32(f, 0, true);
  put_u32(f, 0, true);
  const Bytes bottom = {0, 0, 255, 0, 255, 0, 0, 0};      // red, green
  const Bytes top = {255, 0, 0, 255, 255, 255, 0, 0};     // blue, white
  for (const Bytes* row : top_down ? std::array{&top, &bottom} : std::array{&bottom, &top}) {
    f.insert(f.end(), row->begin(), row->end());
  }
  return f;
}

// Three by two RGB pixels: red, green, blue, white, a dark tint and black.
inline const Bytes six_rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 0, 0, 0};

inline Bytes rgba_of_rgb(const Bytes& rgb) {
  Bytes rgba;
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

inline fs::path temp_path(const std::string& name) {
  return fs::path(testing::TempDir()) / ("ondarine-image-input-" + name);
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// RGB 8-bit TIFF written by libtiff to a file, then read back as bytes.
inline Bytes make_tiff(const Bytes& rgb, std::uint32_t width, std::uint32_t height) {
  const fs::path path = temp_path("fixture.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rgb.data() + y * width * 3), y, 0);
  }
  TIFFClose(tiff);
  Bytes bytes = read_bytes(path);
  fs::remove(path);
  return bytes;
}

// What libtiff's own RGBA reading (TIFFReadRGBAImageOriented, top row first, stopping at the first
// error) makes of a TIFF file: its RGBA bytes, or nothing when it refuses the file. The reference
// the reader is compared with where it should read as libtiff does.
inline std::optional<Bytes> libtiff_rgba(const Bytes& file) {
  std::random_device random;
  const fs::path path = temp_path("libtiff-rgba-" + std::to_string(random()) + std::to_string(random()) + ".tif");
  write_bytes(path, file);
  std::optional<Bytes> pixels;
  // Its warnings, of a frame taller than its strip among others, are libtiff's business.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFF* tiff = TIFFOpenExt(path.string().c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tiff != nullptr) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
      pixels.emplace();
      for (const std::uint32_t abgr : raster) {
        pixels->insert(pixels->end(), {static_cast<std::uint8_t>(TIFFGetR(abgr)), static_cast<std::uint8_t>(TIFFGetG(abgr)),
                                       static_cast<std::uint8_t>(TIFFGetB(abgr)), static_cast<std::uint8_t>(TIFFGetA(abgr))});
      }
    }
    TIFFClose(tiff);
  }
  fs::remove(path);
  return pixels;
}

// A TIFF of one strip built by hand, 8 bits per sample, 1 (gray) or 3 (RGB) samples, whose header
// declares any size over the strip data given, stored as it comes under the compression named;
// `declared_bytes`, when not 0, is the strip's length the header gives instead of its own.
inline Bytes make_one_strip_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                 std::uint16_t samples, const Bytes& strip, std::uint32_t declared_bytes = 0) {
  Bytes f;
  put_text(f, "II", 2);
  put_u16(f, 42, true);
  put_u32(f, 8, true);
  const std::uint16_t entries = 9;
  const std::uint32_t data_at = 8 + 2 + 12 * entries + 4;
  put_u16(f, entries, true);
  auto entry = [&f](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    put_u16(f, tag, true);
    put_u16(f, type, true);
    put_u32(f, 1, true);
    if (type == 3) {
      put_u16(f, value, true);
      put_u16(f, 0, true);
    } else {
      put_u32(f, value, true);
    }
  };
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 8);                               // bits per sample, the same for every sample
  entry(259, 3, compression);
  entry(262, 3, samples == 3 ? 2 : 1);            // RGB, or black is zero
  entry(273, 4, data_at);                         // strip offset
  entry(277, 3, samples);
  entry(278, 4, height);                          // rows per strip: one strip
  entry(279, 4, declared_bytes ? declared_bytes : static_cast<std::uint32_t>(strip.size()));
  put_u32(f, 0, true);
  f.insert(f.end(), strip.begin(), strip.end());
  return f;
}

// An 8-bit gray TIFF built by hand with its directory before its one strip, so that a cut file
// keeps its header and loses pixel data. `claimed` overrides the size in the header.
inline Bytes make_gray_tiff(std::uint32_t width, std::uint32_t height, std::uint32_t claimed_width = 0,
                            std::uint32_t claimed_height = 0) {
  const std::uint32_t w = claimed_width ? claimed_width : width;
  const std::uint32_t h = claimed_height ? claimed_height : height;
  Bytes strip;
  for (std::uint32_t i = 0; i < width * height; ++i) strip.push_back(static_cast<std::uint8_t>(i * 37));
  return make_one_strip_tiff(w, h, 1, 1, strip, w * h);
}

// A PNG chunk: length, type, data, CRC over type and data.
inline void put_png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  put_text(out, type, 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, out.size() - start)));
}

// A PNG around a given zlib stream, for a header that may promise anything: one IDAT chunk, or
// two when the stream's last `tail` bytes go in a chunk of their own. Colour type 3 gets a
// two-entry palette.
inline Bytes png_of_stream(std::uint32_t width, std::uint32_t height, std::uint8_t colour, std::uint8_t depth,
                           bool interlaced, const Bytes& stream, std::size_t tail = 0) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  put_png_chunk(file, "IHDR", ihdr);
  if (colour == 3) put_png_chunk(file, "PLTE", {0, 0, 0, 255, 255, 255});
  const std::size_t split = stream.size() - std::min(tail, stream.size());
  put_png_chunk(file, "IDAT", Bytes(stream.begin(), stream.begin() + split));
  if (split < stream.size()) put_png_chunk(file, "IDAT", Bytes(stream.begin() + split, stream.end()));
  put_png_chunk(file, "IEND", {});
  return file;
}


}  // namespace ondarine::picture_fixtures
