#include "input/decoder_common.hpp"
#include "input/orientation.hpp"
#include "input/tiff_directory_values.hpp"
#include "input/tiff_packers.hpp"
#include "input/tiff_pieces_check.hpp"

#include "base/parallel.hpp"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ondarine::decoders {

namespace {

struct TiffSource {
  Bytes bytes;
  toff_t position = 0;
  std::string message;  // of the first error
  std::size_t errors = 0;
  // The first warning of a codec that tells of damaged or missing coded data, and its text.
  std::optional<PictureFault> data_fault;
  std::string data_fault_text;
};

tsize_t tiff_on_read(thandle_t handle, tdata_t out, tsize_t length) {
  auto* source = static_cast<TiffSource*>(handle);
  if (length <= 0 || source->position >= source->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                              source->bytes.size() - source->position);
  std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<tsize_t>(n);
}

tsize_t tiff_on_write(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t tiff_on_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->bytes.size();
  source->position = base + offset;
  return source->position;
}

int tiff_on_close(thandle_t) { return 0; }

toff_t tiff_on_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// The bytes are handed to libtiff as a mapped file, which it reads in place. Its reading of
// uncompressed pieces from a file it cannot map wants each piece's stored size to be exactly what
// its rows take, and refuses the tiles that writers pad; from a map it takes what the rows need.
// libtiff never writes to a map opened for reading.
int tiff_on_map(thandle_t handle, tdata_t* base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

void tiff_on_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  ++source->errors;
  if (source->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    source->message = text;
  }
  return 1;
}

// The fault that a codec's warning tells of when its coded data ends early or is damaged, where
// libtiff only warns and pads the rows with gray or white: libjpeg's own warnings, which libtiff's
// old-style JPEG codec passes on as text under the module name "LibJpeg", judged by the rule the
// JPEG file reader applies to them (libjpeg passes on the first warning of each strip or tile
// only); a JPEG frame smaller than its strip or tile; fax rows that end before their width; a
// PackBits run that would pass the end of its strip or tile, whose bytes libtiff drops, the rows
// after it shifted; a JBIG stream of fewer rows than its strip. Nothing for other warnings, of
// harmless things such as a tag libtiff does not know. The JPEG codec's ("JPEGLib") were every one
// judged when its pieces were checked (pieces_refusal).
std::optional<PictureFault> codec_data_fault(std::string_view module, std::string_view format, const char* text) {
  if (module == "LibJpeg") return jpeg_message_fault(text);
  if (module == "JPEGPreDecode" && format.starts_with("Improper JPEG strip/tile size")) return PictureFault::Damaged;
  if (module == "PackBitsDecode" && format.starts_with("Discarding")) return PictureFault::Damaged;
  // A JBIG stream that declares fewer rows than its strip: libtiff pads the rest.
  if (module == "JBIG" && format.starts_with("Only decoded")) return PictureFault::Truncated;
  if (module.starts_with("Fax3Decode") || module.starts_with("Fax4Decode")) {
    const std::string_view words(text);
    if (words.starts_with("Premature EOF")) return PictureFault::Truncated;
    if (words.starts_with("Premature EOL")) return PictureFault::Damaged;
    // A row too long is cut to the width; one too short is padded.
    unsigned got = 0, expected = 0;
    const std::size_t counts = words.find("(got ");
    if (words.starts_with("Line length mismatch") && counts != std::string_view::npos &&
        std::sscanf(text + counts, "(got %u, expected %u)", &got, &expected) == 2 && got < expected) {
      return PictureFault::Damaged;
    }
  }
  return std::nullopt;
}

// Whether libtiff's error, given while it reads the pixels of a file it has opened, tells of a
// layout it does not read rather than of damaged data: its codecs and readers say so in these
// words ("Multistrip images not supported in decoder", "Compression scheme 12345 strip decoding is
// not implemented", "\"Predictor\" value 7 not supported"). The texts of damage never hold them.
bool libtiff_does_not_read(std::string_view text) {
  for (const std::string_view words : {"not supported", "not implemented", "not configured", "Sorry, can not handle"}) {
    if (text.find(words) != std::string_view::npos) return true;
  }
  return false;
}

// Whether libtiff's error tells of a strip or tile past its byte limit, whose bytes beyond the limit
// it leaves unread ("Too large strip byte count 3206363, strip 0. Limiting to 2625536"): the file
// holds them all, and is refused for that piece's size, as the pieces' check refuses a frame that
// goes on past the limit, not as damaged.
bool past_libtiff_byte_limit(std::string_view text) {
  return text.starts_with("Too large strip byte count") || text.starts_with("Too large tile byte count");
}

int tiff_on_warning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  if (source->data_fault || format == nullptr) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (const auto fault = codec_data_fault(module ? module : "", format, text)) {
    source->data_fault = fault;
    source->data_fault_text = text;
  }
  return 1;
}

// The extra sample libtiff takes as alpha, when it says colours are not premultiplied (or says
// nothing, where libtiff takes it as alpha all the same), is declared premultiplied: libtiff then
// hands colour and alpha over as stored rather than multiplying one by the other, which only
// loses precision here. True when colours are stored straight.
bool read_straight_alpha_as_stored(TIFF* tiff) {
  std::uint16_t count = 0, samples = 1;
  const std::uint16_t* kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0) return false;
  if (kinds[0] != EXTRASAMPLE_UNASSALPHA && !(kinds[0] == EXTRASAMPLE_UNSPECIFIED && samples > 3)) return false;
  std::vector<std::uint16_t> relabelled(kinds, kinds + count);
  relabelled[0] = EXTRASAMPLE_ASSOCALPHA;
  return TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, relabelled.data()) == 1;
}

// A 16-bit interleaved CMYK file is declared RGB, which libtiff sets up at 16 bits, for cmyk_packer's
// routine to read its samples; libtiff refuses it otherwise. True when it was.
bool read_cmyk_16_as_rgb(TIFF* tiff) {
  std::uint16_t photometric = 0, bits = 0, samples = 0, planes = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  if (photometric != PHOTOMETRIC_SEPARATED || bits != 16 || samples < 4 || inks != INKSET_CMYK) return false;
  if (planes != PLANARCONFIG_CONTIG) return false;
  return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1;
}

// Rows read at once: whole strips or tiles, about 4 MiB of RGBA at least.
std::uint32_t band_rows(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
  std::uint32_t piece = height;
  if (TIFFIsTiled(tiff)) TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece);
  else TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece);
  piece = std::clamp<std::uint32_t>(piece, 1, height);
  const std::uint64_t wanted = std::max<std::uint64_t>(1, (std::uint64_t{4} << 20) / (std::uint64_t{width} * 4));
  const std::uint64_t rows = std::max<std::uint64_t>(1, wanted / piece) * piece;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, height));
}

// The strips or tiles of a picture `height` rows high, read here a piece at a time.
struct Pieces {
  bool tiled = false;
  std::uint32_t width = 0;   // a tile's, or the picture's
  std::uint32_t length = 0;  // a tile's, or a strip's rows
  bool whole = false;        // decoded whole, past the picture's foot too
  bool jpeg = false;         // by libtiff's JPEG codec, which read_pieces ends after the last piece

  explicit Pieces(TIFF* tiff, std::uint32_t picture_width, std::uint32_t height) : tiled(TIFFIsTiled(tiff) != 0) {
    width = picture_width, length = height;
    if (tiled) {
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &width);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &length);
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &length);
      length = std::clamp<std::uint32_t>(length, 1, height);
    }
    // Old-style JPEG is one stream through all the pieces, which libtiff reads on only from the end
    // of a piece read whole. PackBits warns of a run that passes the end of what is asked for, and
    // its writers' runs may cross the picture's foot inside a tile (libtiff's follow a tile's rows
    // of samples, which in subsampled YCbCr are no rows of blocks): its tiles are asked for whole,
    // so that a warning is of a run that passes the tile itself.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    whole = compression == COMPRESSION_OJPEG || (tiled && compression == COMPRESSION_PACKBITS);
    jpeg = compression == COMPRESSION_JPEG;
  }

  // The rows decoded of a piece of which `within` lie in the picture: those only, so that a tile
  // that reaches far past the picture's foot costs no more than its rows within it.
  std::uint32_t decoded(std::uint32_t within) const { return whole ? length : within; }

  // The bytes of `rows` rows of a piece of one plane (of all samples when they are interleaved),
  // whole rows of YCbCr blocks.
  std::uint64_t bytes(TIFF* tiff, std::uint32_t rows) const {
    return tiled ? TIFFVTileSize64(tiff, rows) : TIFFVStripSize64(tiff, rows);
  }

  // The bytes of the buffer that read_pieces takes for `planes` planes of the pieces from row `top`.
  std::uint64_t buffer_bytes(TIFF* tiff, std::uint32_t height, std::uint32_t top, std::size_t planes) const {
    return bytes(tiff, decoded(std::min(length, height - top))) * planes;
  }

  // The piece at (left, top) of plane `plane` into `into`, `rows` of its rows decoded. False when
  // libtiff cannot read it.
  bool read(TIFF* tiff, std::uint32_t left, std::uint32_t top, std::uint16_t plane, std::uint32_t rows,
            std::uint8_t* into) const {
    const auto size = static_cast<tmsize_t>(bytes(tiff, rows));
    if (tiled) return TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, plane), into, size) >= 0;
    return TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, plane), into, size) >= 0;
  }
};

// Where a piece read by read_pieces lies: its left column and top row in the picture, its width,
// its columns and rows within the picture, and its planes in the buffer, `plane_bytes` apart.
struct PiecePlace {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t across = 0;
  std::uint32_t rows = 0;
  std::uint8_t* planes = nullptr;
  std::size_t plane_bytes = 0;
};

// The strips or tiles that hold the `rows` rows from `top` (whole pieces high, but at the picture's
// foot), read a piece at a time, the planes `planes` of each into one buffer and handed to `pack`
// with their place. The buffer is held only while the band is read, as libtiff holds its own, so
// that it is given back before the band's pixels go into the picture. False when a piece cannot be
// read.
template <typename Pack>
bool read_pieces(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::uint32_t top, std::uint32_t rows,
                 std::span<const std::uint16_t> planes, Pack&& pack) {
  const Pieces pieces(tiff, width, height);
  const auto plane_bytes = static_cast<std::size_t>(pieces.buffer_bytes(tiff, height, top, 1));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(plane_bytes * planes.size());
  for (std::uint32_t piece_top = top; piece_top < top + rows; piece_top += pieces.length) {
    const std::uint32_t piece_rows = std::min(pieces.length, height - piece_top);
    for (std::uint32_t left = 0; left < width; left += pieces.width) {
      for (std::size_t i = 0; i < planes.size(); ++i) {
        if (!pieces.read(tiff, left, piece_top, planes[i], pieces.decoded(piece_rows), buffer.get() + i * plane_bytes)) {
          return false;
        }
      }
      // libtiff ends its JPEG decoder only once every row of a frame is read: a frame taller than the
      // picture's last strip would stay held, all of a progressive frame's coefficients, while the
      // strip's pixels are packed and put in the picture. Setting no compression ends the codec.
      if (pieces.jpeg && piece_top + piece_rows == height && left + pieces.width >= width) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      }
      pack(PiecePlace{left, piece_top, pieces.width, std::min(pieces.width, width - left), piece_rows, buffer.get(), plane_bytes});
    }
  }
  return true;
}

// libtiff's RGBA routines for tiles decode each tile whole, however far it reaches past the
// picture's foot, and step over the part of a tile that lies past the picture's right edge by
// pixels where they should step by samples, for gray and palette of more than one sample and for
// 16-bit gray, so that the rows after the first come out shifted; its routine for strips of
// subsampled YCbCr decodes a strip's rows as so many scanlines of a size cut down from a row of
// blocks, which falls short of the strip when a row of 4-high blocks is no multiple of 4 bytes (a
// width of an odd number of 4 x 4 blocks), and leaves the strip's last blocks zero. Tiles of
// interleaved samples, and strips of YCbCr, are read here instead, each piece's rows handed to
// libtiff's packing one at a time (rows of subsampled YCbCr a block at a time), so that no step past
// a tile's edge is ever taken and every layout packs as a strip of the same rows would; their
// pixels go into `band`, `width` pixels a row, from row `top`.
bool read_band_by_pieces(TIFF* tiff, TIFFRGBAImage* reader, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                         std::uint32_t rows, std::uint32_t* band) {
  const Pieces pieces(tiff, width, height);
  std::uint16_t h_sampling = 1, v_sampling = 1;
  if (reader->photometric == PHOTOMETRIC_YCBCR) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &h_sampling, &v_sampling);
  }
  const std::uint32_t unit_rows = std::max<std::uint16_t>(v_sampling, 1);
  const std::uint64_t unit_bytes = pieces.bytes(tiff, unit_rows);
  const std::uint16_t plane = 0;
  return read_pieces(tiff, width, height, top, rows, std::span(&plane, 1), [&](const PiecePlace& piece) {
    for (std::uint32_t y = 0; y < piece.rows; y += unit_rows) {
      std::uint32_t* out = band + std::size_t{piece.top - top + y} * width + piece.left;
      const std::uint32_t down = std::min(unit_rows, piece.rows - y);
      (*reader->put.contig)(reader, out, piece.left, piece.top + y, piece.across, down, 0,
                            static_cast<std::int32_t>(width - piece.across), piece.planes + y / unit_rows * unit_bytes);
    }
  });
}

// The planes that libtiff's RGBA reader packs of separate samples: the colours (gray's one for red,
// green and blue), then alpha, which follows them.
std::vector<std::uint16_t> planes_packed(const TIFFRGBAImage& reader) {
  const bool one_colour = reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE ||
                          reader.photometric == PHOTOMETRIC_PALETTE;
  std::vector<std::uint16_t> planes = one_colour ? std::vector<std::uint16_t>{0} : std::vector<std::uint16_t>{0, 1, 2};
  if (reader.alpha != 0) planes.push_back(static_cast<std::uint16_t>(planes.size()));
  return planes;
}

// Tiles of separate samples, which libtiff's RGBA routines decode whole however far they reach past
// the picture's foot: read here as read_band_by_pieces reads interleaved ones, the planes libtiff
// would read handed to its packing.
bool read_planes_band(TIFF* tiff, TIFFRGBAImage* reader, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                      std::uint32_t rows, std::uint32_t* band) {
  const std::vector<std::uint16_t> planes = planes_packed(*reader);
  const std::size_t colours = reader->alpha != 0 ? planes.size() - 1 : planes.size();
  return read_pieces(tiff, width, height, top, rows, planes, [&](const PiecePlace& piece) {
    unsigned char* at[4] = {};
    for (std::size_t i = 0; i < 3; ++i) at[i] = piece.planes + (colours == 1 ? 0 : i) * piece.plane_bytes;
    at[3] = reader->alpha != 0 ? piece.planes + colours * piece.plane_bytes : nullptr;
    (*reader->put.separate)(reader, band + std::size_t{piece.top - top} * width + piece.left, piece.left, piece.top,
                            piece.across, piece.rows, static_cast<std::int32_t>(piece.width - piece.across),
                            static_cast<std::int32_t>(width - piece.across), at[0], at[1], at[2], at[3]);
  });
}

// CMYK in separate planes, of 8 or 16 bits (`bits`): libtiff's RGBA reader hands four planes at
// most to its packing, so would drop alpha's, and reads 16-bit CMYK at 8 bits only. The planes of
// the four inks and of alpha are read here as read_band_by_pieces reads interleaved samples, and
// packed by put_cmyk_planes.
bool read_cmyk_planes_band(TIFF* tiff, std::uint16_t bits, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                           std::uint32_t rows, bool premultiplied, std::uint32_t* band) {
  const std::uint16_t alpha = cmyk_alpha_sample(tiff);
  const std::uint16_t planes[] = {0, 1, 2, 3, alpha};
  return read_pieces(tiff, width, height, top, rows, std::span(planes, alpha != 0 ? 5 : 4), [&](const PiecePlace& piece) {
    std::array<const std::uint8_t*, 5> at = {};
    for (std::size_t i = 0; i < (alpha != 0 ? 5u : 4u); ++i) at[i] = piece.planes + i * piece.plane_bytes;
    put_cmyk_planes(bits, at, piece.width, piece.across, piece.rows, premultiplied,
                    band + std::size_t{piece.top - top} * width + piece.left, width);
  });
}

// `rows` rows of libtiff's packed pixels, `stride` of them a row of which the first `width` are the
// picture's, to RGBA, colours divided by alpha when they come premultiplied.
void rgba_rows(const std::uint32_t* raster, std::uint32_t stride, std::uint32_t width, std::uint32_t rows,
               bool premultiplied, std::uint8_t* out) {
  parallel_rows(rows, std::max<std::size_t>(1, (std::size_t{1} << 18) / width), [&](std::size_t first, std::size_t end) {
    for (std::size_t y = first; y < end; ++y) {
      const std::uint32_t* in = raster + y * stride;
      std::uint8_t* p = out + y * width * 4;
      for (std::size_t x = 0; x < width; ++x, p += 4) {
        const std::uint32_t abgr = in[x];
        const unsigned a = TIFFGetA(abgr);
        unsigned rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        if (premultiplied && a != 0 && a != 255) {
          for (unsigned& c : rgb) c = std::min(255u, (c * 255 + a / 2) / a);
        }
        p[0] = static_cast<std::uint8_t>(rgb[0]);
        p[1] = static_cast<std::uint8_t>(rgb[1]);
        p[2] = static_cast<std::uint8_t>(rgb[2]);
        p[3] = static_cast<std::uint8_t>(a);
      }
    }
  });
}

}  // namespace

Decoded decode_tiff(Bytes bytes) {
  // libtiff copies the values of the first directory's fields as it opens the file.
  if (directory_values_beyond_file(bytes)) return refusal(PictureFault::Unsupported, ImageFormat::Tiff);
  TiffSource source;
  source.bytes = bytes;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, &source);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(max_decoded_bytes));
  TIFF* tiff = TIFFClientOpenExt("image.tif", "r", &source, tiff_on_read, tiff_on_write,
                                 tiff_on_seek, tiff_on_close, tiff_on_size, tiff_on_map,
                                 tiff_on_unmap, options);
  TIFFOpenOptionsFree(options);
  auto failure = [&source, bytes](const char* fallback) {
    std::string text = source.message.empty() ? fallback : source.message;
    if (libtiff_does_not_read(text)) return refusal(PictureFault::Unsupported, ImageFormat::Tiff, std::move(text));
    if (past_libtiff_byte_limit(text)) return refusal(PictureFault::StripTooLarge, ImageFormat::Tiff, std::move(text));
    return library_refusal(ImageFormat::Tiff, bytes, std::move(text));
  };
  if (tiff == nullptr) {
    // A file cut before its header or first directory, which libtiff tells of as of any other.
    if (first_directory_cut(bytes)) return refusal(PictureFault::Truncated, ImageFormat::Tiff);
    return library_refusal(ImageFormat::Tiff, bytes, source.message);
  }
  const std::unique_ptr<TIFF, void (*)(TIFF*)> owned(tiff, TIFFClose);

  std::uint32_t width = 0, height = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  const PictureSides seen = seen_sides(orientation, width, height);
  if (auto refusal = size_refusal(seen.width, seen.height)) return std::unexpected(*refusal);
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tiff, reason)) return refusal(PictureFault::Unsupported, ImageFormat::Tiff, reason);
  PictureFailure words;
  if (const auto fault = pieces_refusal(tiff, bytes, width, height, &words)) {
    if (*fault == PictureFault::Damaged) return failure("");
    if (*fault == PictureFault::TooLarge) return std::unexpected(PictureFailure{*fault, words.subject, {}});
    return refusal(*fault, ImageFormat::Tiff, words.detail);
  }
  // CMYK is packed here, its inks divided by alpha where they come multiplied by it.
  std::uint16_t photometric = 0, bits = 8, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const bool cmyk = photometric == PHOTOMETRIC_SEPARATED;
  // CMYK in separate planes of 8 or 16 bits is read by read_cmyk_planes_band.
  const bool cmyk_planes = cmyk && planar == PLANARCONFIG_SEPARATE && (bits == 8 || bits == 16);
  const bool straight = read_straight_alpha_as_stored(tiff);
  const bool cmyk_premultiplied = cmyk && cmyk_alpha_sample(tiff) != 0 && !straight;
  if (cmyk && !cmyk_planes) read_cmyk_16_as_rgb(tiff);
  TIFFRGBAImage reader{};
  // Stop at the first damaged strip instead of leaving it blank. CMYK in planes is read without
  // libtiff's RGBA reader, which refuses it with alpha or at 16 bits.
  if (!cmyk_planes && !TIFFRGBAImageBegin(&reader, tiff, 1, reason)) {
    return refusal(PictureFault::Unsupported, ImageFormat::Tiff, reason);
  }
  const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> begun(cmyk_planes ? nullptr : &reader, TIFFRGBAImageEnd);
  // Rows come as stored, and are turned here: libtiff would mirror them, but not turn them.
  reader.req_orientation = reader.orientation;
  bool premultiplied = reader.alpha == EXTRASAMPLE_ASSOCALPHA && !straight;
  // The layouts that are packed here, premultiplied colours divided by alpha on the way.
  if (cmyk) {
    if (!cmyk_planes) reader.put.contig = cmyk_packer(bits, cmyk_premultiplied);
    premultiplied = false;
  } else if (reader.alpha != 0 && reader.bitspersample == 16 && reader.samplesperpixel >= 2 &&
             (reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE)) {
    if (reader.isContig) reader.put.contig = gray_alpha_16_packer(premultiplied);
    else reader.put.separate = gray_alpha_16_planes_packer(premultiplied);
    premultiplied = false;
  } else if (premultiplied && reader.bitspersample == 16 && reader.photometric == PHOTOMETRIC_RGB &&
             reader.samplesperpixel >= 4) {
    if (reader.isContig) reader.put.contig = rgba_16_premultiplied_packer();
    else reader.put.separate = rgba_16_premultiplied_planes_packer();
    premultiplied = false;
  } else if (!reader.isContig && reader.photometric == PHOTOMETRIC_MINISWHITE &&
             (reader.bitspersample == 8 || reader.bitspersample == 16)) {
    reader.put.separate = white_planes_packer(reader.bitspersample);
    // 16-bit gray with alpha is gray_alpha_16_planes_packer's, above.
  }

  // A picture seen as stored grows band by band as rows are decoded: its memory is reserved, but
  // touched only by decoded pixels, so that a file that ends early takes none for the rows it
  // lacks. A turned or mirrored one is made whole once its first band has decoded, each band put
  // straight in its place as it comes, so that the picture is never held twice.
  const bool as_stored = seen_as_stored(orientation);
  // How the bands are read: CMYK in planes, interleaved tiles and YCbCr strips, tiles of separate
  // samples, and JPEG strips (whose codec read_pieces ends before it packs the last) by pieces here,
  // the rest by libtiff.
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const Pieces pieces(tiff, width, height);
  const bool jpeg_strips = !tiled && pieces.jpeg;
  const bool interleaved_pieces =
      !cmyk_planes && reader.isContig && (tiled || jpeg_strips || reader.photometric == PHOTOMETRIC_YCBCR);
  const bool plane_pieces = !cmyk_planes && !reader.isContig && (tiled || jpeg_strips);
  if (cmyk_planes || interleaved_pieces || plane_pieces) {
    const std::size_t planes = cmyk_planes ? (cmyk_alpha_sample(tiff) != 0 ? 5 : 4) : plane_pieces ? planes_packed(reader).size() : 1;
    const std::uint64_t buffer = pieces.buffer_bytes(tiff, height, 0, planes);
    if (buffer == 0 || buffer > max_decoded_bytes || (tiled && TIFFTileSize64(tiff) > max_decoded_bytes)) {
      return refusal(PictureFault::Unsupported, ImageFormat::Tiff);
    }
  }
  const std::uint32_t rows = band_rows(tiff, width, height);
  auto band = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{width} * rows);
  RgbaImage image = as_stored ? image_with_room(width, height) : RgbaImage{};
  image.width = static_cast<std::uint32_t>(seen.width);
  image.height = static_cast<std::uint32_t>(seen.height);
  const std::size_t errors_before = source.errors;
  source.message.clear();
  for (std::uint32_t top = 0; top < height; top += rows) {
    const std::uint32_t count = std::min(rows, height - top);
    reader.row_offset = static_cast<int>(top);
    reader.col_offset = 0;
    bool read = false;
    if (cmyk_planes) {
      read = read_cmyk_planes_band(tiff, bits, width, height, top, count, cmyk_premultiplied, band.get());
    } else if (interleaved_pieces) {
      read = read_band_by_pieces(tiff, &reader, width, height, top, count, band.get());
    } else if (plane_pieces) {
      read = read_planes_band(tiff, &reader, width, height, top, count, band.get());
    } else {
      read = TIFFRGBAImageGet(&reader, band.get(), width, count) != 0;
    }
    if (!read) return failure("");
    // Damaged coded data that libtiff went past, padding the rows: its codecs' warnings, or
    // errors it did not stop at.
    if (source.data_fault) {
      if (*source.data_fault == PictureFault::Truncated) return refusal(PictureFault::Truncated, ImageFormat::Tiff);
      return refusal(*source.data_fault, ImageFormat::Tiff, source.data_fault_text);
    }
    if (source.errors != errors_before) return failure("");
    if (as_stored) {
      const std::size_t at = image.pixels.size();
      image.pixels.resize(at + std::size_t{width} * count * 4);
      rgba_rows(band.get(), width, width, count, premultiplied, image.pixels.data() + at);
    } else {
      if (image.pixels.empty()) image.pixels.resize(std::size_t{width} * height * 4);
      // Each packed pixel becomes its RGBA bytes in its own place.
      auto* band_rgba = reinterpret_cast<std::uint8_t*>(band.get());
      rgba_rows(band.get(), width, width, count, premultiplied, band_rgba);
      place_stored_rows(orientation, width, height, top, count, band_rgba, image);
    }
  }
  return image;
}

}  // namespace ondarine::decoders
