#include "input/jpeg_watch.hpp"

#include <jerror.h>

namespace ondarine::decoders {

namespace {

void jpeg_on_error(j_common_ptr info) {
  auto* watch = reinterpret_cast<JpegWatch*>(info->err);
  (*info->err->format_message)(info, watch->message);
  watch->code = info->err->msg_code;
  jpeg_stop(info, JpegStop::Library);
}

// libjpeg's own handler passes on only the first warning of a stream; every one is judged here, so
// that a tolerated warning hides no damage after it.
void jpeg_on_warning(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* watch = reinterpret_cast<JpegWatch*>(info->err);
  const int code = info->err->msg_code;
  const std::uint64_t stray_bytes = code == JWRN_EXTRANEOUS_DATA ? static_cast<unsigned>(info->err->msg_parm.i[0]) : 0;
  const std::optional<PictureFault> fault =
      jpeg_warning_fault(code, stray_bytes, watch->in_header ? JpegPlace::Header : JpegPlace::CodedData);
  if (!fault) return;
  (*info->err->format_message)(info, watch->message);
  watch->code = code;
  jpeg_stop(info, *fault == PictureFault::Truncated ? JpegStop::Truncated : JpegStop::Damaged);
}

void jpeg_on_message(j_common_ptr) {}

// Called as the scans are read; libjpeg itself sets no bound on their number.
void jpeg_on_progress(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_jpeg_scans) {
    jpeg_stop(info, JpegStop::TooManyScans);
  }
}

}  // namespace

void watch_jpeg(jpeg_decompress_struct* info, JpegWatch* watch) {
  info->err = jpeg_std_error(&watch->manager);
  watch->manager.error_exit = jpeg_on_error;
  watch->manager.output_message = jpeg_on_message;
  watch->manager.emit_message = jpeg_on_warning;
  watch->progress.progress_monitor = jpeg_on_progress;
  watch->message[0] = '\0';
  watch->code = 0;
  watch->stop = JpegStop::None;
  watch->in_header = true;
  watch->frame_width = 0;
  watch->frame_height = 0;
}

void watch_progress(jpeg_decompress_struct* info, JpegWatch* watch) {
  info->progress = &watch->progress;
  // libjpeg has no store beyond memory: arrays that do not fit fail with "backing store not
  // supported" before they are taken.
  info->mem->max_memory_to_use = static_cast<long>(jpeg_memory_limit);
}

[[noreturn]] void jpeg_stop(j_common_ptr info, JpegStop stop) {
  auto* watch = reinterpret_cast<JpegWatch*>(info->err);
  watch->stop = stop;
  std::longjmp(watch->jump, 1);
}

PictureFault jpeg_failure_fault(int code) {
  switch (code) {
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
      return PictureFault::Unsupported;
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
      return PictureFault::MemoryShort;
    default:
      return PictureFault::Damaged;
  }
}

}  // namespace ondarine::decoders
