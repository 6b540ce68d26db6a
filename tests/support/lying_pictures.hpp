// Valid pictures turned hostile for the decoder tests and the benchmarks: small files whose
// headers declare 11585 x 11585 pixels, a progressive JPEG that repeats one scan, an animation
// whose canvas is far larger than its one frame. Made by the formats' own libraries, then edited.
#pragma once

#include <webp/encode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_writers.hpp"

namespace ondarine::lying_pictures {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t lie = 11585;
inline constexpr std::uint32_t side = 16;

inline void put_text(Bytes& out, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes noise(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 2463534242u;
  for (std::uint8_t& b : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

inline Bytes encode_jpeg(int width, int height, int components, bool progressive) {
  return picture_writers::jpeg_file(width, height, components,
                                    noise(static_cast<std::size_t>(width) * height * components), 90, progressive, 72);
}

// Where the marker `code` starts (its 0xFF byte), from the start of the file.
inline std::size_t marker_at(const Bytes& file, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t at = from; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == code) return at;
  }
  return 0;
}

inline Bytes jpeg_claiming(int components, bool progressive) {
  Bytes file = encode_jpeg(side, side, components, progressive);
  const std::size_t frame = marker_at(file, progressive ? 0xC2 : 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    file[at] = static_cast<std::uint8_t>(lie >> 8);
    file[at + 1] = static_cast<std::uint8_t>(lie & 0xFF);
  }
  return file;
}

inline Bytes webp_claiming(bool lossless) {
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

// A GIF of two colours whose screen and one frame declare width x height, its image data the
// three LZW codes of a single pixel.
inline Bytes gif_claiming(std::uint32_t width = lie, std::uint32_t height = lie) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&file](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(width), put16(height);
  file.insert(file.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global table of 2 colours
  file.push_back(0x2C);
  put16(0), put16(0), put16(width), put16(height);
  // No local table; codes of 3 bits: clear (4), pixel 0, end (5).
  file.insert(file.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return file;
}

// A progressive JPEG whose second scan, the first one of luma AC coefficients, is repeated
// `repeats` more times in place: each copy sets the same coefficients again, so the file stays
// valid, and libjpeg only warns of the odd progression.
inline Bytes jpeg_repeating_a_scan(int width, int height, int repeats) {
  Bytes file = encode_jpeg(width, height, 3, true);
  const std::size_t second = marker_at(file, 0xDA, marker_at(file, 0xDA) + 2);
  // The scan runs to the next marker that is neither a stuffed 0xFF nor a restart.
  std::size_t end = second + 2;
  while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0)) ++end;
  const Bytes scan(file.begin() + static_cast<std::ptrdiff_t>(second), file.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 0; i < repeats; ++i) file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), scan.begin(), scan.end());
  return file;
}

// One 4 x 4 frame on a canvas of the given size.
inline Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  const Bytes rgba(4 * 4 * 4, 200);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 4, 4, 16, &encoded);
  const Bytes frame(encoded + 12, encoded + size);
  WebPFree(encoded);
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    put_text(out, type, 4);
    put_u32(out, static_cast<std::uint32_t>(data.size()));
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
  put_u32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace ondarine::lying_pictures
