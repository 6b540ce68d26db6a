#include "input/decoder_common.hpp"
#include "input/orientation.hpp"
#include "input/jpeg_header.hpp"
#include "input/jpeg_watch.hpp"

#include "base/parallel.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace ondarine::decoders {

namespace {

// The side of the largest square picture accepted: 11585 pixels.
constexpr std::uint64_t largest_side() {
  std::uint64_t side = 1;
  while ((side + 1) * (side + 1) <= max_decoded_bytes / 4) ++side;
  return side;
}

// Each scan visits every 8 x 8 block of the components it codes, and a scan of end-of-band runs
// codes 32767 blocks in two bytes: a few hundred bytes make a pass over the largest picture. The
// work of all scans is bounded by 32 passes over one component of the largest square picture,
// 1449 x 1449 blocks: libjpeg's own progression makes 14 such passes in YCbCr, 24 in CMYK.
constexpr std::uint64_t max_jpeg_block_visits = 32 * ((largest_side() + 7) / 8) * ((largest_side() + 7) / 8);

// libjpeg's reports, and the size of a picture refused from its header, kept where a stop's jump
// leaves them.
struct JpegError {
  JpegWatch watch;  // first, so that libjpeg's pointer to its error manager is a pointer to the whole
  std::uint64_t refused_width;
  std::uint64_t refused_height;
};

// A stream's cost is read from its header alone, whatever libjpeg warns of there: its coded data
// is judged when it is decoded.
void jpeg_ignore_warning(j_common_ptr, int) {}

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

// The scans of the file and the 8 x 8 blocks they visit, from a walk over its markers made as
// libjpeg reads them, so that no byte libjpeg steps over hides a scan from the count.
struct ScanWork {
  std::uint64_t scans = 0;
  std::uint64_t block_visits = 0;
};

// The blocks that a scan of the named components visits: each component's own in a scan of one,
// whole MCUs in an interleaved scan, as libjpeg decodes them.
std::uint64_t scan_blocks(const jpeg_decompress_struct& info, Bytes selectors) {
  std::uint64_t blocks = 0;
  const std::uint64_t mcus_across = (info.image_width + 8 * std::uint64_t(info.max_h_samp_factor) - 1) / (8 * std::uint64_t(info.max_h_samp_factor));
  const std::uint64_t mcus_down = (info.image_height + 8 * std::uint64_t(info.max_v_samp_factor) - 1) / (8 * std::uint64_t(info.max_v_samp_factor));
  for (const std::uint8_t selector : selectors) {
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& component = info.comp_info[c];
      if (component.component_id != selector) continue;
      blocks += selectors.size() == 1
                    ? std::uint64_t{component.width_in_blocks} * component.height_in_blocks
                    : mcus_across * component.h_samp_factor * mcus_down * component.v_samp_factor;
    }
  }
  return blocks;
}

// libjpeg reads a file as markers, each found past whatever bytes come before it (a scan's coded
// data too), until its end marker. Markers below 0xC0, restarts and a second start marker take no
// length (libjpeg refuses most of them between segments, but steps over them inside restart data);
// every other marker is followed by a length that counts itself, a length below 2 taken as 2, as
// libjpeg skips an application segment or a comment that says less.
ScanWork scan_work(Bytes bytes, const jpeg_decompress_struct& info) {
  ScanWork work;
  std::size_t at = 2;
  for (;;) {
    const std::size_t code = next_marker_code(bytes, at);
    if (code >= bytes.size()) break;
    const std::uint8_t marker = bytes[code];
    at = code + 1;
    if (marker == 0xD9) break;
    if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (at + 2 > bytes.size()) break;
    const std::size_t length = std::max<std::size_t>((std::size_t{bytes[at]} << 8) | bytes[at + 1], 2);
    const std::size_t end = std::min(at + length, bytes.size());
    if (marker == 0xDA) {
      // The number of components, then a selector and tables for each: four at most.
      ++work.scans;
      std::uint8_t selectors[4];
      std::size_t count = 0;
      const std::size_t in_scan = at + 2 < end ? bytes[at + 2] : 0;
      for (std::size_t i = 0; i < in_scan && count < 4 && at + 3 + 2 * i < end; ++i) selectors[count++] = bytes[at + 3 + 2 * i];
      work.block_visits += scan_blocks(info, Bytes(selectors, count));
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
  watch_jpeg(&info, &error->watch);
  error->refused_width = 0;
  error->refused_height = 0;
  if (setjmp(error->watch.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  watch_progress(&info, &error->watch);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  error->watch.in_header = false;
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
  if (jpeg_work_refused(work.scans, work.block_visits)) {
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

}  // namespace

std::optional<JpegStreamCost> jpeg_stream_cost(Bytes stream, std::uint32_t width, std::uint32_t height) {
  JpegWatch watch{};
  jpeg_decompress_struct info;
  watch_jpeg(&info, &watch);
  watch.manager.emit_message = jpeg_ignore_warning;
  if (setjmp(watch.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  JpegStreamCost cost;
  cost.least_coded_bytes =
      least_coded_bytes(info, std::max<std::uint32_t>(width, info.image_width), std::max<std::uint32_t>(height, info.image_height));
  const ScanWork work = scan_work(stream, info);
  cost.scans = work.scans;
  cost.block_visits = work.block_visits;
  cost.frame_rows = info.image_height;
  jpeg_destroy_decompress(&info);
  return cost;
}

bool jpeg_work_refused(std::uint64_t scans, std::uint64_t block_visits) {
  return scans > max_jpeg_scans || block_visits > max_jpeg_block_visits;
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
    return seen_picture(std::move(image), jpeg_exif_orientation(bytes));
  }
  switch (error.watch.stop) {
    case JpegStop::SizeRefused: {
      const PictureSides seen = seen_sides(jpeg_exif_orientation(bytes), error.refused_width, error.refused_height);
      return std::unexpected(*size_refusal(seen.width, seen.height));
    }
    case JpegStop::Truncated:
    case JpegStop::DataTooShort: return refusal(PictureFault::Truncated, ImageFormat::Jpeg);
    case JpegStop::Damaged: return refusal(PictureFault::Damaged, ImageFormat::Jpeg, error.watch.message);
    case JpegStop::TooManyScans: return refusal(PictureFault::TooManyScans, ImageFormat::Jpeg);
    case JpegStop::NoRgba: return refusal(PictureFault::Unsupported, ImageFormat::Jpeg);
    case JpegStop::NoMemory: return refusal(PictureFault::MemoryShort, ImageFormat::Jpeg);
    case JpegStop::None:
    case JpegStop::Library:
    case JpegStop::PaddingRefused: break;
  }
  if (jpeg_failure_fault(error.watch.code) == PictureFault::Unsupported) {
    return refusal(PictureFault::Unsupported, ImageFormat::Jpeg, error.watch.message);
  }
  return library_refusal(ImageFormat::Jpeg, bytes, error.watch.message);
}

}  // namespace ondarine::decoders
