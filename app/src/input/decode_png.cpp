#include "input/png_layout.hpp"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace ondarine::decoders {

namespace {

// libpng leaves an error by a long jump; the function holding the jump point owns no object with
// a destructor, and its output lives in the caller.

struct PngSource {
  Bytes bytes;
  std::size_t position = 0;
  char message[256] = {};
  bool truncated = false;
  bool refused_size = false;
  bool wrong_check = false;  // the image data's Adler-32 is wrong
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

void png_on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng only warns when the image data's Adler-32 is wrong, once every row is read: the picture
// is refused all the same, since some of its pixels are damaged.
void png_on_warning(png_structp png, png_const_charp message) {
  if (std::strstr(message, "incorrect data check") == nullptr) return;
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  source->wrong_check = true;
  std::snprintf(source->message, sizeof source->message, "%s", message);
}

void png_on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length == 0) return;
  if (length > source->bytes.size() - source->position) {
    source->truncated = true;
    png_error(png, "fin de fichier inattendue");
  }
  std::memcpy(out, source->bytes.data() + source->position, length);
  source->position += length;
}

bool png_decode_into(PngSource* source, RgbaImage* out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, source, png_on_error, png_on_warning);
  if (png == nullptr) {
    std::snprintf(source->message, sizeof source->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, source, png_on_read);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  // Only the header, the palette, the transparency and the image data make the picture: no
  // transform asked for here reads another chunk. libpng would inflate every compressed text (up to
  // 8 MB each, twice: once to size it) and keep texts, profiles and palette suggestions, up to a
  // thousand chunks; every other chunk is read past instead, so that reading costs no more than
  // the file's bytes.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (size_refusal(width, height)) {
    source->refused_size = true;
    source->width = width;
    source->height = height;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_expand(png);  // palette to RGB, low-depth gray to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
    png_error(png, "conversion en RGBA impossible");
  }
  // Rows read once grow the picture as they come, so that its memory is touched only by decoded
  // pixels; interlaced passes each fill part of every row, which must be there from the start.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  bool no_memory = false;
  try {
    if (passes > 1) {
      *out = blank_image(width, height);
    } else {
      out->width = width;
      out->height = height;
      out->pixels.reserve(row_bytes * height);
    }
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  if (no_memory) png_error(png, "out of memory");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (passes == 1) out->pixels.resize(out->pixels.size() + row_bytes);  // within the reserve
      png_read_row(png, out->pixels.data() + static_cast<std::size_t>(y) * row_bytes, nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return !source->wrong_check;
}

// Deflate turns one byte into at most 1032 (a match of 258 bytes takes two bits at best).
constexpr std::uint64_t max_inflate_ratio = 1032;

// A file whose image data is too short to fill the picture its header declares is refused
// before any memory is taken for it. Anything else wrong in the header is left to the readers.
bool data_too_short(const PngLayout& png) {
  if (!png.header || png.samples == 0) return false;
  const unsigned depth = png.depth;
  if (depth == 0 || depth > 16 || (depth & (depth - 1)) != 0 || size_refusal(png.width, png.height)) return false;
  const std::uint64_t width = png.width, height = png.height;
  const std::uint64_t bits = std::uint64_t{png.samples} * depth;
  // An interlaced picture's passes hold at least every pixel's bits once.
  const std::uint64_t needed =
      png.interlace != 0 ? width * height * bits / 8 : ((width * bits + 7) / 8 + 1) * height;
  return png.image_data_bytes * max_inflate_ratio < needed;
}

}  // namespace

Decoded decode_png(Bytes bytes) {
  const PngLayout layout = read_png_layout(bytes);
  if (data_too_short(layout)) return refusal(PictureFault::Truncated, ImageFormat::Png);
  if (std::optional<RgbaImage> plain = decode_plain_png(layout)) return std::move(*plain);
  PngSource source;
  source.bytes = bytes;
  RgbaImage image;
  if (png_decode_into(&source, &image)) return image;
  if (source.refused_size) return std::unexpected(*size_refusal(source.width, source.height));
  if (source.truncated) return refusal(PictureFault::Truncated, ImageFormat::Png);
  return library_refusal(ImageFormat::Png, bytes, source.message);
}

}  // namespace ondarine::decoders
