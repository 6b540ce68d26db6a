#include "input/jpeg_pieces_check.hpp"

#include "input/jpeg_watch.hpp"

#include "base/parallel.hpp"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <mutex>

namespace ondarine::decoders {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Decodes one piece to its end marker, the tables read first; false, with the reason in `watch`,
// when it stops. Takes memory only through libjpeg, so it may run on a worker thread.
bool decodes_whole(Bytes tables, Bytes piece, JpegWatch* watch) {
  jpeg_decompress_struct info;
  watch_jpeg(&info, watch);
  if (setjmp(watch->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  watch_progress(&info, watch);
  if (!tables.empty()) {
    jpeg_mem_src(&info, tables.data(), static_cast<unsigned long>(tables.size()));
    // As libtiff, which takes a table stream that holds a picture as damaged.
    if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_TABLES_ONLY) {
      std::snprintf(watch->message, sizeof watch->message, "JPEGTables holds more than tables");
      jpeg_stop(reinterpret_cast<j_common_ptr>(&info), JpegStop::Damaged);
    }
  }
  jpeg_mem_src(&info, piece.data(), static_cast<unsigned long>(piece.size()));
  jpeg_read_header(&info, TRUE);
  watch->in_header = false;
  // libjpeg reads every coded bit at any size, so the piece is judged whole at an eighth of its
  // size, each block's samples its DC term alone; only the luma is turned into samples.
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  const bool luma = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = luma ? JCS_GRAYSCALE : info.jpeg_color_space;
  jpeg_start_decompress(&info);
  JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * static_cast<JDIMENSION>(info.output_components),
                                              static_cast<JDIMENSION>(info.rec_outbuf_height));
  while (info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(info.rec_outbuf_height));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

JpegPieceFault fault_of(const JpegWatch& watch) {
  switch (watch.stop) {
    case JpegStop::Truncated: return {PictureFault::Truncated, {}};
    case JpegStop::TooManyScans: return {PictureFault::TooManyScans, {}};
    case JpegStop::Library: return {jpeg_failure_fault(watch.code), watch.message};
    default: return {PictureFault::Damaged, watch.message};
  }
}

}  // namespace

std::optional<JpegPieceFault> jpeg_pieces_fault(Bytes tables, std::span<const Bytes> pieces) {
  // Every piece before the first one found wrong is decoded, and the fault kept is the one of the
  // lowest piece found wrong, so the one named is the same whatever the threads' order.
  std::atomic<std::size_t> first_wrong{pieces.size()};
  std::mutex kept_mutex;
  std::optional<JpegPieceFault> kept;
  parallel_for(pieces.size(), [&](std::size_t i) {
    if (i > first_wrong.load(std::memory_order_relaxed)) return;
    JpegWatch watch;
    if (decodes_whole(tables, pieces[i], &watch)) return;
    const std::lock_guard lock(kept_mutex);
    if (i < first_wrong.load()) {
      first_wrong.store(i);
      kept = fault_of(watch);
    }
  });
  return kept;
}

}  // namespace ondarine::decoders
