// libjpeg as both JPEG readers run it, the file reader and the check of a TIFF's JPEG strips and
// tiles: its failures, and the warnings of damaged coded data that it only warns of while it fills
// the picture as best it can, end the decode with the reason, judged by the one rule
// (jpeg_warning_fault) at every warning, not only the first.
#pragma once

#include "input/decoder_common.hpp"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace ondarine::decoders {

// Why a decode stopped before its end.
enum class JpegStop : std::uint8_t {
  None,
  Library,
  Truncated,
  Damaged,
  TooManyScans,
  DataTooShort,
  SizeRefused,
  PaddingRefused,  // a TIFF strip's frame past its picture's foot beyond what the reader takes
  NoRgba,
  NoMemory,
};

// What libjpeg reports to, and where a stop jumps back to. The caller calls setjmp(jump) before
// its first libjpeg call; after a jump, `stop` says why, and for a failure or a refused warning
// `code` and `message` hold libjpeg's.
struct JpegWatch {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;
  JpegStop stop;
  // Whether libjpeg is reading the segments before the first scan, where nothing is coded data
  // yet: set by the caller around jpeg_read_header.
  bool in_header;
  // The frame's size, for a frame refused for its size.
  std::uint32_t frame_width;
  std::uint32_t frame_height;
};

// Points `info` at `watch`, set for a new decode; before jpeg_create_decompress, which keeps the
// pointer. The progress monitor, which stops a stream past the most scans read, and the most memory
// that libjpeg may take for the frame's coefficients (what the largest picture accepted takes, so
// that a frame that claims more is refused when libjpeg sets them aside), are set by
// watch_progress once the object is created.
void watch_jpeg(jpeg_decompress_struct* info, JpegWatch* watch);
void watch_progress(jpeg_decompress_struct* info, JpegWatch* watch);

// What libjpeg may take for one frame: the coefficients that a progressive frame of the largest
// picture accepted keeps, 2 bytes for each sample of its 4 components (CMYK), and its rows' buffers.
inline constexpr std::uint64_t jpeg_memory_limit = 2 * max_decoded_bytes + (std::uint64_t{64} << 20);

// Leaves libjpeg's decode for the caller's setjmp, with the reason.
[[noreturn]] void jpeg_stop(j_common_ptr info, JpegStop stop);

// Real encoders write at most a few dozen scans (ten for libjpeg's own progression). Each scan
// makes a pass over the whole picture, so a stream that repeats a scan hundreds of times costs far
// more time than its size.
inline constexpr int max_jpeg_scans = 100;

// The fault of a libjpeg failure: a kind of stream it does not decode (unsupported), memory it
// could not have (memory short), else damaged data.
PictureFault jpeg_failure_fault(int code);

}  // namespace ondarine::decoders
