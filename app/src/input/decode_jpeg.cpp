#include "input/decoder_common.hpp"

#include "base/parallel.hpp"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace ondarine::decoders {

namespace {

// Real encoders write at most a few dozen scans (ten for libjpeg's own progression). Each scan
// makes a pass over the whole picture, so a file that repeats a scan hundreds of times costs far
// more time than its size.
constexpr int max_jpeg_scans = 100;

// Each scan visits every 8 x 8 block of the components it codes, and a scan of end-of-band runs
// codes 32767 blocks in two bytes: a few hundred bytes make a pass over the largest picture. The
// work of all scans is bounded by 32 passes over one component of the largest picture accepted
// (2^21 blocks): libjpeg's own progression makes 14 such passes in YCbCr, 24 in CMYK.
constexpr std::uint64_t max_jpeg_block_visits = std::uint64_t{32} * (max_decoded_bytes / 4 / 64);

// Why a decode stopped before its end.
enum class JpegStop : std::uint8_t { None, Library, Truncated, TooManyScans, DataTooShort, SizeRefused, NoRgba, NoMemory };

struct JpegError {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;
  JpegStop stop;
  std::uint64_t refused_width;
  std::uint64_t refused_height;
};

[[noreturn]] void jpeg_stop(j_common_ptr info, JpegStop stop) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  error->stop = stop;
  std::longjmp(error->jump, 1);
}

void jpeg_on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  error->code = info->err->msg_code;
  jpeg_stop(info, JpegStop::Library);
}

// libjpeg only warns when the data ends early or a scan stops short, then fills the rest of
// the picture with gray; such a picture is refused instead. Other warnings are ignored.
void jpeg_on_warning(j_common_ptr info, int level) {
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) return;
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  error->code = code;
  jpeg_stop(info, code == JWRN_JPEG_EOF ? JpegStop::Truncated : JpegStop::Library);
}

void jpeg_on_message(j_common_ptr) {}

// Called as the scans are read; libjpeg itself sets no bound on their number.
void jpeg_on_progress(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_jpeg_scans) {
    jpeg_stop(info, JpegStop::TooManyScans);
  }
}

// The fewest bytes of Huffman-coded data that can hold every 8 x 8 block of a width x height
// picture under the frame's sampling: in a sequential scan each block of each component takes at
// least a DC code and an end-of-block code of one bit each; a progressive file's first scans take
// at least one bit for each block of its first component. Arithmetic coding has no such floor.
std::uint64_t least_coded_bytes(const jpeg_decompress_struct& info, std::uint64_t width, std::uint64_t height) {
  if (info.arith_code) return 0;
  std::uint64_t bits = 0;
  const int components = info.progressive_mode ? std::min(info.num_components, 1) : info.num_components;
  for (int c = 0; c < components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    // As libjpeg counts a component's blocks.
    const std::uint64_t across = (width * component.h_samp_factor + 8 * info.max_h_samp_factor - 1) /
                                 (8 * std::uint64_t(info.max_h_samp_factor));
    const std::uint64_t down = (height * component.v_samp_factor + 8 * info.max_v_samp_factor - 1) /
                               (8 * std::uint64_t(info.max_v_samp_factor));
    bits += across * down * (info.progressive_mode ? 1 : 2);
  }
  return bits / 8;
}

// The scans of the file and the 8 x 8 blocks they visit, from a walk over its markers: each scan
// header names its components, whose blocks the frame header has set; the coded data after it runs
// to the next marker that is neither a stuffed 0xFF nor a restart.
struct ScanWork {
  std::uint64_t scans = 0;
  std::uint64_t block_visits = 0;
};

ScanWork scan_work(Bytes bytes, const jpeg_decompress_struct& info) {
  ScanWork work;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker == 0xD9) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (length < 2) break;
    const std::size_t end = std::min(at + 2 + length, bytes.size());
    if (marker == 0xDA) {
      ++work.scans;
      const std::size_t in_scan = at + 4 < end ? bytes[at + 4] : 0;
      for (std::size_t i = 0; i < in_scan && at + 5 + 2 * i < end; ++i) {
        for (int c = 0; c < info.num_components; ++c) {
          const jpeg_component_info& component = info.comp_info[c];
          if (component.component_id == bytes[at + 5 + 2 * i]) {
            work.block_visits += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
          }
        }
      }
      at = end;
      while (at + 1 < bytes.size()) {
        const void* mark = std::memchr(bytes.data() + at, 0xFF, bytes.size() - 1 - at);
        if (mark == nullptr) {
          at = bytes.size();
          break;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data());
        const std::uint8_t next = bytes[at + 1];
        if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
        ++at;
      }
      continue;
    }
    at = end;
  }
  return work;
}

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
  error->progress.progress_monitor = jpeg_on_progress;
  error->code = 0;
  error->stop = JpegStop::None;
  error->refused_width = 0;
  error->refused_height = 0;
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &error->progress;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (size_refusal(info.image_width, info.image_height)) {
    error->refused_width = info.image_width;
    error->refused_height = info.image_height;
    jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::SizeRefused);
  }
  // A header that declares far more blocks than the file can code is refused before libjpeg or
  // this decoder take memory for them.
  if (least_coded_bytes(info, info.image_width, info.image_height) > bytes.size()) jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::DataTooShort);
  // libjpeg reads every scan of a progressive file before its first row comes out: their work is
  // judged from the markers before it starts.
  const ScanWork work = scan_work(bytes, info);
  if (work.scans > max_jpeg_scans || work.block_visits > max_jpeg_block_visits) {
    jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::TooManyScans);
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_components != 4) jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::NoRgba);
  // Rows are added as they are decoded: a file that ends early has touched only those.
  bool no_memory = false;
  try {
    *out = image_with_room(info.output_width, info.output_height);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  if (no_memory) jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::NoMemory);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    out->pixels.resize(out->pixels.size() + stride);
    JSAMPROW row = out->pixels.data() + out->pixels.size() - stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  *inks = !cmyk ? CmykInks::None : info.saw_Adobe_marker ? CmykInks::Inverted : CmykInks::Plain;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// libjpeg's failures that name a kind of file it does not read, not a damaged one.
bool names_unsupported_jpeg(int code) {
  switch (code) {
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::uint64_t> jpeg_least_coded_bytes(Bytes stream, std::uint32_t width, std::uint32_t height) {
  JpegError error{};
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_on_error;
  error.manager.output_message = jpeg_on_message;
  error.manager.emit_message = jpeg_on_warning;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  const std::uint64_t least =
      least_coded_bytes(info, std::max<std::uint32_t>(width, info.image_width), std::max<std::uint32_t>(height, info.image_height));
  jpeg_destroy_decompress(&info);
  return least;
}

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
  switch (error.stop) {
    case JpegStop::SizeRefused: return std::unexpected(*size_refusal(error.refused_width, error.refused_height));
    case JpegStop::Truncated:
    case JpegStop::DataTooShort: return refusal(PictureFault::Truncated, ImageFormat::Jpeg);
    case JpegStop::TooManyScans: return refusal(PictureFault::TooManyScans, ImageFormat::Jpeg);
    case JpegStop::NoRgba: return refusal(PictureFault::Unsupported, ImageFormat::Jpeg);
    case JpegStop::NoMemory: return refusal(PictureFault::MemoryShort, ImageFormat::Jpeg);
    case JpegStop::None:
    case JpegStop::Library: break;
  }
  if (names_unsupported_jpeg(error.code)) return refusal(PictureFault::Unsupported, ImageFormat::Jpeg, error.message);
  return library_refusal(ImageFormat::Jpeg, bytes, error.message);
}

}  // namespace ondarine::decoders
