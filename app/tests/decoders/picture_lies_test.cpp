// Small files whose headers declare 11585 x 11585 pixels, each made from a valid picture of
// 16 x 16 with its size changed: every reader refuses them from what their data can hold, under
// a bound of 64 MiB of address space, where a reader that took memory for the declared picture
// first would fail. A JPEG that repeats one scan hundreds of times is refused for its scans, and
// an animation's first frame costs one canvas, not three.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "picture_fixtures.hpp"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ondarine {
namespace {

using namespace picture_fixtures;

constexpr std::uint32_t lie = 11585;
constexpr std::uint32_t side = 16;

Bytes noise(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 2463534242u;
  for (std::uint8_t& b : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

Bytes encode_jpeg(int width, int height, int components, bool progressive) {
  const Bytes samples = noise(static_cast<std::size_t>(width) * height * components);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(y) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Where the marker `code` starts (its 0xFF byte), from the start of the file.
std::size_t marker_at(const Bytes& file, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t at = from; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  }
  ADD_FAILURE() << "no marker " << int{code};
  return 0;
}

Bytes jpeg_claiming(int components, bool progressive) {
  Bytes file = encode_jpeg(side, side, components, progressive);
  const std::size_t frame = marker_at(file, progressive ? 0xC2 : 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    file[at] = static_cast<std::uint8_t>(lie >> 8);
    file[at + 1] = static_cast<std::uint8_t>(lie & 0xFF);
  }
  return file;
}

Bytes webp_claiming(bool lossless) {
  const Bytes rgba = noise(side * side * 4);
  std::uint8_t* encoded = nullptr;
  // Without alpha, a lossy file is its VP8 chunk alone.
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), side, side, side * 4, &encoded)
                                    : WebPEncodeRGB(rgba.data(), side, side, side * 3, 90, &encoded);
  Bytes file(encoded, encoded + size);
  WebPFree(encoded);
  if (lossless) {
    // After "VP8L", its size and the signature byte: 14 bits of width - 1, 14 of height - 1.
    std::uint32_t bits = file[21] | (file[22] << 8) | (file[23] << 16) | (std::uint32_t{file[24]} << 24);
    bits = (bits & 0xF0000000u) | (lie - 1) | ((lie - 1) << 14);
    for (int i = 0; i < 4; ++i) file[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  } else {
    // After "VP8 ", its size, the frame tag and the start code: 14 bits of width, then height.
    for (const std::size_t at : {26, 28}) {
      file[at] = static_cast<std::uint8_t>(lie & 0xFF);
      file[at + 1] = static_cast<std::uint8_t>(lie >> 8);
    }
  }
  return file;
}

Bytes gif_claiming() {
  Bytes file = make_gif();
  auto put16 = [&file](std::size_t at, std::uint32_t v) {
    file[at] = static_cast<std::uint8_t>(v & 0xFF);
    file[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(6, lie);
  put16(8, lie);
  // Past the colour table and the extensions, to the frame's own size.
  std::size_t at = 13 + ((file[10] & 0x80) ? 3u << ((file[10] & 7) + 1) : 0u);
  while (file[at] == 0x21) {
    at += 2;
    while (file[at] != 0) at += file[at] + 1u;
    ++at;
  }
  EXPECT_EQ(file[at], 0x2C);
  put16(at + 5, lie);
  put16(at + 7, lie);
  return file;
}

// What decoding gives: the picture's size or the refusal's French text.
std::string decoded_text(const Bytes& file) {
  const auto image = decode_image_memory(file);
  return image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
}

struct Lie {
  const char* name;
  Bytes file;
  std::string refusal;  // in French
  // libwebp takes address space for a whole lossless picture before it reads a pixel, and
  // touches it only as the pixels come.
  std::uint64_t address_space_mib = 64;
};

std::vector<Lie> lies() {
  return {
      {"baseline JPEG, gray", jpeg_claiming(1, false), "JPEG tronqué"},
      {"baseline JPEG, RGB", jpeg_claiming(3, false), "JPEG tronqué"},
      {"baseline JPEG, CMYK", jpeg_claiming(4, false), "JPEG tronqué"},
      {"progressive JPEG, RGB", jpeg_claiming(3, true), "JPEG tronqué"},
      {"lossy WebP", webp_claiming(false), "WebP tronqué"},
      {"lossless WebP", webp_claiming(true), "WebP tronqué", 700},
      {"GIF with an 11585 x 11585 frame", gif_claiming(), "GIF tronqué"},
  };
}

TEST(PictureLies, HeadersDeclaringMoreThanTheDataHoldsAreRefused) {
  for (const Lie& l : lies()) {
    ASSERT_LT(l.file.size(), 2000u) << l.name;
    const auto image = read_picture_memory(l.file);
    ASSERT_FALSE(image.has_value()) << l.name << " read as " << image->width << " x " << image->height;
    EXPECT_EQ(image.error().fault, PictureFault::Truncated) << l.name;
    EXPECT_EQ(picture_failure_french(image.error()), l.refusal) << l.name;
  }
}

#if !defined(_WIN32)

// Resident memory in MiB: "VmHWM:" the peak, "VmRSS:" now.
double resident_mib(const char* field) {
  double kib = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::atof(line + std::strlen(field));
    }
    std::fclose(status);
  }
  return kib / 1024;
}

TEST(PictureLies, RefusedWithoutMemoryForTheDeclaredPicture) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  for (const Lie& l : lies()) {
    const std::string got = test_support::under_address_limit(l.address_space_mib << 20, [&] {
      // The peak of resident memory starts again from here.
      if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) std::fputs("5", refs), std::fclose(refs);
      const double before = resident_mib("VmRSS:");
      const std::string text = decoded_text(l.file);
      const double touched = resident_mib("VmHWM:") - before;
      return touched < 64 ? text : text + ", touching " + std::to_string(touched) + " MiB";
    });
    EXPECT_EQ(got, l.refusal) << l.name;
  }
}

#endif

// A progressive JPEG with one of its AC scans repeated `repeats` more times before its end.
Bytes jpeg_repeating_a_scan(int width, int height, int repeats) {
  Bytes file = encode_jpeg(width, height, 3, true);
  // The last scan refines AC coefficients; it runs from its SOS marker to the end of image.
  std::size_t last_scan = 0;
  for (std::size_t at = marker_at(file, 0xDA); at != 0 && at + 1 < file.size();) {
    last_scan = at;
    std::size_t next = at + 2;
    while (next + 1 < file.size() && !(file[next] == 0xFF && file[next + 1] == 0xDA)) ++next;
    at = next + 1 < file.size() ? next : 0;
  }
  const std::size_t end = file.size() - 2;
  const Bytes scan(file.begin() + static_cast<std::ptrdiff_t>(last_scan), file.begin() + static_cast<std::ptrdiff_t>(end));
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(PictureLies, AJpegOfHundredsOfScansIsRefused) {
  const Bytes plain = jpeg_repeating_a_scan(64, 64, 0);
  const auto read = read_picture_memory(plain);
  ASSERT_TRUE(read.has_value()) << picture_failure_french(read.error());
  // A few repeats are what some encoders' scripts come to: still read.
  EXPECT_TRUE(read_picture_memory(jpeg_repeating_a_scan(64, 64, 20)).has_value());
  const auto bomb = read_picture_memory(jpeg_repeating_a_scan(64, 64, 500));
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().fault, PictureFault::TooManyScans);
  EXPECT_EQ(picture_failure_french(bomb.error()), "JPEG illisible : trop de passes");
}

#if !defined(_WIN32)

// One 4 x 4 frame on a canvas of the given size.
Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const Bytes rgba(4 * 4 * 4, 200);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 4, 4, 16, &encoded);
  const Bytes frame(encoded + 12, encoded + size);
  WebPFree(encoded);
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    put_text(out, type, 4);
    put_u32(out, static_cast<std::uint32_t>(data.size()), true);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
  };
  auto put24 = [](Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)});
  };
  Bytes vp8x = {0x12, 0, 0, 0};  // animation and alpha
  put24(vp8x, canvas_width - 1);
  put24(vp8x, canvas_height - 1);
  Bytes anmf;
  put24(anmf, 2), put24(anmf, 1), put24(anmf, 3), put24(anmf, 3), put24(anmf, 100);
  anmf.push_back(0);
  anmf.insert(anmf.end(), frame.begin(), frame.end());
  Bytes body;
  put_text(body, "WEBP", 4);
  chunk(body, "VP8X", vp8x);
  chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  chunk(body, "ANMF", anmf);
  Bytes file;
  put_text(file, "RIFF", 4);
  put_u32(file, static_cast<std::uint32_t>(body.size()), true);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(PictureLies, AnAnimationsFirstFrameTakesOneCanvas) {
  // The frame sits at (4, 2) on a transparent canvas.
  const auto small = read_picture_memory(animated_webp(10, 8));
  ASSERT_TRUE(small.has_value()) << picture_failure_french(small.error());
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 2 && y < 6;
      const std::uint8_t* p = small->pixels.data() + small->pixel_offset(x, y);
      EXPECT_EQ(Bytes(p, p + 4), inside ? Bytes(4, 200) : Bytes(4, 0)) << x << ", " << y;
    }
  }
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // 11585 x 11585 RGBA is 537 MB: room for one canvas and a half, not for two.
  const std::uint64_t headroom = std::uint64_t{800} << 20;
  EXPECT_EQ(test_support::under_address_limit(headroom, [] { return decoded_text(animated_webp(lie, lie)); }),
            "11585 x 11585");
}

#endif

}  // namespace
}  // namespace ondarine
