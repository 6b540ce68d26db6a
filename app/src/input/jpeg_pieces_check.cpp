#include "input/jpeg_pieces_check.hpp"

#include "input/jpeg_watch.hpp"

#include "base/parallel.hpp"

#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ondarine::decoders {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The JPEGTables stream read once into a decompressor of its own, whose tables each piece is
// given in place of reading the stream again: a stream padded with stray bytes costs its reading
// once, not once a piece.
struct SharedTables {
  jpeg_decompress_struct info;
  JpegWatch watch;
  bool created = false;
  SharedTables() = default;
  SharedTables(const SharedTables&) = delete;
  SharedTables& operator=(const SharedTables&) = delete;
  ~SharedTables() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// False, with the reason in `shared.watch`, when the stream is not one of tables alone.
bool read_tables(Bytes tables, SharedTables& shared) {
  watch_jpeg(&shared.info, &shared.watch);
  if (setjmp(shared.watch.jump)) return false;
  jpeg_create_decompress(&shared.info);
  shared.created = true;
  watch_progress(&shared.info, &shared.watch);
  jpeg_mem_src(&shared.info, tables.data(), static_cast<unsigned long>(tables.size()));
  // As libtiff, which takes a table stream that holds a picture as damaged.
  if (jpeg_read_header(&shared.info, FALSE) != JPEG_HEADER_TABLES_ONLY) {
    std::snprintf(shared.watch.message, sizeof shared.watch.message, "JPEGTables holds more than tables");
    jpeg_stop(reinterpret_cast<j_common_ptr>(&shared.info), JpegStop::Damaged);
  }
  return true;
}

// Gives `to` the quantisation and Huffman tables that `from` read, as a table stream read before
// its own would (a start-of-image marker resets everything else).
void share_tables(const jpeg_decompress_struct& from, jpeg_decompress_struct* to) {
  const auto common = reinterpret_cast<j_common_ptr>(to);
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    if (from.quant_tbl_ptrs[i] == nullptr) continue;
    to->quant_tbl_ptrs[i] = jpeg_alloc_quant_table(common);
    *to->quant_tbl_ptrs[i] = *from.quant_tbl_ptrs[i];
  }
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    if (from.dc_huff_tbl_ptrs[i] != nullptr) {
      to->dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
      *to->dc_huff_tbl_ptrs[i] = *from.dc_huff_tbl_ptrs[i];
    }
    if (from.ac_huff_tbl_ptrs[i] != nullptr) {
      to->ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
      *to->ac_huff_tbl_ptrs[i] = *from.ac_huff_tbl_ptrs[i];
    }
  }
}

// The coefficients that libjpeg keeps for a frame of several scans, a row of MCUs at a time: a block
// of 64 2-byte coefficients for each block of each component, its columns of blocks rounded up to
// the component's sampling and as many rows of blocks as that sampling.
std::uint64_t coefficients_of_a_row_of_mcus(const jpeg_decompress_struct& info) {
  std::uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const std::uint64_t h = std::max(component.h_samp_factor, 1), v = std::max(component.v_samp_factor, 1);
    bytes += (component.width_in_blocks + h - 1) / h * h * v * sizeof(JBLOCK);
  }
  return bytes;
}

// The picture rows of a row of MCUs: 8 rows times the frame's largest vertical sampling.
std::uint64_t rows_of_an_mcu(const jpeg_decompress_struct& info) {
  return 8 * std::uint64_t(std::max(info.max_v_samp_factor, 1));
}

// The rows of MCUs of a frame `rows` high.
std::uint64_t rows_of_mcus(const jpeg_decompress_struct& info, std::uint64_t rows) {
  return (rows + rows_of_an_mcu(info) - 1) / rows_of_an_mcu(info);
}

std::uint64_t kept_coefficients(const jpeg_decompress_struct& info) {
  return coefficients_of_a_row_of_mcus(info) * rows_of_mcus(info, info.image_height);
}

// The tallest frame read for a piece: its own rows, or for a plane's last strip the rows of its
// declared strip, rounded up to the frame's rows of blocks, as writers that keep a whole strip's
// height in the last one leave it (libtiff itself reads any height there).
std::uint64_t tallest_frame(const jpeg_decompress_struct& info, const JpegPiece& piece) {
  if (piece.strip_rows == 0) return piece.height;
  return std::max<std::uint64_t>(piece.height, rows_of_mcus(info, piece.strip_rows) * rows_of_an_mcu(info));
}

// The most coefficients that a padded frame's rows past its picture's foot may keep: its share.
std::uint64_t most_padding(const JpegPiece& piece) {
  return most_padding_bytes / std::max<std::uint16_t>(piece.padding_shares, 1);
}

// The tallest frame the reader takes for a last strip declared taller than its picture: the rows
// of MCUs that hold the picture's, and as many more as its share of the padding's bound holds.
std::uint64_t tallest_padded_frame(const jpeg_decompress_struct& info, const JpegPiece& piece) {
  const std::uint64_t mcu_rows = rows_of_mcus(info, piece.height) + most_padding(piece) / coefficients_of_a_row_of_mcus(info);
  return mcu_rows * rows_of_an_mcu(info);
}

// Stops the decode when the frame is not one that libtiff decodes for the piece, with libtiff's
// text; when it reaches further past its picture's foot than the reader takes, with the bound; or
// when its coefficients would take more than the largest picture's. The frame was read, no memory
// is taken for its coefficients yet.
void check_frame(jpeg_decompress_struct* info, const JpegPiece& piece, JpegWatch* watch) {
  const auto common = reinterpret_cast<j_common_ptr>(info);
  const bool fits = (info->image_width <= piece.width && info->image_height <= piece.height) ||
                    (piece.strip_rows != 0 && info->image_width == piece.width &&
                     info->image_height <= tallest_frame(*info, piece));
  if (!fits) {
    std::snprintf(watch->message, sizeof watch->message,
                  "JPEG strip/tile size exceeds expected dimensions, expected %ux%u, got %ux%u",
                  static_cast<unsigned>(piece.width), static_cast<unsigned>(piece.height),
                  static_cast<unsigned>(info->image_width), static_cast<unsigned>(info->image_height));
    jpeg_stop(common, JpegStop::Damaged);
  }
  if (info->num_components != piece.components) {
    std::snprintf(watch->message, sizeof watch->message, "Improper JPEG component count");
    jpeg_stop(common, JpegStop::Damaged);
  }
  const jpeg_component_info& first = info->comp_info[0];
  if (first.h_samp_factor != piece.h_sampling || first.v_samp_factor != piece.v_sampling) {
    std::snprintf(watch->message, sizeof watch->message, "Improper JPEG sampling factors %d,%d\nApparently should be %u,%u.",
                  first.h_samp_factor, first.v_samp_factor, static_cast<unsigned>(piece.h_sampling),
                  static_cast<unsigned>(piece.v_sampling));
    jpeg_stop(common, JpegStop::Damaged);
  }
  for (int c = 1; c < info->num_components; ++c) {
    if (info->comp_info[c].h_samp_factor != 1 || info->comp_info[c].v_samp_factor != 1) {
      std::snprintf(watch->message, sizeof watch->message, "Improper JPEG sampling factors");
      jpeg_stop(common, JpegStop::Damaged);
    }
  }
  if (const std::uint64_t tallest = piece.padding_bounded ? tallest_padded_frame(*info, piece) : 0;
      piece.padding_bounded && info->image_height > tallest) {
    std::snprintf(watch->message, sizeof watch->message, "JPEG strip of %ux%u is larger than this reader accepts, at most %ux%llu for %ux%u",
                  static_cast<unsigned>(info->image_width), static_cast<unsigned>(info->image_height),
                  static_cast<unsigned>(info->image_width), static_cast<unsigned long long>(tallest),
                  static_cast<unsigned>(piece.width), static_cast<unsigned>(piece.height));
    jpeg_stop(common, JpegStop::PaddingRefused);
  }
  if (jpeg_has_multiple_scans(info) && kept_coefficients(*info) > jpeg_memory_limit) {
    watch->frame_width = info->image_width;
    watch->frame_height = info->image_height;
    jpeg_stop(common, JpegStop::SizeRefused);
  }
}

// Goes on decoding the rows of a decompression that decode_rows started, up to its `most`-th row
// (at an eighth of its size) or its last.
void decode_more_rows(jpeg_decompress_struct* info, std::uint64_t most = ~std::uint64_t{0}) {
  JSAMPARRAY rows = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                               info->output_width * static_cast<JDIMENSION>(info->output_components),
                                               static_cast<JDIMENSION>(info->rec_outbuf_height));
  const std::uint64_t end = std::min<std::uint64_t>(info->output_height, most);
  while (info->output_scanline < end) {
    // No more rows asked for than are needed, so that no row of blocks past them is decoded.
    const auto asked = std::min<std::uint64_t>(info->rec_outbuf_height, end - info->output_scanline);
    jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(asked));
  }
}

// Decodes the rows of the stream whose header `info` has read, or its first `most` rows. libjpeg
// reads every coded bit at any size, so the stream is judged at an eighth of its size, each block's
// samples its DC term alone; only the luma is turned into samples.
void decode_rows(jpeg_decompress_struct* info, std::uint64_t most = ~std::uint64_t{0}) {
  info->scale_num = 1;
  info->scale_denom = 8;
  info->dct_method = JDCT_IFAST;
  info->do_fancy_upsampling = FALSE;
  info->do_block_smoothing = FALSE;
  const bool luma = info->jpeg_color_space == JCS_YCbCr || info->jpeg_color_space == JCS_GRAYSCALE;
  info->out_color_space = luma ? JCS_GRAYSCALE : info->jpeg_color_space;
  jpeg_start_decompress(info);
  decode_more_rows(info, most);
}

// Decodes a stream with libjpeg to its end marker: `give` hands the decompressor its source (and
// tables), `weigh` judges the header once read and says whether the rest is decoded, and
// `rows_read` is told once every row is, before the end marker is looked for. False, with the
// reason in `watch`, when the decode stops. Takes memory only through libjpeg, so it may run on a
// worker thread.
template <typename Give, typename Weigh, typename RowsRead>
bool decodes_to_its_end(JpegWatch* watch, Give&& give, Weigh&& weigh, RowsRead&& rows_read) {
  jpeg_decompress_struct info;
  watch_jpeg(&info, watch);
  if (setjmp(watch->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  watch_progress(&info, watch);
  give(&info);
  jpeg_read_header(&info, TRUE);
  watch->in_header = false;
  if (weigh(&info)) {
    decode_rows(&info);
    rows_read();
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

// Decodes one piece to its end marker, the shared tables given first, its frame checked against the
// piece; false, with the reason in `watch`, when it stops.
bool decodes_whole(const jpeg_decompress_struct* tables, const JpegPiece& piece, JpegWatch* watch) {
  return decodes_to_its_end(
      watch,
      [&](jpeg_decompress_struct* info) {
        if (tables != nullptr) share_tables(*tables, info);
        jpeg_mem_src(info, piece.stream.data(), static_cast<unsigned long>(piece.stream.size()));
      },
      [&](jpeg_decompress_struct* info) {
        check_frame(info, piece, watch);
        return true;
      },
      [] {});
}

// What a stopped decode leaves of its watch, copied as it is: the fault's text is made from it
// once the worker threads are done, as they take no memory.
struct KeptStop {
  JpegStop stop = JpegStop::None;
  int code = 0;
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

KeptStop kept_stop(const JpegWatch& watch) {
  KeptStop kept;
  kept.stop = watch.stop;
  kept.code = watch.code;
  kept.frame_width = watch.frame_width;
  kept.frame_height = watch.frame_height;
  std::memcpy(kept.message, watch.message, sizeof kept.message);
  kept.message[sizeof kept.message - 1] = '\0';
  return kept;
}

JpegPieceFault fault_of(const KeptStop& kept) {
  switch (kept.stop) {
    case JpegStop::Truncated: return {PictureFault::Truncated, {}, {}, {}};
    case JpegStop::TooManyScans: return {PictureFault::TooManyScans, {}, {}, {}};
    case JpegStop::SizeRefused: return {PictureFault::TooLarge, {}, size_text(kept.frame_width, kept.frame_height), {}};
    case JpegStop::PaddingRefused: return {PictureFault::Unsupported, {}, {}, kept.message};
    case JpegStop::Library: return {jpeg_failure_fault(kept.code), kept.message, {}, {}};
    default: return {PictureFault::Damaged, kept.message, {}, {}};
  }
}

// The memory that the decodes running at once take together, held within a budget: a decode enters
// when its memory fits beside those running, or when none runs (a piece larger than the budget
// runs alone).
class MemoryGate {
 public:
  explicit MemoryGate(std::uint64_t budget) : budget_(budget) {}

  void enter(std::uint64_t memory) {
    std::uint64_t taken = taken_.load();
    // Most pieces fit at once: they pass without a lock.
    while (taken == 0 || taken + memory <= budget_) {
      if (taken_.compare_exchange_weak(taken, taken + memory)) return;
    }
    std::unique_lock lock(mutex_);
    ++waiting_;
    room_.wait(lock, [&] {
      taken = taken_.load();
      while (taken == 0 || taken + memory <= budget_) {
        if (taken_.compare_exchange_weak(taken, taken + memory)) return true;
      }
      return false;
    });
    --waiting_;
  }

  void leave(std::uint64_t memory) {
    taken_.fetch_sub(memory);
    // A decode that found no room counted itself waiting before it looked, so that it either sees
    // this room or is woken.
    if (waiting_.load() == 0) return;
    const std::lock_guard lock(mutex_);
    room_.notify_all();
  }

 private:
  std::uint64_t budget_;
  std::atomic<std::uint64_t> taken_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  std::atomic<std::size_t> waiting_{0};
};

// Hands back to the system what a run of decodes taking `memory` freed, when it is large. glibc
// keeps what a thread frees in that thread's arena, and serves large blocks from the arenas once
// one such block has been freed: the decodes on the worker threads would each keep their
// coefficients' memory, and the next decode on another thread, or libtiff's decode of the same
// pieces after the check, take theirs beside it (1.15 to 1.6 times the peak of one arena).
void hand_back(std::uint64_t memory) {
#if defined(__GLIBC__)
  // Trimming walks every arena: small pieces, by the thousand, keep little and are let be.
  if (memory >= (std::uint64_t{8} << 20)) malloc_trim(0);
#else
  (void)memory;
#endif
}

}  // namespace

std::uint64_t jpeg_piece_memory(const JpegPiece& piece) {
  // Blocks of up to 4 x 4 sampling, rounded up; libjpeg's own tables and rows, a megabyte at most.
  const auto coefficients = [&piece](std::uint64_t rows) {
    const std::uint64_t blocks = (std::uint64_t{piece.width} / 8 + 4) * (rows / 8 + 4);
    return static_cast<std::uint64_t>(std::max(piece.components, 1)) * blocks * sizeof(JBLOCK);
  };
  const std::uint64_t own = coefficients(piece.height);
  std::uint64_t rows = std::max(piece.height, piece.strip_rows);
  if (piece.frame_rows != 0) rows = std::min<std::uint64_t>(rows, std::max(piece.height, piece.frame_rows));
  std::uint64_t padding = coefficients(rows) - own;
  if (piece.padding_bounded) padding = std::min(padding, most_padding(piece));
  return own + padding + (std::uint64_t{1} << 20);
}

void for_runs_of_pieces(std::span<const JpegPiece> pieces, const std::function<void(std::size_t, std::size_t)>& run) {
  // A run ends at 64 pieces or 64 KiB of their streams: a large piece is a run of its own.
  constexpr std::size_t most_pieces = 64, most_bytes = std::size_t{64} << 10;
  std::vector<std::size_t> starts;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (starts.empty() || i - starts.back() == most_pieces || bytes >= most_bytes) starts.push_back(i), bytes = 0;
    bytes += pieces[i].stream.size();
  }
  parallel_for(starts.size(), [&](std::size_t k) { run(starts[k], k + 1 < starts.size() ? starts[k + 1] : pieces.size()); });
}

std::optional<JpegPieceFault> jpeg_pieces_fault(Bytes tables, std::span<const JpegPiece> pieces, std::uint64_t budget) {
  SharedTables shared;
  if (!tables.empty() && !read_tables(tables, shared)) return fault_of(kept_stop(shared.watch));
  const jpeg_decompress_struct* given = tables.empty() ? nullptr : &shared.info;
  // Every piece before the first one found wrong is decoded, and the fault kept is the one of the
  // lowest piece found wrong, so the one named is the same whatever the threads' order. One set of
  // threads takes the runs of pieces in order, each run starting once the memory of its largest
  // piece fits in the budget beside those running: a picture of many small pieces costs their
  // decodes, not a start of the threads for every few of them.
  std::atomic<std::size_t> first_wrong{pieces.size()};
  std::mutex kept_mutex;
  KeptStop kept;
  MemoryGate gate(budget);
  for_runs_of_pieces(pieces, [&](std::size_t first, std::size_t end) {
    std::uint64_t memory = 0;
    for (std::size_t i = first; i < end; ++i) memory = std::max(memory, jpeg_piece_memory(pieces[i]));
    gate.enter(memory);
    for (std::size_t i = first; i < end && i < first_wrong.load(std::memory_order_relaxed); ++i) {
      JpegWatch watch;
      if (decodes_whole(given, pieces[i], &watch)) continue;
      const std::lock_guard lock(kept_mutex);
      if (i < first_wrong.load()) {
        first_wrong.store(i);
        kept = kept_stop(watch);
      }
    }
    gate.leave(memory);
    hand_back(memory);
  });
  if (first_wrong.load() == pieces.size()) return std::nullopt;
  JpegPieceFault fault = fault_of(kept);
  fault.piece = first_wrong.load();
  return fault;
}

namespace {

// libjpeg's source of an old-style stream: its parts one after another, and where libjpeg is in
// them. Once the header is read, no coded data is handed over from the file's directory or its
// values: the stream stops where it would run into them, an end marker standing in.
struct PartsSource {
  jpeg_source_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  const OldJpegStream* stream = nullptr;
  std::size_t next = 0;       // the part handed over next
  std::size_t handed = 0;     // the bytes of the part before it handed over
  bool coded = false;         // past the header
  bool stop_after = false;    // the part handed over ends at the directory
  bool stopped = false;       // at the directory
  bool rows_read = false;     // the picture's rows are read
  bool ended = false;         // past the last part

  // The part libjpeg reads, and how far into it.
  std::pair<std::size_t, std::size_t> place() const {
    if (next == 0) return {0, 0};
    return {next - 1, handed - manager.bytes_in_buffer};
  }

  // How much of part `index`, from `from` on, may be handed over as coded data: up to the first
  // range of the directory it reaches.
  std::size_t coded_end(std::size_t index, std::size_t from) const {
    const OldJpegPart& part = stream->parts[index];
    std::size_t end = part.bytes.size();
    if (!part.at) return end;
    const std::uint64_t here = *part.at + from;
    for (const FileRange& range : stream->directory) {
      if (range.begin <= here && here < range.end) return from;
      if (range.begin > here && range.begin < *part.at + end) end = static_cast<std::size_t>(range.begin - *part.at);
    }
    return end;
  }

  // Stops the stream where the part being read reaches the directory, once the header is read.
  void start_coded() {
    coded = true;
    if (next == 0) return;
    const auto [index, at] = place();
    const std::size_t end = coded_end(index, at);
    if (end >= handed) return;
    manager.bytes_in_buffer = end - at;
    handed = end;
    stop_after = true;
  }
};

void parts_start(j_decompress_ptr) {}

boolean parts_fill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<PartsSource*>(info->src);
  static const JOCTET end[2] = {0xFF, JPEG_EOI};
  const auto hand_end = [&] {
    source->manager.next_input_byte = end;
    source->manager.bytes_in_buffer = 2;
    source->handed = 2;
  };
  // A marker there stops the coded data: libjpeg warns of the end only if a row it reads lacks data.
  if (source->stop_after || source->stopped) {
    source->stopped = true;
    source->stop_after = false;
    hand_end();
    return TRUE;
  }
  const auto& parts = source->stream->parts;
  while (source->next < parts.size() && parts[source->next].bytes.empty()) ++source->next;
  if (source->next == parts.size()) {
    // As libjpeg's own source of memory, an end marker stands in: data that ends among the rows is
    // cut, as the warning tells.
    source->ended = true;
    hand_end();
    // The warning may leave the decode here.
    if (!source->rows_read) WARNMS(info, JWRN_JPEG_EOF);
    return TRUE;
  }
  const std::size_t index = source->next++;
  const OldJpegPart& part = parts[index];
  std::size_t size = part.bytes.size();
  if (source->coded) {
    size = source->coded_end(index, 0);
    source->stop_after = size < part.bytes.size();
    if (size == 0) return parts_fill(info);
  }
  source->manager.next_input_byte = part.bytes.data();
  source->manager.bytes_in_buffer = size;
  source->handed = size;
  return TRUE;
}

void parts_skip(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<PartsSource*>(info->src);
  while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    parts_fill(info);
  }
  if (count <= 0) return;
  source->manager.next_input_byte += count;
  source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void parts_end(j_decompress_ptr) {}

// What libjpeg's entropy decoder may have taken ahead of the last block it decoded: its bit buffer,
// 64 bits.
constexpr std::size_t taken_ahead = 8;

// The bytes from where libjpeg stopped after the picture's rows to where the coded data of a
// piece of the stream honestly ends: a marker, the end of a part (a strip, the interchange stream,
// or where it stops at the directory), the end of a strip's bytes in the interchange stream that
// holds them. Nothing when the end is within what libjpeg took ahead; the end of the whole stream,
// which libtiff ends with its own marker, only when it has strips.
std::optional<std::uint64_t> bytes_to_an_end(const PartsSource& source) {
  if (source.stopped) return 0;
  const auto [index, at] = source.place();
  if (at <= taken_ahead && index > 0) return 0;
  const OldJpegPart& part = source.stream->parts[index];
  const std::span<const std::uint8_t> bytes = part.bytes.first(source.handed);
  std::size_t end = bytes.size();
  if (part.at) {
    for (const std::uint64_t piece_end : source.stream->piece_ends) {
      if (piece_end + taken_ahead < *part.at + at || piece_end > *part.at + end) continue;
      if (piece_end <= *part.at + at) return 0;
      end = std::min(end, static_cast<std::size_t>(piece_end - *part.at));
    }
  }
  for (std::size_t i = at; i + 1 < end; ++i) {
    if (bytes[i] != 0xFF) continue;
    std::size_t code = i + 1;
    while (code < end && bytes[code] == 0xFF) ++code;
    if (code < end && bytes[code] != 0) return i - at;
    i = code;
  }
  // The end of the stream's last part, with no marker of its own nor libtiff's after it.
  if (end == part.bytes.size() && !source.stop_after && !source.stopped) {
    bool later = false;
    for (std::size_t k = index + 1; k < source.stream->parts.size(); ++k) later = later || !source.stream->parts[k].bytes.empty();
    if (!later) return std::nullopt;
  }
  return end - at;
}

}  // namespace

std::optional<JpegPieceFault> old_jpeg_stream_fault(const OldJpegStream& stream) {
  // The stream's first two bytes, which may lie in two parts.
  std::vector<std::uint8_t> start;
  for (const OldJpegPart& part : stream.parts) {
    for (std::size_t i = 0; i < part.bytes.size() && start.size() < 2; ++i) start.push_back(part.bytes[i]);
  }
  if (start.size() < 2 || start[0] != 0xFF || start[1] != 0xD8) return std::nullopt;
  PartsSource source{};
  source.stream = &stream;
  JpegWatch watch;
  jpeg_decompress_struct info;
  watch_jpeg(&info, &watch);
  std::optional<JpegPieceFault> fault;
  if (setjmp(watch.jump)) {
    jpeg_destroy_decompress(&info);
    // The frame's own rows past the picture's, which libtiff never reads, may end early at a marker
    // (where a restart marker was due too) or where the stream stops: their coded data ends there.
    // A stream of its interchange stream alone still needs its end marker.
    if (source.rows_read && !source.ended && (watch.code == JWRN_HIT_MARKER || watch.code == JWRN_MUST_RESYNC)) return std::nullopt;
    // Coded data that the rows need past where the stream stops: the directory's bytes.
    if (source.stopped && (watch.code == JWRN_HIT_MARKER || watch.code == JWRN_JPEG_EOF)) {
      return JpegPieceFault{PictureFault::Damaged, "Old-style JPEG data runs into the TIFF directory", {}, {}};
    }
    // A stream that ends among its rows is damaged, as libtiff says of one whose rows it runs out
    // of: its data is all the file holds, or all its declared length gives.
    if (source.ended && (watch.stop == JpegStop::Truncated || source.rows_read)) return JpegPieceFault{PictureFault::Damaged, "Premature end of JPEG data", {}, {}};
    return fault_of(kept_stop(watch));
  }
  jpeg_create_decompress(&info);
  watch_progress(&info, &watch);
  source.manager.init_source = parts_start;
  source.manager.fill_input_buffer = parts_fill;
  source.manager.skip_input_data = parts_skip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = parts_end;
  info.src = &source.manager;
  jpeg_read_header(&info, TRUE);
  watch.in_header = false;
  // The codec refuses a progressive or arithmetic-coded frame itself.
  if (!info.progressive_mode && !info.arith_code) {
    source.start_coded();
    // The rows of the picture, at an eighth of their size each row of blocks' first row: libtiff's
    // codec reads no further.
    decode_rows(&info, (std::uint64_t{stream.rows} + 7) / 8);
    source.rows_read = true;
    // A frame taller than the picture, as writers that pad to their own height leave it, goes on
    // with its own coded rows: stray bytes are counted from where they end, each of them held to
    // the same rule.
    if (!source.ended) decode_more_rows(&info);
    if (source.ended) {
      // Read to the end of a stream of its interchange stream alone, with no end marker of its own.
      fault = JpegPieceFault{PictureFault::Damaged, "Premature end of JPEG data", {}, {}};
    } else if (info.unread_marker == 0) {
      const std::optional<std::uint64_t> stray = bytes_to_an_end(source);
      if (!stray) {
        fault = JpegPieceFault{PictureFault::Damaged, "Premature end of JPEG data", {}, {}};
      } else if (*stray > most_stray_jpeg_bytes) {
        fault = JpegPieceFault{PictureFault::Damaged,
                               "Corrupt JPEG data: " + std::to_string(*stray) + " extraneous bytes after the picture's rows", {}, {}};
      }
    }
  }
  jpeg_destroy_decompress(&info);
  return fault;
}

}  // namespace ondarine::decoders
