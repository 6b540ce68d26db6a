#include "input/tiff_piece_judges.hpp"

#include "input/decoder_common.hpp"
#include "input/deflate_check.hpp"
#include "input/jbig_header.hpp"
#include "input/jpeg_pieces_check.hpp"
#include "input/tiff_directory_values.hpp"
#include "input/lerc_blob.hpp"

#include "base/parallel.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace ondarine::decoders {

namespace {

// The pieces a judge has decoded or read through, by their bytes and what else its reading of them
// depends on: thousands of pieces may point at one stream, which is judged once.
template <typename... Key>
class SeenOnce {
 public:
  bool first(Key... key) { return seen_.emplace(key...).second; }

 private:
  std::set<std::tuple<Key...>> seen_;
};

// ---- What a compression can give

// The most bytes that `stored` bytes of a strip or tile can decode to under the compression, or
// nothing for a compression without a known bound.
std::optional<std::uint64_t> most_decoded_bytes(std::uint16_t compression, std::uint64_t stored) {
  switch (compression) {
    case COMPRESSION_NONE:
      return stored;
    case COMPRESSION_PACKBITS:
      // A repeat takes two bytes for at most 128.
      return stored * 64;
    case COMPRESSION_LZW: {
      // Every code takes 9 bits or more, and the k-th code after a reset yields at most k bytes
      // (each new string is an older one and one byte), never more than the table's longest.
      constexpr std::uint64_t longest = 8192;
      const std::uint64_t codes = stored * 8 / 9 + 1;
      if (codes <= longest) return codes * (codes + 1) / 2;
      return longest * (longest + 1) / 2 + (codes - longest) * longest;
    }
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      // A 258-byte match takes two bits at best.
      return stored * 1032 + 1032;
    case COMPRESSION_LZMA:
      // The range coder spends at least -log2(2017/2048), 0.022 bits, on each binary decision, its
      // probabilities being 11-bit and moved by 1/32; the longest match, 273 bytes, takes 14
      // decisions. So at most 7,100 bytes come of a stored byte (xz makes 6,850 of zeros).
      return stored * 8192;
    case COMPRESSION_ZSTD:
      // A block gives at most 128 KiB and takes at least 4 bytes (a header of 3 and one byte
      // repeated).
      return stored * 32768;
    default:
      return std::nullopt;
  }
}

// Every compression but JPEG, whose pieces are judged from their own streams: a piece whose stored
// bytes cannot decode to its rows is cut.
class StoredBytesJudge final : public PieceJudge {
 public:
  explicit StoredBytesJudge(std::uint16_t compression) : compression_(compression) {}

  std::optional<PictureFault> see(const PieceSeen& piece) override {
    if (falls_short(piece)) return PictureFault::Truncated;
    return std::nullopt;
  }

 private:
  bool falls_short(const PieceSeen& piece) const {
    switch (compression_) {
      case COMPRESSION_CCITTRLE:
      case COMPRESSION_CCITTRLEW:
      case COMPRESSION_CCITTFAX3:
      case COMPRESSION_CCITTFAX4:
        // Fax codes take a bit per row at least: a row like the one above is one vertical-mode code.
        return piece.rows > std::uint64_t{piece.stored.size()} * 8;
      default: {
        const std::optional<std::uint64_t> most = most_decoded_bytes(compression_, piece.stored.size());
        return most && piece.needed > *most;
      }
    }
  }

  std::uint16_t compression_;
};

// ---- JPEG

// Each strip or tile is a JPEG stream of its own, with the least data its blocks take; libtiff only
// warns of a frame smaller than the strip, which must be filled all the same. libjpeg takes every
// scan of a progressive one before its first row: their passes over all the pieces together are
// bounded as a JPEG file's are. libjpeg passes on only the first warning of each piece to libtiff,
// so the pieces are then decoded once here, every warning judged. Pieces that share their bytes
// and their frame's place are costed and decoded once, however many places they stand in; the
// work is spread over the worker threads, so that a picture of a million small strips costs little
// more than libtiff's own reading of them.
class JpegJudge final : public PieceJudge {
 public:
  JpegJudge(TIFF* tiff, std::size_t file_size, std::uint32_t width, std::uint32_t height, PictureFailure* words)
      : tiff_(tiff), file_size_(file_size), height_(height), words_(words) {
    std::uint16_t planes = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    separate_ = planes == PLANARCONFIG_SEPARATE;
    ycbcr_ = photometric == PHOTOMETRIC_YCBCR;
    if (ycbcr_) TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &h_sampling_, &v_sampling_);
    h_sampling_ = std::max<std::uint16_t>(h_sampling_, 1), v_sampling_ = std::max<std::uint16_t>(v_sampling_, 1);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &declared_strip_rows_);
    // The pieces are decoded as many at once as the picture's own memory holds.
    budget_ = std::max<std::uint64_t>(std::uint64_t{width} * height * 4, std::uint64_t{16} << 20);
  }

  std::optional<PictureFault> see(const PieceSeen& seen) override {
    JpegPiece piece{.stream = seen.stored, .width = seen.width, .height = seen.rows, .components = separate_ ? 1 : int{samples_}};
    if (seen.byte_count > seen.stored.size()) {
      piece.past_byte_limit = true;
      byte_counts_.push_back({seen.stored.data(), seen.byte_count});
    }
    // A plane's last strip may hold as many rows as its declared strip, as writers that keep a whole
    // strip's height there leave it; a strip declared taller than the picture (one strip, its
    // RowsPerStrip left out or larger) within the bound on its padding.
    if (seen.last_strip) {
      piece.strip_rows = std::max(declared_strip_rows_, seen.rows);
      piece.padding_bounded = declared_strip_rows_ > height_;
      padded_places_ += piece.padding_bounded ? 1 : 0;
    }
    // libtiff compares the frame of a plane after the first with the piece cut by YCbCr subsampling.
    if (separate_ && seen.plane > 0) {
      piece.width = (piece.width + h_sampling_ - 1) / h_sampling_;
      piece.height = (piece.height + v_sampling_ - 1) / v_sampling_;
      piece.strip_rows = static_cast<std::uint32_t>((std::uint64_t{piece.strip_rows} + v_sampling_ - 1) / v_sampling_);
    }
    // libtiff reads the first component of interleaved YCbCr at its subsampling, every other 1 x 1.
    if (!separate_ && ycbcr_) piece.h_sampling = h_sampling_, piece.v_sampling = v_sampling_;
    ++all_places_;
    // A piece that stands where the one before it does (tiles of one blank stream) is counted there.
    places_.push_back({seen.offset, seen.width, seen.rows, 1});
    pieces_.push_back(piece);
    if (pieces_.size() > 1 && shape(pieces_.size() - 1) == shape(pieces_.size() - 2)) {
      pieces_.pop_back(), places_.pop_back();
      ++places_.back().repeats;
    }
    return std::nullopt;
  }

  std::optional<PictureFault> verdict() override {
    // The padding's bound holds for the picture: each padded strip (one a plane, as libtiff decodes
    // them in turn, a strip that stands in several places once for each) takes an equal share.
    const auto shares = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(padded_places_, 1, 0xFFFF));
    for (JpegPiece& piece : pieces_) {
      if (piece.padding_bounded) piece.padding_shares = shares;
    }
    // The distinct pieces, in order, moved to the front (each first place lies at or after its
    // rank), each with the number of places it stands in.
    {
      const std::vector<Distinct> distinct = distinct_pieces();
      for (std::size_t k = 0; k < distinct.size(); ++k) {
        pieces_[k] = pieces_[distinct[k].first], places_[k] = places_[distinct[k].first];
        places_[k].repeats = distinct[k].places;
      }
      pieces_.resize(distinct.size()), places_.resize(distinct.size());
    }
    // What each one costs, kept short: a million small strips are a million costs.
    struct Cost {
      std::uint64_t block_visits = 0;
      std::uint32_t scans = 0;
      bool read = false, cut = false;
    };
    std::vector<Cost> costs(pieces_.size());
    for_runs_of_pieces(pieces_, [&](std::size_t first, std::size_t end) {
      for (std::size_t k = first; k < end; ++k) {
        const auto cost = jpeg_stream_cost(pieces_[k].stream, places_[k].width, places_[k].rows);
        if (!cost) continue;
        costs[k] = {cost->block_visits, static_cast<std::uint32_t>(std::min<std::uint64_t>(cost->scans, 0xFFFFFFFFu)), true,
                    cost->least_coded_bytes > pieces_[k].stream.size()};
        pieces_[k].frame_rows = cost->frame_rows;
      }
    });
    std::uint64_t most_scans = 0, all_scans = 0, block_visits = 0;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      if (!costs[k].read) continue;
      if (costs[k].cut) return pieces_[k].past_byte_limit ? strip_too_large(pieces_[k]) : PictureFault::Truncated;
      // libtiff decodes a piece for each place it stands in.
      most_scans = std::max<std::uint64_t>(most_scans, costs[k].scans);
      all_scans += std::uint64_t{costs[k].scans} * places_[k].repeats;
      block_visits += costs[k].block_visits * places_[k].repeats;
    }
    costs = {}, places_ = {};
    if (jpeg_work_refused(most_scans, block_visits)) return PictureFault::TooManyScans;
    // Each scan libtiff starts costs its set-up, whatever its blocks. A scan's header takes 10 bytes
    // at least, so pieces of their own bytes hold no more scans than a tenth of the file; pieces
    // that share a stream may each start as many scans as libjpeg's standard progressions take for
    // their components (as writers make them: 10 for YCbCr, 14 for RGB, 18 for CMYK), but not a
    // stream of many scans again for every place it stands.
    const int components = separate_ ? 1 : samples_;
    const std::uint64_t scans_a_piece = std::max(8, components > 4 ? 6 * components : 2 + 4 * components);
    if (all_scans > file_size_ / 10 + scans_a_piece * all_places_) return PictureFault::Unsupported;
    // libjpeg's text is reported as libtiff reports libjpeg's failures.
    std::uint32_t tables_size = 0;
    void* tables = nullptr;
    if (!TIFFGetField(tiff_, TIFFTAG_JPEGTABLES, &tables_size, &tables) || tables == nullptr) tables_size = 0;
    const auto fault = jpeg_pieces_fault(std::span(static_cast<const std::uint8_t*>(tables), tables_size), pieces_, budget_);
    if (!fault) return std::nullopt;
    if (fault->fault == PictureFault::Truncated && fault->piece && pieces_[*fault->piece].past_byte_limit) {
      return strip_too_large(pieces_[*fault->piece]);
    }
    if (!fault->detail.empty()) TIFFErrorExtR(tiff_, "JPEGLib", "%s", fault->detail.c_str());
    words_->subject = fault->subject;
    words_->detail = fault->reason;
    return fault->fault;
  }

 private:
  // Where a piece's bytes lie, the size of its place, which its cost is weighed against, and how many
  // places in a row it stands in (once the pieces are made distinct, how many in all).
  struct Place {
    std::uint64_t offset;
    std::uint32_t width, rows;
    std::uint32_t repeats;
  };

  // A piece of bytes and a frame's place of its own: the first place it stands in, and how many.
  struct Distinct {
    std::uint32_t first;
    std::uint32_t places;
  };

  // A piece's bytes and the frame its place allows: pieces of one shape are costed and decoded once.
  using Shape = std::tuple<std::uint64_t, std::size_t, std::uint32_t, std::uint32_t, std::uint32_t, bool, bool>;

  Shape shape(std::size_t i) const {
    const JpegPiece& piece = pieces_[i];
    return {places_[i].offset, piece.stream.size(), piece.width, piece.height, piece.strip_rows, piece.padding_bounded,
            piece.past_byte_limit};
  }

  // The fault of a piece whose frame goes on past the bytes libtiff reads of it, which the file
  // holds all the same: its size is what is wrong, and the refusal names it. libtiff would decode
  // the frame from those bytes alone, not as the file stores it.
  PictureFault strip_too_large(const JpegPiece& piece) {
    std::uint64_t byte_count = piece.stream.size();
    for (const auto& [start, count] : byte_counts_) {
      if (start == piece.stream.data()) {
        byte_count = count;
        break;
      }
    }
    words_->detail = std::string(TIFFIsTiled(tiff_) ? "JPEG tile" : "JPEG strip") + " of " + std::to_string(byte_count) +
                     " bytes for " + std::to_string(piece.width) + "x" + std::to_string(piece.height) +
                     ": its frame goes on past the " + std::to_string(piece.stream.size()) + " bytes read of it";
    return PictureFault::StripTooLarge;
  }

  // The distinct pieces in the order of their first places. Pieces of their own bytes, as writers
  // leave them, come in the order of their offsets, and need no sorting.
  std::vector<Distinct> distinct_pieces() const {
    std::vector<std::uint32_t> order(pieces_.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    const auto before = [this](std::uint32_t a, std::uint32_t b) { return shape(a) < shape(b); };
    if (!std::ranges::is_sorted(order, before)) std::ranges::stable_sort(order, before);
    std::vector<Distinct> distinct;
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k == 0 || before(order[k - 1], order[k])) distinct.push_back({order[k], 0});
      distinct.back().places += places_[order[k]].repeats;
    }
    const auto first_place = [](const Distinct& a, const Distinct& b) { return a.first < b.first; };
    if (!std::ranges::is_sorted(distinct, first_place)) std::ranges::sort(distinct, first_place);
    return distinct;
  }

  TIFF* tiff_;
  std::size_t file_size_;
  std::uint32_t height_;
  PictureFailure* words_;
  std::uint16_t samples_ = 1;
  bool separate_ = false;
  bool ycbcr_ = false;
  std::uint16_t h_sampling_ = 1, v_sampling_ = 1;
  std::uint32_t declared_strip_rows_ = 0xFFFFFFFFu;  // RowsPerStrip, its default the whole picture
  std::uint64_t budget_ = 0;
  // Every piece seen, in order, and where it stands; and the places of them all.
  std::vector<JpegPiece> pieces_;
  std::vector<Place> places_;
  // The byte counts of the pieces past libtiff's limit, by where their bytes start: a few at most,
  // each over 1 MiB.
  std::vector<std::pair<const std::uint8_t*, std::uint64_t>> byte_counts_;
  std::uint64_t all_places_ = 0;
  std::uint64_t padded_places_ = 0;
};

// Old-style JPEG is one JPEG stream over the whole picture: libtiff takes its header from where
// the interchange-format tag points (or makes one from the tables' tags) and its coded data from
// there and from the strips or tiles, all read as one frame at least as large as the picture,
// which libtiff declares baseline and Huffman-coded. Those bytes hold at least two bits for each
// 8 x 8 block of its components, under the sampling of the header, or where there is none to
// read, of the first component, which libtiff then samples the most. libtiff's codec stops once
// it has the picture's rows, never ending its decompression: the stream's rows are decoded here as
// it hands them over, held to the rule of the other JPEG paths, and their coded data may not come
// from the file's own directory, as a stream whose declared length reaches the end of the file
// would take the directory that follows it for pixels, nor from garbage, whose rows end nowhere
// near a marker or the end of the bytes they come from.
class OldJpegJudge final : public PieceJudge {
 public:
  OldJpegJudge(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height)
      : tiff_(tiff), file_(file), width_(width), height_(height) {}

  std::optional<PictureFault> see(const PieceSeen& piece) override {
    in_pieces_ += piece.stored.size();
    // libtiff passes over a piece at offset 0, and reads one of no byte count to the end of the file.
    if (piece.offset != 0) pieces_.push_back({piece.stored.empty() ? file_.subspan(piece.offset) : piece.stored, piece.offset});
    return std::nullopt;
  }

  std::optional<PictureFault> verdict() override {
    std::uint64_t offset = 0, length = 0;
    TIFFGetField(tiff_, TIFFTAG_JPEGIFOFFSET, &offset);
    TIFFGetField(tiff_, TIFFTAG_JPEGIFBYTECOUNT, &length);
    std::uint64_t available = in_pieces_;
    std::optional<std::uint64_t> least;
    std::vector<OldJpegPart> parts;
    if (offset != 0 && offset < file_.size()) {
      // As libtiff takes a length of 0 or beyond the file.
      if (length == 0 || length > file_.size() - offset) length = file_.size() - offset;
      available += length;
      const auto stream = file_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
      if (const auto cost = jpeg_stream_cost(stream, width_, height_)) least = cost->least_coded_bytes;
      parts.push_back({stream, offset});
    }
    if (!least || *least == 0) least = (std::uint64_t{width_} + 7) / 8 * ((std::uint64_t{height_} + 7) / 8) * 2 / 8;
    if (*least > available) return PictureFault::Truncated;
    // The codec puts a restart marker after each piece but the last, and an end marker after it.
    static constexpr std::uint8_t restarts[8][2] = {{0xFF, 0xD0}, {0xFF, 0xD1}, {0xFF, 0xD2}, {0xFF, 0xD3},
                                                    {0xFF, 0xD4}, {0xFF, 0xD5}, {0xFF, 0xD6}, {0xFF, 0xD7}};
    static constexpr std::uint8_t end[2] = {0xFF, 0xD9};
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      parts.push_back(pieces_[i]);
      parts.push_back({i + 1 < pieces_.size() ? std::span(restarts[i % 8]) : std::span(end), std::nullopt});
    }
    const std::vector<FileRange> directory = first_directory_ranges(file_);
    std::vector<std::uint64_t> piece_ends;
    for (const OldJpegPart& piece : pieces_) piece_ends.push_back(*piece.at + piece.bytes.size());
    const auto fault = old_jpeg_stream_fault({parts, directory, piece_ends, height_});
    if (!fault) return std::nullopt;
    if (!fault->detail.empty()) TIFFErrorExtR(tiff_, "OJPEG", "%s", fault->detail.c_str());
    return fault->fault;
  }

 private:
  TIFF* tiff_;
  std::span<const std::uint8_t> file_;
  std::uint32_t width_, height_;
  std::uint64_t in_pieces_ = 0;
  std::vector<OldJpegPart> pieces_;
};

// ---- JBIG, LERC and Deflate, as their libraries read them

// libjbig takes the memory of every plane its stream declares, ending the program when it cannot,
// and decodes them all before libtiff compares the first with the strip: of the bytes libtiff
// hands it, their bits reversed when they are stored most significant bit first. One plane no
// larger than the strip takes at most twice the strip. Strips that share a stream and a shape are
// judged once, as the stream is searched to its end for NEWLEN.
class JbigJudge final : public PieceJudge {
 public:
  JbigJudge(TIFF* tiff, std::uint64_t piece_bytes, bool bits_reversed)
      : tiff_(tiff), piece_bytes_(piece_bytes), bits_reversed_(bits_reversed) {}

  std::optional<PictureFault> see(const PieceSeen& piece) override {
    if (!seen_.first(piece.offset, piece.stored.size(), piece.rows)) return std::nullopt;
    const auto handed = piece.stored.first(static_cast<std::size_t>(jbig_bytes_read(piece.stored.size(), piece_bytes_)));
    const std::optional<JbigPicture> declared = jbig_declared_picture(handed, bits_reversed_);
    if (!declared || (declared->planes <= 1 && declared->plane_bytes() <= piece.needed)) return std::nullopt;
    const std::string planes_text = declared->planes > 1 ? " in " + std::to_string(declared->planes) + " planes" : "";
    TIFFErrorExtR(tiff_, "JBIG", "JBIG image size exceeds expected dimensions, expected %ux%u, got %ux%u%s", piece.width,
                  piece.rows, declared->width, declared->height, planes_text.c_str());
    return PictureFault::Damaged;
  }

 private:
  TIFF* tiff_;
  std::uint64_t piece_bytes_;
  bool bits_reversed_;
  SeenOnce<std::uint64_t, std::size_t, std::uint32_t> seen_;
};

// liblerc reads any blob but a Lerc2 one, which TIFF files hold, as its older form, trusting it.
class LercJudge final : public PieceJudge {
 public:
  LercJudge(TIFF* tiff, bool bits_reversed) : bits_reversed_(bits_reversed) {
    TIFFGetField(tiff, TIFFTAG_LERC_ADD_COMPRESSION, &added_);
  }

  std::optional<PictureFault> see(const PieceSeen& piece) override {
    if (!seen_.first(piece.offset, piece.stored.size())) return std::nullopt;
    if (lerc_blob_not_lerc2(piece.stored, added_, bits_reversed_)) return PictureFault::Unsupported;
    return std::nullopt;
  }

 private:
  int added_ = LERC_ADD_COMPRESSION_NONE;
  bool bits_reversed_;
  SeenOnce<std::uint64_t, std::size_t> seen_;
};

// libtiff stops inflating once a piece's rows are full, so neither the damage that lies past that
// nor the check value that would tell of damage before it is seen: Deflate streams are inflated to
// their end here, a batch of pieces at a time. A stream may give up to two whole pieces (some
// writers fill the last strip past the picture); one that gives more is no piece of this picture,
// and inflating all of it would cost time its rows do not.
class DeflateJudge final : public PieceJudge {
 public:
  DeflateJudge(std::uint64_t piece_bytes, bool bits_reversed)
      : most_inflated_(2 * piece_bytes), bits_reversed_(bits_reversed) {}

  std::optional<PictureFault> see(const PieceSeen& piece) override {
    if (!seen_.first(piece.offset, piece.stored.size())) return std::nullopt;
    streams_.push_back(piece.stored);
    if (streams_.size() < batch) return std::nullopt;
    return inflated();
  }

  std::optional<PictureFault> verdict() override { return inflated(); }

 private:
  static constexpr std::size_t batch = 4096;

  std::optional<PictureFault> inflated() {
    const bool whole = streams_.empty() || zlib_streams_whole(streams_, most_inflated_, bits_reversed_);
    streams_.clear();
    if (!whole) return PictureFault::Damaged;
    return std::nullopt;
  }

  std::uint64_t most_inflated_;
  bool bits_reversed_;
  std::vector<std::span<const std::uint8_t>> streams_;
  SeenOnce<std::uint64_t, std::size_t> seen_;
};

}  // namespace

std::vector<std::unique_ptr<PieceJudge>> piece_judges(TIFF* tiff, std::span<const std::uint8_t> file, std::uint32_t width,
                                                      std::uint32_t height, PictureFailure* words) {
  std::uint16_t compression = COMPRESSION_NONE, fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  // libtiff reverses the bits of pieces stored least significant bit first before it decodes them.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
  const bool reversed = fill_order == FILLORDER_LSB2MSB;
  const std::uint64_t piece_bytes = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  std::vector<std::unique_ptr<PieceJudge>> judges;
  if (compression == COMPRESSION_JPEG) judges.push_back(std::make_unique<JpegJudge>(tiff, file.size(), width, height, words));
  else judges.push_back(std::make_unique<StoredBytesJudge>(compression));
  if (compression == COMPRESSION_OJPEG) judges.push_back(std::make_unique<OldJpegJudge>(tiff, file, width, height));
  if (compression == COMPRESSION_JBIG) {
    judges.push_back(std::make_unique<JbigJudge>(tiff, piece_bytes, fill_order == FILLORDER_MSB2LSB));
  }
  if (compression == COMPRESSION_LERC && TIFFIsCODECConfigured(COMPRESSION_LERC)) {
    judges.push_back(std::make_unique<LercJudge>(tiff, reversed));
  }
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) {
    judges.push_back(std::make_unique<DeflateJudge>(piece_bytes, reversed));
  }
  return judges;
}

}  // namespace ondarine::decoders
