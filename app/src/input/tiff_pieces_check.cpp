#include "input/tiff_pieces_check.hpp"

#include "input/decoder_common.hpp"
#include "input/tiff_directory_values.hpp"
#include "input/tiff_piece_judges.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace ondarine::decoders {

namespace {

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

// Whether libtiff's RGBA reader reads a plane of separate samples, of `samples` of which `extras`
// are extra samples: the first three colours (or four inks) and the plane of alpha, which follows
// the colours. A file may declare thousands of planes: the others are never decoded, and are not
// checked.
bool plane_read(std::uint32_t plane, std::uint16_t samples, std::uint16_t extras) {
  return plane < std::min<std::uint32_t>(samples, 4) || (extras > 0 && extras <= samples && plane == std::uint32_t{samples} - extras);
}

// The fault of a first directory that holds fewer offsets or byte counts than the pieces it
// declares, of every plane (libtiff's tiles, or strips of the directory's own RowsPerStrip, which
// libtiff may have cut finer), which libtiff would fill in itself: damaged, the reason given to
// its error handler. An array left out is libtiff's to refuse, or for the byte counts of one strip
// a plane, which old writers leave out, to estimate. Strips that cannot be counted, their
// RowsPerStrip of no value read here, are a layout not read.
std::optional<PictureFault> piece_arrays_fault(TIFF* tiff, const PieceArrays& arrays, std::uint32_t height, bool separate,
                                               std::uint16_t samples) {
  const bool tiled = TIFFIsTiled(tiff);
  std::uint64_t pieces = 0;
  if (tiled) {
    pieces = TIFFNumberOfTiles(tiff);
  } else {
    if (arrays.rows_per_strip_unread) return PictureFault::Unsupported;
    // libtiff takes one strip for the picture when RowsPerStrip is left out.
    const std::uint32_t rows = std::min(arrays.rows_per_strip.value_or(height), height);
    pieces = (std::uint64_t{height} + rows - 1) / rows * (separate ? samples : 1);
  }
  const struct {
    const std::optional<std::uint64_t>& count;
    const char* name;
  } held[] = {{arrays.offsets, tiled ? "TileOffsets" : "StripOffsets"},
              {arrays.byte_counts, tiled ? "TileByteCounts" : "StripByteCounts"}};
  for (const auto& [count, name] : held) {
    if (!count || *count >= pieces) continue;
    TIFFErrorExtR(tiff, "TIFFReadDirectory", "%s holds %llu values for %llu %s", name,
                  static_cast<unsigned long long>(*count), static_cast<unsigned long long>(pieces), tiled ? "tiles" : "strips");
    return PictureFault::Damaged;
  }
  return std::nullopt;
}

// Whether the file is old-style JPEG of one strip without StripOffsets, whose picture libtiff reads
// from the JPEG interchange stream alone (as early writers left it): the strip holds no bytes of
// its own, and the stream is judged by OldJpegJudge.
bool old_jpeg_stream_alone(TIFF* tiff, const PieceArrays& arrays) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_OJPEG && !TIFFIsTiled(tiff) && TIFFNumberOfStrips(tiff) == 1 && !arrays.offsets;
}

// The bytes of a strip or tile stored in `stored` bytes that libtiff reads, `piece_bytes` being
// what a whole one decodes to (TIFFStripSize, TIFFTileSize): past 1 MiB, no more than ten times
// that and 4096 ("Too large strip byte count"). Its codec is handed those only, so that the check
// decodes what libtiff will, not a stream that a large byte count holds beyond them. Old-style
// JPEG reads its stream itself, with no such limit.
std::uint64_t bytes_libtiff_reads(std::uint64_t stored, std::uint64_t piece_bytes) {
  constexpr std::uint64_t large = std::uint64_t{1} << 20, slack = 4096;
  if (stored <= large || piece_bytes == 0 || (stored - slack) / 10 <= piece_bytes) return stored;
  return piece_bytes * 10 + slack;
}

// What a whole strip or tile decodes to as libtiff reads it, for bytes_libtiff_reads: its own
// size, but for interleaved YCbCr JPEG, which the RGBA reader has the codec hand over as RGB, its
// chroma no longer subsampled.
std::uint64_t piece_bytes_as_read(TIFF* tiff, std::uint16_t compression, bool separate, std::uint32_t piece_width,
                                  std::uint32_t piece_rows, std::uint64_t piece_bytes) {
  std::uint16_t photometric = 0, samples = 1, bits = 8;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (compression != COMPRESSION_JPEG || photometric != PHOTOMETRIC_YCBCR || separate) return piece_bytes;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  const std::uint64_t row = (std::uint64_t{piece_width} * samples * bits + 7) / 8;
  return std::max(piece_bytes, row * piece_rows);
}

}  // namespace

std::optional<PictureFault> pieces_refusal(TIFF* tiff, Bytes bytes, std::uint32_t width, std::uint32_t height,
                                           PictureFailure* words) {
  const bool tiled = TIFFIsTiled(tiff);
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  std::uint16_t planes = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::uint16_t extras = 0;
  const std::uint16_t* extra_kinds = nullptr;
  TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra_kinds);
  const bool separate = planes == PLANARCONFIG_SEPARATE;
  const PieceArrays arrays = first_directory_piece_arrays(bytes);
  if (const auto fault = piece_arrays_fault(tiff, arrays, height, separate, samples)) return fault;
  const bool stream_alone = old_jpeg_stream_alone(tiff, arrays);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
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
  const std::uint64_t piece_bytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  // Interleaved samples are all decoded, those that the reader throws away too.
  if (!separate && unkept_samples_beyond_picture(std::uint64_t{pieces_per_plane} * piece_bytes, samples, width, height)) {
    return PictureFault::Unsupported;
  }
  const std::uint64_t read_piece_bytes = piece_bytes_as_read(tiff, compression, separate, piece_width, rows_per_strip, piece_bytes);
  const std::vector<std::unique_ptr<PieceJudge>> judges = piece_judges(tiff, bytes, width, height, words);
  std::uint64_t read_bytes = 0, decoded_bytes = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const std::uint32_t plane = separate ? i / pieces_per_plane : 0;
    if (!plane_read(plane, samples, extras)) continue;
    int failed = 0;
    std::uint64_t offset = 0, length = 0;
    if (!stream_alone) {
      offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
      length = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    }
    if (failed) return PictureFault::Damaged;
    if (length > bytes.size() || offset > bytes.size() - length) return PictureFault::Truncated;
    const std::uint64_t byte_count = length;
    if (compression != COMPRESSION_OJPEG) length = bytes_libtiff_reads(length, read_piece_bytes);
    PieceSeen piece{.plane = plane,
                    .offset = offset,
                    .stored = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)),
                    .byte_count = byte_count,
                    .width = piece_width,
                    .rows = rows_per_strip,
                    .needed = piece_bytes};
    if (!tiled) {
      const std::uint32_t first_row = i % strips_per_plane * rows_per_strip;
      piece.rows = std::min(rows_per_strip, height - first_row);
      piece.last_strip = first_row + piece.rows == height;
      piece.needed = TIFFVStripSize64(tiff, piece.rows);
    }
    // libtiff decodes every piece, those that share their bytes too, reading all of a piece's
    // bytes at worst. Pieces of their own bytes read no more than the file; pieces that share
    // theirs may read a few times what they give of the picture, the samples the reader keeps (a
    // blank tile's small stream, headers and all, for each place it stands), no more, else reading
    // them costs out of proportion to the file and the picture (thousands of pieces on one long
    // stream).
    read_bytes += length;
    decoded_bytes += separate ? piece.needed : kept_part(piece.needed, samples);
    if (read_bytes > bytes.size() + 4 * decoded_bytes) return PictureFault::Unsupported;
    for (const auto& judge : judges) {
      if (const auto fault = judge->see(piece)) return fault;
    }
  }
  for (const auto& judge : judges) {
    if (const auto fault = judge->verdict()) return fault;
  }
  return std::nullopt;
}

}  // namespace ondarine::decoders
