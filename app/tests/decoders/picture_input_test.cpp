/*
 * Checks three stages of picture input: reading a density from the file's bytes, decoding the file
 * to RGBA, and resizing RGBA pixels. The fixtures are assembled in memory, some byte by byte and
 * some with the format libraries' own writers, so a test can set one field and know what must
 * follow. The PNG helpers build on each other: a header starts the file, chunks are appended to
 * it, and a last chunk closes it. The density fixtures carry no complete picture, because that
 * reader needs only the metadata. The decoder tests compare exact pixels for lossless formats,
 * allow small differences for JPEG, and look at the error text for refused files.
 */
#include "codec/png_encode.hpp"
#include "input/decode.hpp"
#include "input/resize.hpp"
#include "input/source_dpi.hpp"
#include "picture_fixtures.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace ondarine {
namespace {

using namespace picture_fixtures;
namespace fs = std::filesystem;

// ---- PNG fixtures built chunk by chunk

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts the data alone, while the CRC covers the type and the data. `start` is
  // therefore taken after the length is written, and the CRC is computed before its own four bytes
  // are appended.
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  put_text(out, type, 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, out.size() - start)));
}

// Appends to the signature an IHDR of 13 bytes: width, height, a depth of 8, the colour type, then
// zeros for compression, filter method and no interlacing. The caller must still add the IDAT and
// IEND chunks.
Bytes png_header(std::uint32_t width, std::uint32_t height, std::uint8_t color_type) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, color_type, 0, 0, 0});
  put_chunk(file, "IHDR", ihdr);
  return file;
}

// The same density goes to both axes. Unit 1 means per metre; unit 0 gives only the shape of a
// pixel, from which no dpi follows.
Bytes phys(std::uint32_t per_metre, std::uint8_t unit) {
  Bytes data;
  put_be32(data, per_metre);
  put_be32(data, per_metre);
  data.push_back(unit);
  return data;
}

// ---- JPEG density fixtures built segment by segment

void put_segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
  // The length field is big-endian and counts its own two bytes but not the marker, so a 14-byte
  // payload is announced as 16. It has 16 bits, which limits a payload to 65533 bytes.
  out.push_back(0xFF);
  out.push_back(marker);
  put_u16(out, static_cast<std::uint32_t>(payload.size() + 2), false);
  out.insert(out.end(), payload.begin(), payload.end());
}

// Units 1 are dots per inch and 2 dots per centimetre; 0 makes the two densities a mere aspect
// ratio. The last two zeros declare an empty thumbnail, for 14 bytes in all.
Bytes jfif(std::uint8_t units, std::uint16_t density) {
  Bytes p;
  put_text(p, "JFIF\0", 5);
  p.insert(p.end(), {1, 1, units});
  put_u16(p, density, false);
  put_u16(p, density, false);
  p.insert(p.end(), {0, 0});
  return p;
}

// An Exif block whose first IFD holds the ResolutionUnit (when given) and an XResolution whose
// rational sits after the IFD, or at a far offset when it should lie outside the segment.
Bytes exif(bool little, std::optional<std::uint16_t> unit, std::uint32_t numerator,
           std::uint32_t denominator, bool offset_outside = false) {
  // The TIFF part is built apart in `t` because its offsets count from its own byte-order mark,
  // not from the six bytes of the Exif prefix in `p`.
  Bytes p;
  put_text(p, "Exif\0\0", 6);
  Bytes t;
  put_text(t, little ? "II" : "MM", 2);
  put_u16(t, 42, little);
  put_u32(t, 8, little);
  const std::uint16_t count = unit ? 2 : 1;
  put_u16(t, count, little);
  // Header 8, entry count 2, 12 for each entry and 4 for the next-IFD offset: the rational sits at
  // 26 with one entry and at 38 with two. Another field added to the IFD must be counted here, or
  // the offset points at the wrong bytes.
  const std::uint32_t rational_at = 8 + 2 + 12 * count + 4;
  // A rational takes 8 bytes and cannot fit the 4-byte value field, so the entry holds its offset
  // instead. This tag comes before ResolutionUnit because IFD entries are sorted by tag number.
  put_u16(t, 0x11A, little);
  put_u16(t, 5, little);
  put_u32(t, 1, little);
  // 5000 is far beyond the few dozen bytes of this block, so a reader has to check the offset
  // against the segment before following it.
  put_u32(t, offset_outside ? 5000 : rational_at, little);
  if (unit) {
    put_u16(t, 0x128, little);
    put_u16(t, 3, little);
    put_u32(t, 1, little);
    // A short fits in the value field and is stored there directly, in its first two bytes
    // whatever the byte order. The zero after it fills the entry up to 12 bytes.
    put_u16(t, *unit, little);
    put_u16(t, 0, little);
  }
  put_u32(t, 0, little);  // no next IFD
  put_u32(t, numerator, little);
  put_u32(t, denominator, little);
  p.insert(p.end(), t.begin(), t.end());
  return p;
}

// Only start and end markers surround the segments, with no frame or scan, so the result serves
// for reading a density and not for decoding.
Bytes jpeg_of(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  Bytes file = {0xFF, 0xD8};
  for (const auto& [marker, payload] : segments) put_segment(file, marker, payload);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

TEST(SourceDpi, PngDensityChunk) {
  // Places a pHYs chunk before or after the image data; an empty argument leaves it out. The IDAT
  // holds just a two-byte zlib header, so a density can be found only by walking the chunks,
  // without inflating anything.
  const auto with = [](const Bytes& before_idat, const Bytes& after_idat) {
    Bytes file = png_header(1, 1, 0);
    if (!before_idat.empty()) put_chunk(file, "pHYs", before_idat);
    put_chunk(file, "IDAT", {0x78, 0x9C});
    if (!after_idat.empty()) put_chunk(file, "pHYs", after_idat);
    put_chunk(file, "IEND", {});
    return file;
  };
  // 11811 per metre times 0.0254 is 299.9994, the nearest whole number per metre to 300 dpi, hence
  // the tolerance in the second check.
  const auto dpi = source_dpi_of_bytes(with(phys(11811, 1), {}));
  ASSERT_TRUE(dpi.has_value());
  EXPECT_FLOAT_EQ(*dpi, 11811.0f * 0.0254f);
  EXPECT_NEAR(*dpi, 300.0f, 0.001f);
  EXPECT_FALSE(source_dpi_of_bytes(with(phys(11811, 0), {})));  // no unit
  EXPECT_FALSE(source_dpi_of_bytes(with(phys(0, 1), {})));
  EXPECT_FALSE(source_dpi_of_bytes(with({}, phys(11811, 1))));  // after the image data
  EXPECT_FALSE(source_dpi_of_bytes(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0}));  // too short
}

// Each row is one rule on which density counts. A usable Exif value wins over a JFIF one placed
// before it, a segment without a usable value lets the walk go on, and an Exif block without a
// ResolutionUnit is taken in inches.
TEST(SourceDpi, JpegJfifAndExif) {
  const struct {
    const char* what;
    Bytes file;
    std::optional<float> expected;
  } cases[] = {
      {"JFIF inches", jpeg_of({{0xE0, jfif(1, 72)}}), 72.0f},
      {"JFIF centimetres", jpeg_of({{0xE0, jfif(2, 118)}}), 118.0f * 2.54f},
      {"JFIF without units", jpeg_of({{0xE0, jfif(0, 72)}}), std::nullopt},
      {"JFIF without units, then a later JFIF",
       jpeg_of({{0xE0, jfif(0, 72)}, {0xE0, jfif(1, 96)}}), 96.0f},
      {"Exif after JFIF ends the walk",
       jpeg_of({{0xE0, jfif(1, 72)}, {0xE1, exif(true, std::nullopt, 300, 1)}}), 300.0f},
      {"Exif big-endian in centimetres", jpeg_of({{0xE1, exif(false, 3, 118, 1)}}),
       118.0f * 2.54f},
      {"Exif with a zero denominator leaves JFIF",
       jpeg_of({{0xE1, exif(true, 2, 300, 0)}, {0xE0, jfif(1, 72)}}), 72.0f},
      {"Exif pointing outside its segment contributes nothing",
       jpeg_of({{0xE1, exif(true, 2, 300, 1, true)}, {0xE0, jfif(1, 72)}}), 72.0f},
      {"a density after the start of scan is not read",
       [] {
         Bytes f = {0xFF, 0xD8};
         put_segment(f, 0xDA, {0, 0});
         put_segment(f, 0xE0, jfif(1, 72));
         return f;
       }(),
       std::nullopt},
      // Markers are found as libjpeg finds them: past 0xFF fill bytes, and past stray bytes
      // between segments, where 0xFF 0x00 is no marker.
      {"a JFIF density behind fill bytes",
       [] {
         // With the 0xFF that put_segment writes, four of these bytes stand before 0xE0. A reader
         // that takes the byte after the first 0xFF as the marker would miss the segment.
         Bytes f = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
         put_segment(f, 0xE0, jfif(1, 72));
         return f;
       }(),
       72.0f},
      {"an Exif density behind stray bytes",
       [] {
         Bytes f = {0xFF, 0xD8};
         put_segment(f, 0xE0, jfif(1, 72));
         // The earlier JFIF says 72 and the Exif 300, so a result of 72 would mean that the walk
         // stopped at these stray bytes.
         f.insert(f.end(), {0x00, 0x17, 0xFF, 0x00, 0x3C});
         put_segment(f, 0xE1, exif(true, std::nullopt, 300, 1));
         return f;
       }(),
       300.0f},
      {"neither PNG nor JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto dpi = source_dpi_of_bytes(c.file);
    // Both must hold a value or neither, which is what lets the comparison below dereference
    // `expected` after testing only `dpi`.
    ASSERT_EQ(dpi.has_value(), c.expected.has_value()) << c.what;
    if (dpi) {
      EXPECT_FLOAT_EQ(*dpi, *c.expected) << c.what;
    }
  }
  EXPECT_NEAR(118.0f * 2.54f, 299.72f, 0.001f);
}

// ---- decoder fixtures

TEST(DecodeImage, LosslessFormatsGiveExactRgba) {
  // No pixel here has alpha 0: the simple lossless WebP encoder may change the colour under fully
  // transparent pixels, and the exact comparison would then fail. Alpha 128 still shows that
  // partial transparency is kept.
  const Bytes rgba_webp = {1, 2, 3, 255, 40, 50, 60, 128, 200, 100, 0, 255,
                           0, 0, 0, 255, 255, 255, 255, 255, 7, 8, 9, 255};
  std::uint8_t* webp = nullptr;
  // The stride is in bytes: 3 pixels of 4 bytes make 12. The encoder allocates the output and
  // returns 0 on failure; the buffer is copied into `webp_file` before WebPFree releases it.
  const std::size_t webp_size = WebPEncodeLosslessRGBA(rgba_webp.data(), 3, 2, 12, &webp);
  ASSERT_GT(webp_size, 0u);
  const Bytes webp_file(webp, webp + webp_size);
  WebPFree(webp);

  const Bytes gray = {0, 128, 255, 7, 77, 177};
  const struct {
    const char* what;
    Bytes file;
    ImageFormat format;
    std::uint32_t width, height;
    Bytes rgba;
  } cases[] = {
      {"PNG RGB", encode_png(3, 2, PngColor::Rgb, 8, six_rgb, std::nullopt), ImageFormat::Png, 3, 2,
       rgba_of_rgb(six_rgb)},
      {"PNG gray",
       encode_png(3, 2, PngColor::Gray, 8, gray, 300.0f), ImageFormat::Png, 3, 2,
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255,
        7, 7, 7, 255, 77, 77, 77, 255, 177, 177, 177, 255}},
      {"PNG one bit", encode_png_1bit(Bytes{0, 255, 0, 255, 0, 255}, 3, 2, 300.0f),
       ImageFormat::Png, 3, 2,
       {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255,
        255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"WebP lossless with alpha", webp_file, ImageFormat::WebP, 3, 2, rgba_webp},
      {"GIF with a transparent index", make_gif(), ImageFormat::Gif, 3, 2,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
        0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 255}},
      {"BMP bottom-up", make_bmp(), ImageFormat::Bmp, 2, 2,
       {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
      {"TIFF RGB", make_tiff(six_rgb, 3, 2), ImageFormat::Tiff, 3, 2, rgba_of_rgb(six_rgb)},
  };
  for (const auto& c : cases) {
    // The format is recognised from the bytes alone, since no file name or extension is passed.
    EXPECT_EQ(image_format_from_content(c.file), c.format) << c.what;
    const auto image = decode_image_memory(c.file);
    ASSERT_TRUE(image.has_value()) << c.what << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << c.what;
    EXPECT_EQ(image->height, c.height) << c.what;
    EXPECT_EQ(image->pixels, c.rgba) << c.what;
  }
}

// PNG layouts the program's own encoder never writes, made with libpng's writer.
Bytes make_png_classic(std::uint32_t width, std::uint32_t height, int color_type, int depth,
                       bool interlaced, const Bytes& samples, const std::vector<png_color>& palette,
                       const Bytes& palette_alpha) {
  // `samples` must already be packed as PNG stores them: whole bytes per row, leftmost pixel in
  // the high bits, 16-bit values high byte first. `height` must not be zero, as it divides the
  // sample count.
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands back `&out` through png_get_io_ptr, so each piece it writes is appended to the
  // vector. Nothing is buffered in between, which is why the flush callback is empty.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The alpha list may be shorter than the palette, and the entries left over are opaque: {255,
    // 0} for three colours makes only the second transparent.
    png_set_tRNS(png, info, palette_alpha.data(), static_cast<int>(palette_alpha.size()), nullptr);
  }
  // Writes the chunks that precede the image data, so the header, palette and transparency have to
  // be set before this call.
  png_write_info(png, info);
  const std::size_t row_bytes = samples.size() / height;
  std::vector<png_bytep> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(const_cast<png_bytep>(samples.data() + y * row_bytes));
  }
  // Takes the full rows even for an interlaced picture; libpng itself picks the pixels of each
  // Adam7 pass from them.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG of 8-bit samples whose rows use the five filters in turn (row y filter y mod 5), its
// image data cut into IDAT chunks of `piece` bytes, optionally with an ancillary chunk or a
// transparency chunk before the data.
Bytes png_with_every_filter(std::uint32_t width, std::uint32_t height, std::uint8_t color_type, const Bytes& samples,
                            std::size_t piece, const char* extra_chunk = nullptr) {
  // Only colour types 0, 2, 4 and 6 fit here. Any other value, a palette's 3 included, would be
  // counted as four channels.
  const std::size_t channels = color_type == 0 ? 1 : color_type == 4 ? 2 : color_type == 2 ? 3 : 4;
  const std::size_t row = width * channels;
  Bytes filtered;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = static_cast<std::uint8_t>(y % 5);
    filtered.push_back(filter);
    for (std::size_t i = 0; i < row; ++i) {
      const int x = samples[y * row + i];
      // The neighbours are the unfiltered samples, as a reader has them once it has rebuilt the
      // earlier bytes. `a` is the same channel one pixel to the left, `b` the byte above and `c`
      // the one above `a`; each is 0 outside the picture.
      const int a = i >= channels ? samples[y * row + i - channels] : 0;
      const int b = y > 0 ? samples[(y - 1) * row + i] : 0;
      const int c = y > 0 && i >= channels ? samples[(y - 1) * row + i - channels] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Ties go to `a`, then `b`, then `c`, an order the format fixes. With a = 12, b = 6 and c =
      // 10, p is 8 and the distances are 4, 2 and 2, so `b` is chosen over `c`.
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
      // The difference is kept modulo 256: a sample of 3 predicted as 10 gives -7, stored as 249,
      // and the reader's 249 + 10 = 259 wraps back to 3.
      filtered.push_back(static_cast<std::uint8_t>(x - predicted[filter]));
    }
  }
  uLongf size = compressBound(filtered.size());
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, filtered.data(), filtered.size(), 6), Z_OK);
  stream.resize(size);
  Bytes file = png_header(width, height, color_type);
  // Placed ahead of the IDAT chunks, where a tRNS chunk has to be. Each key sample takes 16 bits
  // even for 8-bit pictures, so the RGB key is (1, 2, 3) and the gray key is 1.
  if (extra_chunk != nullptr) put_chunk(file, extra_chunk, color_type == 2 ? Bytes{0, 1, 0, 2, 0, 3} : Bytes{0, 1});
  // Cuts fall at any byte of the zlib stream, so the reader must join the chunks before inflating.
  // The last chunk takes what remains, and `piece` must be above zero or the loop would not
  // advance.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    put_chunk(file, "IDAT", Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
  }
  put_chunk(file, "IEND", {});
  return file;
}

// What the decoder must give for 8-bit samples of each colour type.
Bytes expected_rgba(const Bytes& samples, std::uint8_t color_type) {
  // Gray is copied to three channels, and alpha is 255 where the samples carry none. Transparency
  // keys are not applied, so this suits only pictures in which no pixel matches a key.
  Bytes rgba;
  const std::size_t channels = color_type == 0 ? 1 : color_type == 4 ? 2 : color_type == 2 ? 3 : 4;
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const std::uint8_t* s = &samples[i];
    switch (channels) {
      case 1: rgba.insert(rgba.end(), {s[0], s[0], s[0], 255}); break;
      case 2: rgba.insert(rgba.end(), {s[0], s[0], s[0], s[1]}); break;
      case 3: rgba.insert(rgba.end(), {s[0], s[1], s[2], 255}); break;
      default: rgba.insert(rgba.end(), {s[0], s[1], s[2], s[3]}); break;
    }
  }
  return rgba;
}

// Row y uses filter y mod 5, so a picture needs five rows to meet all the filters; the 1 x 1 case
// covers only the unfiltered kind, with no neighbours at all.
TEST(DecodeImage, EveryRowFilterOfEightBitPngs) {
  // Small pictures, one large enough to be inflated, unfiltered and widened in many steps, and
  // one with more bands of rows than the reader keeps at once.
  const struct {
    std::uint32_t width, height;
    std::size_t piece;
  } sizes[] = {{1, 1, 1000}, {7, 11, 13}, {33, 10, 1000}, {1203, 997, 65536}, {3001, 1100, 1 << 20}};
  for (const std::uint8_t color_type : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{2}, std::uint8_t{6}}) {
    for (const auto& size : sizes) {
      // The two large sizes run for RGB alone; the biggest has 3001 x 1100 x 3 samples, about 9.9
      // MB.
      if (size.width > 1000 && color_type != 2) continue;
      const std::size_t channels = color_type == 0 ? 1 : color_type == 4 ? 2 : color_type == 2 ? 3 : 4;
      Bytes samples(size.width * size.height * channels);
      std::uint32_t state = 777;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        // A fixed seed gives the same picture on each run. The ramp reaches at most 96 and the top
        // four bits of the state add at most 15, so a sample never exceeds 111 and does not wrap.
        state = state * 1103515245u + 12345u;
        samples[i] = static_cast<std::uint8_t>((i / channels) % 97 + (state >> 28));
      }
      const Bytes file = png_with_every_filter(size.width, size.height, color_type, samples, size.piece);
      const auto image = decode_image_memory(file);
      ASSERT_TRUE(image.has_value()) << image.error();
      EXPECT_EQ(image->width, size.width);
      EXPECT_EQ(image->height, size.height);
      // Compared as a single truth value, so a mismatch prints the colour type and size instead of
      // millions of bytes.
      EXPECT_TRUE(image->pixels == expected_rgba(samples, color_type))
          << "colour type " << int{color_type} << ", " << size.width << " x " << size.height;
    }
  }
}

TEST(DecodeImage, PngDetailsThatChangeOrRefuseThePicture) {
  // The second pixel, (0, 1, 0), equals the first three bytes of the key's data. A reader that
  // took the key as 8-bit samples would make that pixel transparent and fail here.
  const Bytes rgb = {10, 20, 30, 0, 1, 0, 200, 100, 50, 0, 3, 0};
  // A transparency key (0, 1, 0 ... here 1, 2, 3 in 16 bits: no pixel has it) and an unknown
  // ancillary chunk leave the colours as they are.
  for (const char* chunk : {"tRNS", "teXt"}) {
    const auto image = decode_image_memory(png_with_every_filter(2, 2, 2, rgb, 1000, chunk));
    ASSERT_TRUE(image.has_value()) << chunk << ": " << image.error();
    EXPECT_EQ(image->pixels, expected_rgba(rgb, 2)) << chunk;
  }
  // A gray transparency key of 1 makes that gray value transparent.
  const auto keyed = decode_image_memory(png_with_every_filter(2, 1, 0, Bytes{1, 2}, 1000, "tRNS"));
  ASSERT_TRUE(keyed.has_value()) << keyed.error();
  // Only alpha changes for the matching pixel; its gray value of 1 stays in the output.
  EXPECT_EQ(keyed->pixels, (Bytes{1, 1, 1, 0, 2, 2, 2, 255}));

  // Damage anywhere is refused by libpng's own reading, with its text.
  const Bytes good = png_with_every_filter(7, 11, 6, Bytes(7 * 11 * 4, 99), 40);
  Bytes bad_crc = good;
  // The last 12 bytes are the IEND chunk and the 4 before them the CRC of the last IDAT, so 20
  // from the end reaches the data when that chunk holds at least 4 bytes of it.
  bad_crc[bad_crc.size() - 20] ^= 0xFF;  // inside the last IDAT's data or CRC
  Bytes bad_filter = png_header(2, 1, 0);
  {
    // One row of two gray samples behind filter type 9, while PNG defines 0 to 4. The stream and
    // the chunk CRCs are valid, so the filter byte alone is the cause of the refusal.
    const Bytes filtered = {9, 1, 2};
    uLongf size = compressBound(filtered.size());
    Bytes stream(size);
    compress2(stream.data(), &size, filtered.data(), filtered.size(), 6);
    stream.resize(size);
    put_chunk(bad_filter, "IDAT", stream);
    put_chunk(bad_filter, "IEND", {});
  }
  for (const Bytes& file : {bad_crc, bad_filter}) {
    const auto image = decode_image_memory(file);
    ASSERT_FALSE(image.has_value());
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the prefix.
    EXPECT_EQ(image.error().rfind("PNG illisible : ", 0), 0u) << image.error();
  }
}

TEST(DecodeImage, PngPaletteSixteenBitAndInterlaced) {
  // Palette with a transparent entry, at 4 bits a pixel: 3 pixels in one row.
  const Bytes indexed = make_png_classic(3, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {0x01, 0x20},
                                         {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {255, 0});
  // At 4 bits a pixel the high half comes first: 0x01 holds indices 0 and 1, and 0x20 holds index
  // 2 and four bits of padding.
  const auto pal = decode_image_memory(indexed);
  ASSERT_TRUE(pal.has_value()) << pal.error();
  EXPECT_EQ(pal->pixels, (Bytes{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255}));

  // 16-bit gray with alpha, interlaced, 2 x 2: samples reduced to their nearest 8-bit value
  // (0xABCD / 257 = 171.1).
  const Bytes deep = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0xFF, 0xFF,
                      0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0x00, 0x00};
  const auto gray = decode_image_memory(
      make_png_classic(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, deep, {}, {}));
  ASSERT_TRUE(gray.has_value()) << gray.error();
  // Alpha is reduced in the same way as gray: 0x8080 / 257 is exactly 128. The last pixel keeps
  // its gray 0xAB although its alpha is 0.
  EXPECT_EQ(gray->pixels, (Bytes{255, 255, 255, 128, 0, 0, 0, 255,
                                 0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 0}));
}

TEST(DecodeImage, JpegColourAndGray) {
  // One flat colour, so JPEG's losses amount to little more than rounding and a tolerance of 3 is
  // enough.
  Bytes rgb(16 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    rgb[i + 1] = 100;
    rgb[i + 2] = 50;
  }
  const auto colour = decode_image_memory(make_jpeg(16, 16, 3, rgb, 150));
  ASSERT_TRUE(colour.has_value()) << colour.error();
  ASSERT_EQ(colour->pixels.size(), 16u * 16u * 4u);
  const std::uint8_t* p = colour->pixels.data() + colour->pixel_offset(7, 9);
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 100, 3);
  EXPECT_NEAR(p[2], 50, 3);
  EXPECT_EQ(p[3], 255);

  const auto gray = decode_image_memory(make_jpeg(8, 8, 1, Bytes(64, 90), 72));
  ASSERT_TRUE(gray.has_value()) << gray.error();
  const std::uint8_t* g = gray->pixels.data() + gray->pixel_offset(3, 3);
  EXPECT_NEAR(g[0], 90, 2);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[0], g[2]);
  EXPECT_EQ(g[3], 255);

  // CMYK with an Adobe marker stores its inks inverted: each channel times K gives RGB. Large
  // enough to be turned into RGB in several pieces.
  const std::uint32_t cmyk_w = 600, cmyk_h = 500;
  Bytes cmyk(std::size_t{cmyk_w} * cmyk_h * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) cmyk[i] = 200, cmyk[i + 1] = 100, cmyk[i + 2] = 50, cmyk[i + 3] = 128;
  const auto inks = decode_image_memory(make_jpeg(cmyk_w, cmyk_h, 4, cmyk, 72));
  ASSERT_TRUE(inks.has_value()) << inks.error();
  // Four ink bytes a pixel become four RGBA bytes, so both buffers have 600 x 500 x 4 bytes.
  ASSERT_EQ(inks->pixels.size(), cmyk.size());
  for (std::size_t i = 0; i < inks->pixels.size(); i += 4) {
    ASSERT_NEAR(inks->pixels[i], 100, 3) << i;  // 200 x 128 / 255
    ASSERT_NEAR(inks->pixels[i + 1], 50, 3) << i;
    ASSERT_NEAR(inks->pixels[i + 2], 25, 3) << i;
    ASSERT_EQ(inks->pixels[i + 3], 255) << i;
  }

  // libjpeg's own JFIF header carries the density.
  const auto dpi = source_dpi_of_bytes(make_jpeg(8, 8, 1, Bytes(64, 90), 150));
  ASSERT_TRUE(dpi.has_value());
  // Exact equality is possible because a density in dots per inch needs no conversion, unlike one
  // per centimetre or per metre.
  EXPECT_EQ(*dpi, 150.0f);
}

// 20000 x 20000 pixels of RGBA would take 1.6 billion bytes. Each file holds far too little data
// for its stated size, so the error must speak of the size and not of truncated data, which shows
// that the size is checked first.
TEST(DecodeImage, OversizedPicturesAreRefusedFromTheirHeader) {
  Bytes png = png_header(20000, 20000, 6);
  put_chunk(png, "IDAT", {0x78, 0x9C, 0, 0});
  put_chunk(png, "IEND", {});

  Bytes gif;
  put_text(gif, "GIF89a", 6);
  put_u16(gif, 65535, true);
  put_u16(gif, 65535, true);
  // Three zero bytes finish the screen descriptor and 0x3B ends the file. There is no image in it,
  // so only the screen size can cause the refusal.
  gif.insert(gif.end(), {0, 0, 0, 0x3B});

  Bytes bmp = make_bmp();
  // Only the two low bytes of the little-endian width and height are replaced; the pixel data
  // stays that of the 2 x 2 picture.
  bmp[18] = 0x20;  // width 20000 (0x4E20)
  bmp[19] = 0x4E;
  bmp[22] = 0x20;  // height 20000
  bmp[23] = 0x4E;

  for (const Bytes& file : {png, gif, bmp}) {
    const auto image = decode_image_memory(file);
    ASSERT_FALSE(image.has_value());
    EXPECT_NE(image.error().find("trop grande"), std::string::npos) << image.error();
  }
}

TEST(ResizeRgba, KeepsFlatColourAndSizes) {
  RgbaImage flat;
  flat.width = 37;
  flat.height = 23;
  for (std::uint32_t i = 0; i < flat.width * flat.height; ++i) {
    flat.pixels.insert(flat.pixels.end(), {12, 200, 90, 255});
  }
  for (const ResizeFilter filter : {ResizeFilter::Triangle, ResizeFilter::Lanczos3}) {
    // One size shrinks, one enlarges and one equals the source. Exact equality requires the filter
    // weights to sum to one for each output pixel, also at the borders, where part of the filter
    // falls outside the picture, and with the negative lobes of Lanczos.
    for (const auto& [w, h] : {std::pair{10u, 7u}, std::pair{80u, 50u}, std::pair{37u, 23u}}) {
      const RgbaImage out = resize_rgba(flat, w, h, filter);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        ASSERT_EQ(out.pixels[i], 12);
        ASSERT_EQ(out.pixels[i + 1], 200);
        ASSERT_EQ(out.pixels[i + 2], 90);
        ASSERT_EQ(out.pixels[i + 3], 255);
      }
    }
  }
}

TEST(ResizeRgba, HalvingAStepAveragesAcrossIt) {
  // A 4 x 1 step from black to white halves to two pixels mirrored about the middle.
  RgbaImage step;
  step.width = 4;
  step.height = 1;
  step.pixels = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  const RgbaImage out = resize_rgba(step, 2, 1, ResizeFilter::Triangle);
  ASSERT_EQ(out.pixels.size(), 8u);
  EXPECT_LT(out.pixels[0], 128);
  EXPECT_GT(out.pixels[4], 128);
  // The step is symmetric, so the two grays must complement each other: if the left one were 36,
  // the right one would have to be 219. A filter shifted to one side would break the sum.
  EXPECT_EQ(out.pixels[0] + out.pixels[4], 255);
  EXPECT_EQ(out.pixels[3], 255);
}

TEST(ResizeRgba, TheColourTransparentPixelsHideReachesNoOutputPixel) {
  // A red disc at 60 % alpha on a transparent ground, the ground hiding black in one copy and
  // white in the other: shrunk or enlarged, both give the same pixels, and the disc keeps its red.
  auto disc = [](std::uint8_t hidden) {
    RgbaImage picture;
    picture.width = 41;
    picture.height = 29;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        // The centre (20, 14) is the middle of the 41 x 29 picture, and the disc reaches at most 9
        // pixels from it, which leaves a transparent border on all sides.
        const int dx = static_cast<int>(x) - 20, dy = static_cast<int>(y) - 14;
        const bool inside = dx * dx + dy * dy < 100;
        if (inside) picture.pixels.insert(picture.pixels.end(), {220, 30, 40, 153});
        else picture.pixels.insert(picture.pixels.end(), {hidden, hidden, hidden, 0});
      }
    }
    return picture;
  };
  const RgbaImage on_black = disc(0), on_white = disc(255);
  for (const ResizeFilter filter : {ResizeFilter::Triangle, ResizeFilter::Lanczos3}) {
    for (const auto& [w, h] : {std::pair{13u, 9u}, std::pair{20u, 14u}, std::pair{83u, 59u}}) {
      const RgbaImage a = resize_rgba(on_black, w, h, filter);
      const RgbaImage b = resize_rgba(on_white, w, h, filter);
      // Colours have to be weighted by alpha for this to hold. Averaging a disc pixel with a
      // hidden white one gives a red of 237 without weighting, but (220 x 153 + 255 x 0) / 153 =
      // 220 with it. Pixels of alpha 0 are compared too, so hidden colour may not survive there
      // either.
      ASSERT_EQ(a.pixels, b.pixels) << w << " x " << h;
      for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        // Dividing by a very small alpha enlarges rounding errors, so the colour of nearly
        // invisible pixels is not held to the tolerance; their equality in both copies was checked
        // above.
        if (a.pixels[i + 3] < 8) continue;
        // Where anything shows, it is the disc's colour, not a mix with the ground's.
        EXPECT_NEAR(a.pixels[i], 220, 3) << i / 4;
        EXPECT_NEAR(a.pixels[i + 1], 30, 3) << i / 4;
        EXPECT_NEAR(a.pixels[i + 2], 40, 3) << i / 4;
      }
    }
  }
}

}  // namespace
}  // namespace ondarine
