#include "input/tiff_pieces_check.hpp"

#include "input/decoder_common.hpp"
#include "input/deflate_check.hpp"
#include "input/jbig_header.hpp"
#include "input/jpeg_pieces_check.hpp"
#include "input/lerc_blob.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace ondarine::decoders {

namespace {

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

// Whether the stored bytes of a strip or tile cannot decode to its `rows` rows of `needed` bytes
// (JPEG pieces are judged from their own streams).
bool piece_falls_short(std::uint16_t compression, Bytes stored, std::uint64_t needed, std::uint32_t rows) {
  switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      // Fax codes take a bit per row at least: a row like the one above is one vertical-mode code.
      return rows > std::uint64_t{stored.size()} * 8;
    default: {
      const std::optional<std::uint64_t> most = most_decoded_bytes(compression, stored.size());
      return most && needed > *most;
    }
  }
}

// Whether tiles of tile_width x tile_length pixels cost far more than the picture. Each tile is
// decoded whole into a buffer of its own size, then cut to the picture. Writers' default tiles
// (128 to 1024 pixels square) cover a narrow or short picture several times, 256 times for one
// pixel wide in tiles of 256, yet one such tile costs no more than a band of rows (2^20 pixels).
// So tiles that together cover at most 4 times the picture are read whatever their size; beyond
// that, a tile may hold 2^20 pixels and all of them together no more than the largest picture,
// which bounds both the memory of one tile and the work of decoding them all.
bool tiles_beyond_picture(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width, std::uint32_t tile_length) {
  if (tile_width == 0 || tile_length == 0) return false;
  const std::uint64_t tile = std::uint64_t{tile_width} * tile_length;
  const std::uint64_t tiles = ((std::uint64_t{width} + tile_width - 1) / tile_width) *
                              ((std::uint64_t{height} + tile_length - 1) / tile_length);
  const std::uint64_t covered = tiles * tile;
  if (covered <= std::uint64_t{4} * width * height) return false;
  return tile > (std::uint64_t{1} << 20) || covered > max_decoded_bytes / 4;
}

// The samples of a TIFF's pixels that libtiff's RGBA reader keeps are colours and alpha, four at
// most. Samples stored interleaved are all decoded, those it throws away too, so a file that
// declares thousands of samples a pixel over a few bytes of a strong compression would cost its
// decoding thousands of times over the picture that comes of it.

// The part of `decoded` bytes of interleaved samples, `samples` of them a pixel, that belongs to
// the samples the reader keeps.
std::uint64_t kept_part(std::uint64_t decoded, std::uint16_t samples) {
  if (samples <= 4) return decoded;
  // decoded / samples * 4, without overflow for any decoded size.
  return decoded / samples * 4 + decoded % samples * 4 / samples;
}

// Whether decoding `decoded` bytes of interleaved samples costs out of proportion to the
// width x height picture the reader keeps of them: the bytes of the samples it throws away beyond
// 32 times the picture's RGBA bytes (a picture editor keeps at most 56 channels, 52 of them
// extra samples of 16 bits, 26 times), or beyond a quarter of the largest picture's bytes for a
// small picture, whose tiles may cover far more than it.
bool unkept_samples_beyond_picture(std::uint64_t decoded, std::uint16_t samples, std::uint32_t width,
                                   std::uint32_t height) {
  const std::uint64_t unkept = decoded - kept_part(decoded, samples);
  const std::uint64_t picture = std::uint64_t{width} * height * 4;
  return unkept > std::max(32 * picture, max_decoded_bytes / 4);
}

// Old-style JPEG is one JPEG stream over the whole picture: libtiff takes its header from where
// the interchange-format tag points (or makes one from the tables' tags) and its coded data from
// there and from the strips or tiles, all read as one frame at least as large as the picture,
// which libtiff declares baseline and Huffman-coded. Those bytes hold at least two bits for each
// 8 x 8 block of its components, under the sampling of the header, or where there is none to
// read, of the first component, which libtiff then samples the most.
bool old_jpeg_falls_short(TIFF* tiff, Bytes bytes, std::uint32_t width, std::uint32_t height, std::uint64_t in_pieces) {
  std::uint64_t offset = 0, length = 0;
  TIFFGetField(tiff, TIFFTAG_JPEGIFOFFSET, &offset);
  TIFFGetField(tiff, TIFFTAG_JPEGIFBYTECOUNT, &length);
  std::uint64_t available = in_pieces;
  std::optional<std::uint64_t> least;
  if (offset != 0 && offset < bytes.size()) {
    // As libtiff takes a length of 0 or beyond the file.
    if (length == 0 || length > bytes.size() - offset) length = bytes.size() - offset;
    available += length;
    if (const auto cost = jpeg_stream_cost(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), width, height)) {
      least = cost->least_coded_bytes;
    }
  }
  if (!least || *least == 0) least = (std::uint64_t{width} + 7) / 8 * ((std::uint64_t{height} + 7) / 8) * 2 / 8;
  return *least > available;
}

// Whether libtiff's RGBA reader reads a plane of separate samples, of `samples` of which `extras`
// are extra samples: the first three colours (or four inks) and the plane of alpha, which follows
// the colours. A file may declare thousands of planes: the others are never decoded, and are not
// checked.
bool plane_read(std::uint32_t plane, std::uint16_t samples, std::uint16_t extras) {
  return plane < std::min<std::uint32_t>(samples, 4) || (extras > 0 && extras <= samples && plane == std::uint32_t{samples} - extras);
}

}  // namespace

std::optional<PictureFault> pieces_refusal(TIFF* tiff, Bytes bytes, std::uint32_t width, std::uint32_t height,
                                           std::string* subject) {
  const bool tiled = TIFFIsTiled(tiff);
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  std::uint16_t compression = COMPRESSION_NONE, planes = PLANARCONFIG_CONTIG, samples = 1, photometric = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  std::uint16_t extras = 0;
  const std::uint16_t* extra_kinds = nullptr;
  TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
  const bool separate = planes == PLANARCONFIG_SEPARATE;
  std::uint32_t rows_per_strip = height;
  if (tiled) TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows_per_strip);
  else TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, tiled ? 0xFFFFFFFFu : height);
  std::uint32_t piece_width = width;
  if (tiled) TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &piece_width);
  if (tiled && tiles_beyond_picture(width, height, piece_width, rows_per_strip)) return PictureFault::Unsupported;
  const std::uint32_t strips_per_plane = (height + rows_per_strip - 1) / rows_per_strip;
  const std::uint32_t pieces_per_plane =
      tiled ? (separate ? std::max<std::uint32_t>(1, pieces / std::max<std::uint16_t>(samples, 1)) : pieces) : strips_per_plane;
  // libtiff compares the frame of a plane after the first with the piece cut by YCbCr subsampling.
  std::uint16_t h_sampling = 1, v_sampling = 1;
  if (photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &h_sampling, &v_sampling);
  h_sampling = std::max<std::uint16_t>(h_sampling, 1), v_sampling = std::max<std::uint16_t>(v_sampling, 1);
  std::uint64_t stored_bytes = 0, most_scans = 0, all_scans = 0, block_visits = 0, read_bytes = 0, decoded_bytes = 0;
  // libtiff stops inflating once a piece's rows are full, so neither the damage that lies past
  // that nor the check value that would tell of damage before it is seen: Deflate streams are
  // inflated to their end here, a batch of pieces at a time. A stream may give up to two whole
  // pieces (some writers fill the last strip past the picture); one that gives more is no piece
  // of this picture, and inflating all of it would cost time its rows do not.
  const bool deflated = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
  // libtiff reverses the bits of pieces stored least significant bit first before it inflates them.
  std::uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
  const std::uint64_t piece_bytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  const std::uint64_t most_inflated = 2 * piece_bytes;
  // Interleaved samples are all decoded, those that the reader throws away too.
  if (!separate && unkept_samples_beyond_picture(std::uint64_t{pieces_per_plane} * piece_bytes, samples, width, height)) {
    return PictureFault::Unsupported;
  }
  std::vector<Bytes> streams;
  std::vector<JpegPiece> jpeg_pieces;
  // The pieces seen, by their bytes and the frame their place allows: each is checked once.
  struct Seen {
    std::uint64_t offset, length, width, height, strip_rows;
    auto operator<=>(const Seen&) const = default;
  };
  std::map<Seen, std::optional<JpegStreamCost>> seen;
  std::uint32_t pieces_read = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const std::uint32_t plane = separate ? i / pieces_per_plane : 0;
    if (!plane_read(plane, samples, extras)) continue;
    ++pieces_read;
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
    const std::uint64_t length = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    if (failed) return PictureFault::Damaged;
    if (length > bytes.size() || offset > bytes.size() - length) return PictureFault::Truncated;
    stored_bytes += length;
    std::uint32_t rows = rows_per_strip;
    std::uint64_t needed = 0;
    bool last_strip = false;
    if (tiled) {
      needed = piece_bytes;
    } else {
      const std::uint32_t first_row = i % strips_per_plane * rows_per_strip;
      rows = std::min(rows_per_strip, height - first_row);
      last_strip = first_row + rows == height;
      needed = TIFFVStripSize64(tiff, rows);
    }
    // libtiff decodes every piece, those that share their bytes too, reading all of a piece's
    // bytes at worst. Pieces of their own bytes read no more than the file; pieces that share
    // theirs may read a few times what they give of the picture, the samples the reader keeps (a
    // blank tile's small stream, headers and all, for each place it stands), no more, else reading
    // them costs out of proportion to the file and the picture (thousands of pieces on one long
    // stream).
    read_bytes += length;
    decoded_bytes += separate ? needed : kept_part(needed, samples);
    if (read_bytes > bytes.size() + 4 * decoded_bytes) return PictureFault::Unsupported;
    const Bytes stored = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    // A last strip's frame may be as tall as a whole strip (rows_per_strip, no more than the plane's).
    JpegPiece piece{stored, piece_width, rows, last_strip ? rows_per_strip : 0, separate ? 1 : int{samples}};
    if (separate && plane > 0) {
      piece.width = (piece.width + h_sampling - 1) / h_sampling;
      piece.height = (piece.height + v_sampling - 1) / v_sampling;
      piece.strip_rows = (piece.strip_rows + v_sampling - 1) / v_sampling;
    }
    // libtiff reads the first component of interleaved YCbCr at its subsampling, every other 1 x 1.
    if (!separate && photometric == PHOTOMETRIC_YCBCR) piece.h_sampling = h_sampling, piece.v_sampling = v_sampling;
    const auto [known, first] = seen.try_emplace(Seen{offset, length, piece.width, piece.height, piece.strip_rows});
    if (compression == COMPRESSION_JPEG) {
      // Each strip or tile is a JPEG stream of its own, with the least data its blocks take; libtiff
      // only warns of a frame smaller than the strip, which must be filled all the same. libjpeg
      // takes every scan of a progressive one before its first row: their passes over all the
      // pieces together are bounded as a JPEG file's are.
      if (first) known->second = jpeg_stream_cost(stored, piece_width, rows);
      if (const auto& cost = known->second) {
        if (cost->least_coded_bytes > stored.size()) return PictureFault::Truncated;
        most_scans = std::max(most_scans, cost->scans);
        all_scans += cost->scans;
        block_visits += cost->block_visits;
      }
      if (first) jpeg_pieces.push_back(piece);
    } else if (piece_falls_short(compression, stored, needed, rows)) {
      return PictureFault::Truncated;
    }
    if (compression == COMPRESSION_JBIG && first) {
      // libjbig takes the memory of every plane its stream declares, ending the program when it
      // cannot, and decodes them all before libtiff compares the first with the strip: of the bytes
      // libtiff hands it, their bits reversed when they are stored most significant bit first. One
      // plane no larger than the strip takes at most twice the strip. Strips that share a stream
      // and a shape are judged once, as the stream is searched to its end for NEWLEN.
      const Bytes handed = stored.first(static_cast<std::size_t>(jbig_bytes_read(stored.size(), piece_bytes)));
      const std::optional<JbigPicture> declared = jbig_declared_picture(handed, fill_order == FILLORDER_MSB2LSB);
      if (declared && (declared->planes > 1 || declared->plane_bytes() > needed)) {
        const std::string planes_text = declared->planes > 1 ? " in " + std::to_string(declared->planes) + " planes" : "";
        TIFFErrorExtR(tiff, "JBIG", "JBIG image size exceeds expected dimensions, expected %ux%u, got %ux%u%s", piece_width,
                      rows, declared->width, declared->height, planes_text.c_str());
        return PictureFault::Damaged;
      }
    }
    if (compression == COMPRESSION_LERC && first && TIFFIsCODECConfigured(COMPRESSION_LERC)) {
      // liblerc reads any blob but a Lerc2 one, which TIFF files hold, as its older form, trusting it.
      int added = LERC_ADD_COMPRESSION_NONE;
      TIFFGetField(tiff, TIFFTAG_LERC_ADD_COMPRESSION, &added);
      if (lerc_blob_not_lerc2(stored, added, fill_order == FILLORDER_LSB2MSB)) return PictureFault::Unsupported;
    }
    if (deflated && first) {
      streams.push_back(stored);
      if (streams.size() == 4096) {
        if (!zlib_streams_whole(streams, most_inflated, fill_order == FILLORDER_LSB2MSB)) return PictureFault::Damaged;
        streams.clear();
      }
    }
  }
  if (!streams.empty() && !zlib_streams_whole(streams, most_inflated, fill_order == FILLORDER_LSB2MSB)) {
    return PictureFault::Damaged;
  }
  if (jpeg_work_refused(most_scans, block_visits)) return PictureFault::TooManyScans;
  // Each scan libtiff starts costs its set-up, whatever its blocks. A scan's header takes 10 bytes
  // at least, so pieces of their own bytes hold no more scans than a tenth of the file; pieces that
  // share a stream may each start as many scans as libjpeg's standard progressions take for their
  // components (as writers make them: 10 for YCbCr, 14 for RGB, 18 for CMYK), but not a stream of
  // many scans again for every place it stands.
  const int components = separate ? 1 : samples;
  const std::uint64_t scans_a_piece = std::max(8, components > 4 ? 6 * components : 2 + 4 * components);
  if (all_scans > bytes.size() / 10 + scans_a_piece * pieces_read) return PictureFault::Unsupported;
  if (compression == COMPRESSION_JPEG) {
    // libjpeg passes on only the first warning of each piece to libtiff: the pieces are decoded
    // once here, every warning judged, their scans bounded above, as many at once as the picture's
    // own memory holds. libjpeg's text is reported as libtiff reports libjpeg's failures.
    std::uint32_t tables_size = 0;
    void* tables = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_JPEGTABLES, &tables_size, &tables) || tables == nullptr) tables_size = 0;
    const std::uint64_t budget = std::max<std::uint64_t>(std::uint64_t{width} * height * 4, std::uint64_t{16} << 20);
    if (const auto fault = jpeg_pieces_fault(Bytes(static_cast<const std::uint8_t*>(tables), tables_size), jpeg_pieces, budget)) {
      if (!fault->detail.empty()) TIFFErrorExtR(tiff, "JPEGLib", "%s", fault->detail.c_str());
      *subject = fault->subject;
      return fault->fault;
    }
  }
  if (compression == COMPRESSION_OJPEG && old_jpeg_falls_short(tiff, bytes, width, height, stored_bytes)) {
    return PictureFault::Truncated;
  }
  return std::nullopt;
}

}  // namespace ondarine::decoders
