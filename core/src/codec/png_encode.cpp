#include "codec/png_encode.hpp"

#include "base/numeric.hpp"
#include "codec/codec_stop.hpp"

#include <png.h>

#include <limits>

namespace ondarine {

namespace {

constexpr const char* header_refused = "en-tête PNG";
constexpr const char* data_refused = "données PNG";

// libpng reports errors through a callback that must not return; which message applies depends
// on how far the encoder got, so the current stage travels in the error pointer.
struct WriteState {
  std::vector<std::uint8_t>* out = nullptr;
  const char* stage_message = header_refused;
};

void on_png_error(png_structp png, png_const_charp) {
  const auto* state = static_cast<const WriteState*>(png_get_error_ptr(png));
  codec_detail::stop(state != nullptr ? state->stage_message : header_refused);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void on_png_flush(png_structp) {}

bool valid_format(PngColor color, std::uint8_t bit_depth) {
  if (color == PngColor::Gray) return bit_depth == 8 || bit_depth == 1;
  if (color == PngColor::Rgb || color == PngColor::Rgba) return bit_depth == 8;
  return false;
}

}  // namespace

std::uint32_t png_pixels_per_metre(float dpi) {
  return round_to<std::uint32_t>(dpi / 0.0254f);
}

std::size_t png_row_bytes(std::uint32_t width, PngColor color, std::uint8_t bit_depth) {
  const std::size_t samples = color == PngColor::Rgba ? 4 : (color == PngColor::Rgb ? 3 : 1);
  const std::size_t bits = static_cast<std::size_t>(width) * samples * bit_depth;
  return (bits + 7) / 8;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, PngColor color,
                                     std::uint8_t bit_depth, std::span<const std::uint8_t> samples,
                                     std::optional<float> dpi) {
  // PNG dimensions are limited to 2^31 - 1.
  constexpr std::uint32_t max_side = 0x7FFFFFFFu;
  if (width == 0 || height == 0 || width > max_side || height > max_side ||
      !valid_format(color, bit_depth)) {
    codec_detail::stop(header_refused);
  }
  const std::size_t row_bytes = png_row_bytes(width, color, bit_depth);
  if (row_bytes != 0 && height > std::numeric_limits<std::size_t>::max() / row_bytes) {
    codec_detail::stop(data_refused);
  }
  if (samples.size() != row_bytes * height) codec_detail::stop(data_refused);

  std::vector<std::uint8_t> out;
  WriteState state{&out, header_refused};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (png == nullptr) codec_detail::stop(header_refused);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) codec_detail::stop(header_refused);

  png_set_write_fn(png, &state, on_png_write, on_png_flush);
  // The library's default width and height caps are far below the format's own limit.
  png_set_user_limits(png, max_side, max_side);
  png_set_IHDR(png, info, width, height, bit_depth,
               color == PngColor::Rgba  ? PNG_COLOR_TYPE_RGB_ALPHA
               : color == PngColor::Rgb ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi) {
    const std::uint32_t ppm = png_pixels_per_metre(*dpi);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);

  state.stage_message = data_refused;
  for (std::uint32_t y = 0; y < height; ++y) {
    // libpng takes a non-const row pointer but only reads it when writing.
    auto* row = const_cast<png_bytep>(samples.data() + static_cast<std::size_t>(y) * row_bytes);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> pack_1bit_rows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height) {
  const std::size_t w = width;
  if (w != 0 && height > std::numeric_limits<std::size_t>::max() / w) {
    codec_detail::stop(data_refused);
  }
  if (pixels.size() < w * height) codec_detail::stop(data_refused);
  const std::size_t row_bytes = (w + 7) / 8;
  std::vector<std::uint8_t> packed(row_bytes * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels.data() + y * w;
    std::uint8_t* dst = packed.data() + y * row_bytes;
    for (std::size_t x = 0; x < w; ++x) {
      if (src[x] >= 128) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  return packed;
}

std::vector<std::uint8_t> encode_png_1bit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::optional<float> dpi) {
  const std::vector<std::uint8_t> packed = pack_1bit_rows(pixels, width, height);
  return encode_png(width, height, PngColor::Gray, 1, packed, dpi);
}

}  // namespace ondarine
