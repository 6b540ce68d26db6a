// Whether the JPEG strips or tiles of a TIFF decode whole. libjpeg passes on to libtiff only the
// first warning of each piece, so a tolerated first warning (a few stray bytes) would hide the
// damage after it; and libtiff's text of a warning does not say whether its stray bytes came
// before any coded data. Each piece is decoded here with the JPEG reader's own handling of
// libjpeg, every warning judged by the one rule, before any pixel memory is taken.
#pragma once

#include "input/decode.hpp"
#include "input/tiff_directory_values.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ondarine::decoders {

// The most coefficients that the rows of frames past their picture's foot may keep together, when
// their strips are declared taller than the picture (one strip, RowsPerStrip left out or larger),
// though libtiff reads any height there: a progressive frame keeps every coefficient of its frame,
// 2 bytes a sample, while its strip is read. A padded picture may cost no more than 500 MB beside
// its twin whose frames are the picture's height, at any picture up to the largest (where a frame's
// own bound, jpeg_memory_limit, may come first): 448 MiB, 470 MB, of which nothing else is added
// (an 11585 x 7840 RGB picture takes 1302 MB with the tallest padding, 832 MB without). The bound
// is the picture's: frames in separate planes share it. A strip declared no taller than the
// picture costs one strip's padding at most, which the picture itself already holds, and has no
// bound of its own.
inline constexpr std::uint64_t most_padding_bytes = std::uint64_t{448} << 20;

// A strip or tile as libtiff will decode it: its stored stream, and the frame that libtiff takes
// from it. libtiff refuses a frame wider or taller than the piece ("JPEG strip/tile size exceeds
// expected dimensions"), but for the last strip of a plane, whose frame may be taller than the rows
// left when it has the strip's width (some writers keep a whole strip's height there; libtiff
// warns and reads the rows it needs); a frame of another number of components; and a frame whose
// first component is sampled otherwise than the YCbCr subsampling of interleaved YCbCr says (1 x 1
// in any other layout), or whose other components are not sampled 1 x 1.
struct JpegPiece {
  std::span<const std::uint8_t> stream;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // For the last strip of a plane, the rows of its declared strip (RowsPerStrip, at least the rows
  // left; 2^32 - 1 when it is left out, as libtiff takes it): its frame may be as tall, rounded up
  // to the frame's rows of blocks, as writers that keep a whole strip's height leave it, no taller.
  // 0 for any other piece.
  std::uint32_t strip_rows = 0;
  // Whether that strip is declared taller than the picture: its frame's rows past the picture's
  // foot then keep no more than its share of most_padding_bytes of coefficients, which the
  // picture's `padding_shares` padded strips (one a plane, decoded by libtiff one after another)
  // share equally. Kept small, as a million pieces may be held.
  bool padding_bounded = false;
  // Whether `stream` is only what libtiff reads of a longer strip or tile, cut at its byte limit.
  bool past_byte_limit = false;
  std::uint16_t padding_shares = 1;
  // The rows its frame declares, when its header has been read (0 before): libjpeg takes no more.
  std::uint32_t frame_rows = 0;
  int components = 1;
  // The sampling that libtiff requires of the frame's first component.
  std::uint16_t h_sampling = 1;
  std::uint16_t v_sampling = 1;
};

struct JpegPieceFault {
  PictureFault fault = PictureFault::Damaged;
  std::string detail;   // libjpeg's text, or libtiff's rule that the frame breaks
  std::string subject;  // the frame's size, for a frame whose decode would take too much memory
  std::string reason;   // why a frame taller than the reader takes is not read, for the refusal
  // The piece found wrong, by its index in those given; none for the tables.
  std::optional<std::size_t> piece = std::nullopt;
};

// The most memory that libjpeg takes to decode a piece here (a progressive one keeps all its
// coefficients), from its size and the rows its frame declares: its frame is refused beyond it.
std::uint64_t jpeg_piece_memory(const JpegPiece& piece);

// Runs `run(first, end)` on the worker threads over runs of consecutive pieces, as the check decodes
// them: small pieces go by the dozen, so that the threads share out a million of them without
// contending for each.
void for_runs_of_pieces(std::span<const JpegPiece> pieces, const std::function<void(std::size_t, std::size_t)>& run);

// The fault of the first piece, in the order given, that does not decode whole: `tables` is the
// stream of the JPEGTables tag (empty when there is none), read once, as libtiff reads it, and
// its tables given to each piece; each piece's frame is checked against the piece, as libtiff
// checks it, before any memory is taken for its coefficients, then the piece is decoded to its end
// marker at an eighth of its size, which costs its entropy decoding and little more (a progressive
// piece takes its coefficients, as any decode of it does). The pieces are decoded on the worker
// threads, as many at once as `budget` bytes hold by jpeg_piece_memory (one at least). Nothing
// when every piece decodes whole. The number and work of the pieces' scans must be bounded before
// (jpeg_stream_cost).
std::optional<JpegPieceFault> jpeg_pieces_fault(std::span<const std::uint8_t> tables, std::span<const JpegPiece> pieces,
                                                std::uint64_t budget);

// A part of the stream that libtiff's old-style JPEG codec hands to libjpeg: bytes of the file and
// where they start, or a marker that the codec puts between the strips and after the last.
struct OldJpegPart {
  std::span<const std::uint8_t> bytes;
  std::optional<std::uint64_t> at;  // none for a marker of the codec's own
};

// An old-style JPEG stream as the codec hands it over: from the start of its interchange stream
// (or of its first strip, which then holds the header), its strips following; the file's directory
// and its values, and where the strips' bytes end in the file.
struct OldJpegStream {
  std::span<const OldJpegPart> parts;
  std::span<const FileRange> directory;
  std::span<const std::uint64_t> piece_ends;
  std::uint32_t rows = 0;  // the picture's
};

// Why the stream does not give the picture's rows as libtiff's codec reads them, which stops once
// it has them and never looks further: its rows decoded as the JPEG pieces are, every warning
// judged by the one rule, and their coded data taken from the strips' and the interchange stream's
// bytes, never from the file's directory or its values ("Old-style JPEG data runs into the TIFF
// directory"). A frame taller than the picture goes on with its own rows past the picture's, which
// are its coded data too, decoded as far as their data goes (to a marker, or where the stream
// stops). Data that goes on past the frame is not judged, but for where the frame's coded data
// ends: within a handful of stray bytes of a marker, of the end of a strip's bytes or of the
// interchange stream, or of the directory; a stream of its interchange stream alone, to which
// nothing is added, with its end marker. Nothing is judged of a stream that does not start as JPEG
// (its header made from the tables' tags), nor of a progressive or arithmetic-coded frame, which
// the codec refuses itself.
std::optional<JpegPieceFault> old_jpeg_stream_fault(const OldJpegStream& stream);

}  // namespace ondarine::decoders
