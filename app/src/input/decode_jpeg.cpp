#include "input/decoder_common.hpp"

#include "base/parallel.hpp"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

namespace ondarine::decoders {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  std::uint64_t refused_width;
  std::uint64_t refused_height;
};

void jpeg_on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg only warns when the data ends early or a scan stops short, then fills the rest of
// the picture with gray; such a picture is refused instead. Other warnings are ignored.
void jpeg_on_warning(j_common_ptr info, int level) {
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) return;
  auto* error = reinterpret_cast<JpegError*>(info->err);
  error->truncated = code == JWRN_JPEG_EOF;
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

void jpeg_on_message(j_common_ptr) {}

// Turns CMYK samples into RGB in place over the same RGBA row. Files with an Adobe marker store
// the inks inverted (255 = no ink), the common case for CMYK JPEGs.
void cmyk_row_to_rgba(std::uint8_t* row, std::size_t width, bool inverted) {
  for (std::size_t x = 0; x < width; ++x) {
    std::uint8_t* p = row + x * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

// How the samples of a CMYK file still have to be turned into RGB once it is decoded.
enum class CmykInks { None, Plain, Inverted };

bool jpeg_decode_into(Bytes bytes, JpegError* error, RgbaImage* out, CmykInks* inks) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error->manager);
  error->manager.error_exit = jpeg_on_error;
  error->manager.output_message = jpeg_on_message;
  error->manager.emit_message = jpeg_on_warning;
  error->truncated = false;
  error->refused_width = 0;
  error->refused_height = 0;
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (size_refusal(info.image_width, info.image_height)) {
    error->refused_width = info.image_width;
    error->refused_height = info.image_height;
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_components != 4) {
    std::snprintf(error->message, sizeof error->message, "conversion en RGBA impossible");
    jpeg_destroy_decompress(&info);
    return false;
  }
  *out = blank_image(info.output_width, info.output_height);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  *inks = !cmyk ? CmykInks::None : info.saw_Adobe_marker ? CmykInks::Inverted : CmykInks::Plain;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

Decoded decode_jpeg(Bytes bytes) {
  JpegError error{};
  RgbaImage image;
  CmykInks inks = CmykInks::None;
  if (jpeg_decode_into(bytes, &error, &image, &inks)) {
    if (inks != CmykInks::None) {
      const std::size_t stride = std::size_t{image.width} * 4;
      parallel_rows(image.height, std::max<std::size_t>(1, (std::size_t{1} << 20) / stride),
                    [&](std::size_t first, std::size_t end) {
                      for (std::size_t y = first; y < end; ++y) {
                        cmyk_row_to_rgba(image.pixels.data() + y * stride, image.width, inks == CmykInks::Inverted);
                      }
                    });
    }
    return image;
  }
  if (error.refused_width != 0 || error.refused_height != 0) {
    return std::unexpected(*size_refusal(error.refused_width, error.refused_height));
  }
  if (error.truncated) return std::unexpected(std::string("JPEG tronqué"));
  return std::unexpected(std::string("JPEG illisible : ") + error.message);
}

}  // namespace ondarine::decoders
