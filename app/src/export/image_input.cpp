/*
 * Decodes PNG, JPEG, WebP, GIF, BMP and TIFF bytes held in memory into 8-bit RGBA, reads the pixel
 * density of PNG and JPEG data, and resizes RGBA images. The format comes from the caller or from
 * the leading bytes, and decode_image_as picks the decoder. Each decoder passes the size through
 * size_refusal before blank_image takes the output memory. Failures come back as French texts,
 * some ending with the library's own message. The state used by the library callbacks lives in a
 * local struct of one decode call.
 */
#include "export/image_input.hpp"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// BMP comes from the stb single-header decoder, built here with only its BMP reader.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace ondarine {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Decoded = std::expected<RgbaImage, std::string>;

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Checked from the header, before any pixel memory is taken.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return "image vide (" + size_text(width, height) + ")";
  // The side limits are tested first, so the product of two 32-bit values cannot overflow 64 bits.
  // The byte limit is divided by 4 because a pixel takes four bytes; at 512 Mio, 16384 x 8192 is
  // just accepted.
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu ||
      width * height > max_decoded_bytes / 4) {
    return "image trop grande (" + size_text(width, height) + " pixels, plus de 512 Mio)";
  }
  return std::nullopt;
}

// Expects a size that size_refusal has accepted, so the casts and the product lose nothing. The
// zero fill means transparent black, which the GIF decoder relies on for areas its frame does not
// cover.
RgbaImage blank_image(std::uint64_t width, std::uint64_t height) {
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.assign(static_cast<std::size_t>(width * height * 4), 0);
  return image;
}

// ---- PNG -------------------------------------------------------------------------------------
// libpng leaves an error by a long jump; the function holding the jump point owns no object with
// a destructor, and its output lives in the caller.

struct PngSource {
  Bytes bytes;
  std::size_t position = 0;
  // The text is copied here because the libpng structs are gone by the time decode_png reads it.
  char message[256] = {};
  // Lets decode_png tell a file that ends early from one whose data is wrong.
  bool truncated = false;
  bool refused_size = false;
  // Width and height are filled in only together with refused_size.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An error handler must not return to libpng. The jump lands at the setjmp in png_decode_into,
// which frees the structs.
void png_on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings do not stop the decoding, and this empty handler keeps libpng from printing them.
void png_on_warning(png_structp, png_const_charp) {}

void png_on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length == 0) return;
  // position never passes the end of the data, so the subtraction cannot wrap. A partial read is
  // not possible: libpng gets the full length or an error.
  if (length > source->bytes.size() - source->position) {
    source->truncated = true;
    png_error(png, "fin de fichier inattendue");
  }
  std::memcpy(out, source->bytes.data() + source->position, length);
  source->position += length;
}

// Returns false with the cause left in source. The caller owns both source and out, so a jump out
// of libpng skips no destructor here.
bool png_decode_into(PngSource* source, RgbaImage* out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, source, png_on_error, png_on_warning);
  if (png == nullptr) {
    std::snprintf(source->message, sizeof source->message, "mémoire insuffisante");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Later libpng errors come back to this point, where both structs are freed. If info is null the
  // setjmp is skipped, and the same cleanup applies.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, source, png_on_read);
  // By default libpng refuses sides above one million pixels. Raising that limit leaves the
  // decision to size_refusal, which judges the total instead.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Only the numbers are kept, because this function must not hold a string across a jump;
  // decode_png builds the text from them.
  if (size_refusal(width, height)) {
    source->refused_size = true;
    source->width = width;
    source->height = height;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_expand(png);  // palette to RGB, low-depth gray to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha to images that have none, so a pixel takes four bytes whatever the source
  // kind.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Gives 7 passes for an interlaced file and 1 otherwise. It has to be called before
  // png_read_update_info, which fixes the row layout.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // png_read_row writes a full row without knowing the size of the buffer, so a row of any other
  // length would spill over or leave gaps.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
    png_error(png, "conversion en RGBA impossible");
  }
  *out = blank_image(width, height);
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass goes over all rows again, and libpng fills in only the pixels that belong to that
    // pass. The rows must therefore keep their content between passes.
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, out->pixels.data() + static_cast<std::size_t>(y) * width * 4, nullptr);
    }
  }
  // Reads on to the end chunk, so a file cut just after its pixels is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Decoded decode_png(Bytes bytes) {
  PngSource source;
  source.bytes = bytes;
  RgbaImage image;
  if (png_decode_into(&source, &image)) return image;
  // Calling size_refusal with the same numbers gives a refusal again, so the dereference always
  // has a value.
  if (source.refused_size) return std::unexpected(*size_refusal(source.width, source.height));
  if (source.truncated) return std::unexpected(std::string("PNG tronqué"));
  return std::unexpected(std::string("PNG illisible : ") + source.message);
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: the callbacks get a pointer to the manager and cast it back to the
  // whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  // libjpeg's format_message expects a buffer of this length.
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  std::uint64_t refused_width;
  std::uint64_t refused_height;
};

// Replaces libjpeg's default handler, which would end the process.
void jpeg_on_error(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg only warns when the data ends early or a scan stops short, then fills the rest of
// the picture with gray; such a picture is refused instead. Other warnings are ignored.
void jpeg_on_warning(j_common_ptr info, int level) {
  // A level of zero or more is a trace message; only -1 marks damaged data.
  if (level >= 0) return;
  const int code = info->err->msg_code;
  if (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) return;
  auto* error = reinterpret_cast<JpegError*>(info->err);
  // Only the early end of data counts as truncated. For a scan that stops short the flag stays
  // false, and decode_jpeg reports libjpeg's own text.
  error->truncated = code == JWRN_JPEG_EOF;
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// The default would print to the error stream.
void jpeg_on_message(j_common_ptr) {}

// Turns CMYK samples into RGB in place over the same RGBA row. Files with an Adobe marker store
// the inks inverted (255 = no ink), the common case for CMYK JPEGs.
void cmyk_row_to_rgba(std::uint8_t* row, std::size_t width, bool inverted) {
  for (std::size_t x = 0; x < width; ++x) {
    std::uint8_t* p = row + x * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    // After this step 255 means no ink in both storage forms, so one formula serves them.
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Each colour is scaled by the black value, and the added 127 rounds to the nearest number.
    // With c = 200 and k = 128 this gives (25600 + 127) / 255 = 100.
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

bool jpeg_decode_into(Bytes bytes, JpegError* error, RgbaImage* out) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error->manager);
  // The handlers are set after jpeg_std_error, which fills the manager with defaults and would
  // overwrite them.
  error->manager.error_exit = jpeg_on_error;
  error->manager.output_message = jpeg_on_message;
  error->manager.emit_message = jpeg_on_warning;
  error->truncated = false;
  error->refused_width = 0;
  error->refused_height = 0;
  // Errors raised by the libjpeg calls below land here. Like the PNG function, this one keeps no
  // object with a destructor of its own across the jump.
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (size_refusal(info.image_width, info.image_height)) {
    error->refused_width = info.image_width;
    error->refused_height = info.image_height;
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg does not convert CMYK or YCCK to RGB, so those files are read as CMYK and converted
  // afterwards. Both choices give four bytes per pixel and fit the same buffer.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  // The row addresses below assume four bytes per pixel.
  if (info.output_components != 4) {
    std::snprintf(error->message, sizeof error->message, "conversion en RGBA impossible");
    jpeg_destroy_decompress(&info);
    return false;
  }
  *out = blank_image(info.output_width, info.output_height);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  // jpeg_read_scanlines moves output_scanline forward, so the loop needs no counter. Each row is
  // written straight into its place in the image.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // The samples lie in the image as C, M, Y, K and are replaced where they stand.
  if (cmyk) {
    for (std::uint32_t y = 0; y < out->height; ++y) {
      cmyk_row_to_rgba(out->pixels.data() + y * stride, out->width, info.saw_Adobe_marker);
    }
  }
  // Reads on to the end marker. If the data stops before it, the warning handler jumps and the
  // picture is refused, even though all its rows were read.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

Decoded decode_jpeg(Bytes bytes) {
  JpegError error{};
  RgbaImage image;
  if (jpeg_decode_into(bytes, &error, &image)) return image;
  // The size refusal comes first because in that case libjpeg raised no error and left no message.
  if (error.refused_width != 0 || error.refused_height != 0) {
    return std::unexpected(*size_refusal(error.refused_width, error.refused_height));
  }
  if (error.truncated) return std::unexpected(std::string("JPEG tronqué"));
  return std::unexpected(std::string("JPEG illisible : ") + error.message);
}

// ---- WebP ------------------------------------------------------------------------------------

std::string webp_truncated() { return "WebP tronqué"; }

Decoded decode_webp(Bytes bytes) {
  // The RIFF header gives the length of everything after its first 8 bytes.
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    const std::uint64_t riff = std::uint64_t{bytes[4]} | (std::uint64_t{bytes[5]} << 8) |
                               (std::uint64_t{bytes[6]} << 16) | (std::uint64_t{bytes[7]} << 24);
    // A length field of 100 needs a file of at least 108 bytes. Extra bytes after the container
    // are accepted.
    if (riff + 8 > bytes.size()) return std::unexpected(webp_truncated());
  }
  WebPBitstreamFeatures features;
  const VP8StatusCode header = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (header == VP8_STATUS_NOT_ENOUGH_DATA) return std::unexpected(webp_truncated());
  if (header != VP8_STATUS_OK) return std::unexpected(std::string("WebP illisible : en-tête invalide"));
  if (!features.has_animation) {
    if (auto refusal = size_refusal(features.width, features.height)) {
      return std::unexpected(*refusal);
    }
    RgbaImage image = blank_image(features.width, features.height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
      return std::unexpected(std::string("WebP illisible : décodeur indisponible"));
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    // The decoder writes directly into the image, so there is no second buffer to copy from. The
    // image must not be resized until WebPDecode has returned.
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = features.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Frees only what the decoder allocated for itself; external memory is left alone.
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return std::unexpected(webp_truncated());
    if (status != VP8_STATUS_OK) return std::unexpected(std::string("WebP illisible : données invalides"));
    return image;
  }

  // An animation gives its first frame, composed on the canvas.
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return std::unexpected(std::string("WebP illisible : décodeur indisponible"));
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return std::unexpected(std::string("WebP illisible : animation invalide"));
  WebPAnimInfo anim{};
  // This error stands unless a frame is really obtained. All outcomes below go through result, so
  // the decoder is deleted at one place.
  Decoded result = std::unexpected(std::string("WebP illisible : aucune image"));
  if (WebPAnimDecoderGetInfo(decoder, &anim)) {
    if (auto refusal = size_refusal(anim.canvas_width, anim.canvas_height)) {
      result = std::unexpected(*refusal);
    } else {
      std::uint8_t* frame = nullptr;
      int timestamp = 0;
      if (WebPAnimDecoderHasMoreFrames(decoder) &&
          WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame != nullptr) {
        RgbaImage image = blank_image(anim.canvas_width, anim.canvas_height);
        // The frame buffer belongs to the decoder and disappears with it, hence the copy before
        // WebPAnimDecoderDelete.
        std::memcpy(image.pixels.data(), frame, image.pixels.size());
        result = std::move(image);
      }
    }
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

// ---- GIF -------------------------------------------------------------------------------------

struct GifSource {
  Bytes bytes;
  std::size_t position = 0;
};

int gif_on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  // Near the end of the data fewer bytes than asked for are returned, which giflib takes as a
  // failed read. A negative length counts as zero.
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                            source->bytes.size() - source->position);
  // An empty input has no data pointer at all, and copying from none is undefined.
  if (n == 0) return 0;
  std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

// Tells whether the input has been used up, which gif_error needs to tell a cut file from a
// damaged one.
bool exhausted(const GifFileType* gif) {
  const auto* source = static_cast<const GifSource*>(gif->UserData);
  return source->position == source->bytes.size();
}

// The reader fails only at the end of the data, so a failed read, or any failure once the data
// has run out, means the file was cut.
std::string gif_error(int code, bool data_ran_out) {
  if (data_ran_out || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return "GIF tronqué";
  const char* text = GifErrorString(code);
  return std::string("GIF illisible : ") + (text != nullptr ? text : "erreur inconnue");
}

// The first frame, painted at its place on a transparent canvas of the logical screen's size.
Decoded read_first_gif_frame(GifFileType* gif) {
  if (auto refusal = size_refusal(gif->SWidth, gif->SHeight)) return std::unexpected(*refusal);
  // No colour index is negative, so -1 means that no pixel is transparent.
  int transparent = -1;
  // Goes through the records until the first image. Extensions met before it are read for their
  // transparent colour, and reaching the terminator first is an error.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return std::unexpected(gif_error(gif->Error, exhausted(gif)));
    if (record == TERMINATE_RECORD_TYPE) {
      return std::unexpected(std::string("GIF illisible : aucune image"));
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return std::unexpected(gif_error(gif->Error, exhausted(gif)));
      }
      // The first byte of the block is its length. Bit 0 of the next byte says whether a
      // transparent colour is set, and byte 4 holds its index. A later control block without that
      // bit clears an earlier index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) ? block[4] : -1;
      }
      // The remaining sub-blocks must be read through, or the next record type would be taken from
      // the middle of the extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          return std::unexpected(gif_error(gif->Error, exhausted(gif)));
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error, exhausted(gif)));
    const GifImageDesc& desc = gif->Image;
    // A frame's own palette takes precedence over the global one.
    const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colors == nullptr || desc.Width <= 0 || desc.Height <= 0) {
      return std::unexpected(std::string("GIF illisible : image sans palette"));
    }
    RgbaImage image = blank_image(gif->SWidth, gif->SHeight);
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced frames arrive in four passes of rows.
    static constexpr int interlace_start[4] = {0, 4, 2, 1};
    static constexpr int interlace_step[4] = {8, 8, 4, 2};
    // For an interlaced frame of 10 rows, the passes bring rows 0 and 8, then 4, then 2 and 6,
    // then 1, 3, 5, 7 and 9.
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? interlace_start[pass] : 0;
      const int step = desc.Interlace ? interlace_step[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        // The line is read before any clipping, since the compressed rows follow one another and
        // none can be skipped.
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
          return std::unexpected(gif_error(gif->Error, exhausted(gif)));
        }
        // The frame may reach beyond the logical screen. The sum is made in a wider type so it
        // cannot overflow, and rows or columns outside the canvas are left out.
        const long long y = static_cast<long long>(desc.Top) + row;
        if (y < 0 || y >= gif->SHeight) continue;
        for (int col = 0; col < desc.Width; ++col) {
          const long long x = static_cast<long long>(desc.Left) + col;
          if (x < 0 || x >= gif->SWidth) continue;
          const int index = line[static_cast<std::size_t>(col)];
          // The canvas is already transparent, so leaving the pixel untouched is enough.
          if (index == transparent) continue;
          std::uint8_t* p = image.pixels.data() + image.pixel_offset(static_cast<std::uint32_t>(x),
                                                                     static_cast<std::uint32_t>(y));
          // An index beyond the palette keeps the zero colour of the canvas and becomes opaque
          // black.
          if (index < colors->ColorCount) {
            p[0] = colors->Colors[index].Red;
            p[1] = colors->Colors[index].Green;
            p[2] = colors->Colors[index].Blue;
          }
          p[3] = 255;
        }
      }
    }
    return image;
  }
}

Decoded decode_gif(Bytes bytes) {
  GifSource source{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gif_on_read, &error);
  // No handle exists after a failed open, so the state of the input is taken from source.
  if (gif == nullptr) return std::unexpected(gif_error(error, source.position == bytes.size()));
  Decoded result = read_first_gif_frame(gif);
  // Closing frees the palettes and descriptors, so it has to come after the frame is read. Its own
  // error does not change the result.
  DGifCloseFile(gif, &error);
  return result;
}

// ---- BMP -------------------------------------------------------------------------------------

std::uint32_t read_le32(Bytes b, std::size_t at) {
  // There is no bounds check here; callers make sure that four bytes exist from this position.
  // Each byte is widened before the shift so the top one cannot reach a sign bit.
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

std::uint32_t read_le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }

// Where an uncompressed BMP's pixel rows end by its header: the data offset (at least the end of
// the headers) plus one padded row per line. Nothing when the header is too short to tell or the
// rows are compressed; the decoder then judges the file itself.
std::optional<std::uint64_t> bmp_rows_end(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint64_t offset = read_le32(b, 10);
  const std::uint64_t header = read_le32(b, 14);
  std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
  // The oldest header kind is 12 bytes long and stores the sizes in 16 bits, at other positions
  // than the later kinds.
  if (header == 12) {
    width = read_le16(b, 18);
    height = read_le16(b, 20);
    bits = read_le16(b, 24);
  } else {
    if (header < 40 || b.size() < 34) return std::nullopt;
    // A negative height marks rows stored from the top.
    width = read_le32(b, 18);
    const auto signed_height = static_cast<std::int32_t>(read_le32(b, 22));
    // Widening to 64 bits first makes the absolute value valid even for the lowest 32-bit number.
    height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));
    bits = read_le16(b, 28);
    compression = read_le32(b, 30);
  }
  // 0: plain rows, 3 and 6: plain rows with channel masks.
  if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
  if (bits == 0 || bits > 32) return std::nullopt;
  // Rows are padded to a multiple of four bytes. A width of 5 at 24 bits gives 120 bits, and (120
  // + 31) / 32 * 4 = 16 bytes.
  const std::uint64_t row = (width * bits + 31) / 32 * 4;
  // With a data offset of 54, a 40-byte header and three such rows, the end lies at 54 + 48 = 102.
  return std::max(offset, 14 + header) + row * height;
}

Decoded decode_bmp(Bytes bytes) {
  // A file cut inside its own headers: the file header is 14 bytes, the info header's size
  // (at most 124 bytes in every known kind) comes next.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' &&
      (bytes.size() < 18 || (read_le32(bytes, 14) <= 124 && bytes.size() < 14 + read_le32(bytes, 14)))) {
    return std::unexpected(std::string("BMP tronqué"));
  }
  // stb takes the length as an int.
  const auto length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    return std::unexpected(std::string("BMP illisible : ") + stbi_failure_reason());
  }
  // Rows stored from the top have a negative height; the decoder turns them upright.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
  // A negative width is turned into zero and refused as an empty image.
  if (auto refusal = size_refusal(static_cast<std::uint64_t>(std::max(width, 0)), rows)) {
    return std::unexpected(*refusal);
  }
  // The decoder would fill missing rows with black: a short file is refused before any pixel
  // memory is taken.
  if (const auto end = bmp_rows_end(bytes); end && *end > bytes.size()) {
    return std::unexpected(std::string("BMP tronqué"));
  }
  // The last argument asks for four channels whatever the file stores, which the copy below
  // depends on.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    return std::unexpected(std::string("BMP illisible : ") + stbi_failure_reason());
  }
  RgbaImage image = blank_image(width, height);
  std::memcpy(image.pixels.data(), pixels, image.pixels.size());
  // The buffer belongs to stb and must be given back through its own function.
  stbi_image_free(pixels);
  return image;
}

// ---- TIFF ------------------------------------------------------------------------------------

struct TiffSource {
  Bytes bytes;
  // May lie past the end after a seek; tiff_on_read then returns nothing.
  toff_t position = 0;
  std::string message;
};

tsize_t tiff_on_read(thandle_t handle, tdata_t out, tsize_t length) {
  auto* source = static_cast<TiffSource*>(handle);
  // Testing the position first keeps the subtraction below from wrapping.
  if (length <= 0 || source->position >= source->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                              source->bytes.size() - source->position);
  std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<tsize_t>(n);
}

// The file is opened for reading only, so there is nothing to write.
tsize_t tiff_on_write(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t tiff_on_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->bytes.size();
  // The target is not checked against the size, because reading already deals with a position past
  // the end. SEEK_SET keeps the base at zero.
  source->position = base + offset;
  return source->position;
}

int tiff_on_close(thandle_t) { return 0; }

toff_t tiff_on_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// Zero says that no mapping is available, so libtiff goes through the read callback.
int tiff_on_map(thandle_t, tdata_t*, toff_t*) { return 0; }

void tiff_on_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  // Only the first error is kept; later ones do not replace it.
  if (source->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    source->message = text;
  }
  // A non-zero result tells libtiff that the error was handled, so its global handler is not
  // called.
  return 1;
}

int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Decoded decode_tiff(Bytes bytes) {
  TiffSource source{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, &source);
  // Limits what libtiff may allocate in one piece, so a false size in the file cannot ask for more
  // than a decoded image may take.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(max_decoded_bytes));
  TIFF* tiff = TIFFClientOpenExt("image.tif", "rm", &source, tiff_on_read, tiff_on_write,
                                 tiff_on_seek, tiff_on_close, tiff_on_size, tiff_on_map,
                                 tiff_on_unmap, options);
  // libtiff has taken over the settings when the open call returns. The source they point to must
  // live until TIFFClose.
  TIFFOpenOptionsFree(options);
  // Prefers the message libtiff left in source and uses the fallback only when there is none. It
  // holds source by reference, so it sees errors recorded later.
  auto failure = [&source](const char* fallback) {
    return std::unexpected("TIFF illisible : " + (source.message.empty() ? fallback : source.message));
  };
  if (tiff == nullptr) return failure("en-tête invalide");

  std::uint32_t width = 0, height = 0;
  // A missing tag leaves the zero in place, and size_refusal then reports an empty image.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (auto refusal = size_refusal(width, height)) {
    TIFFClose(tiff);
    return std::unexpected(*refusal);
  }
  char reason[1024] = {};
  // Asks whether the RGBA reader can handle this kind of file, and gets the reason if it cannot.
  if (!TIFFRGBAImageOK(tiff, reason)) {
    TIFFClose(tiff);
    return std::unexpected(std::string("TIFF illisible : ") + reason);
  }
  // Every strip or tile must lie inside the file; a cut file is refused before the raster is
  // allocated.
  const std::uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < pieces; ++i) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
    // The second query is skipped after a failure, so the flag from the first is not lost.
    const std::uint64_t length = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    if (failed) {
      TIFFClose(tiff);
      return failure("données invalides");
    }
    // The length is compared first so the subtraction cannot wrap. In a file of 1000 bytes, a
    // piece of 200 bytes at offset 900 is refused because 900 is above 800.
    if (length > bytes.size() || offset > bytes.size() - length) {
      TIFFClose(tiff);
      return std::unexpected(std::string("TIFF tronqué"));
    }
  }
  // libtiff delivers packed 32-bit pixels, so this buffer exists beside the final image for a
  // while.
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  // Stop at the first damaged strip instead of leaving it blank.
  const int read = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(),
                                             ORIENTATION_TOPLEFT, 1);
  TIFFClose(tiff);
  // The handle is closed by now, but the message is still in source.
  if (!read) return failure("données invalides");

  RgbaImage image = blank_image(width, height);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t abgr = raster[i];
    std::uint8_t* p = image.pixels.data() + i * 4;
    const unsigned a = TIFFGetA(abgr);
    unsigned rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
    // libtiff hands colours premultiplied by alpha; pictures here carry straight alpha.
    if (a != 0 && a != 255) {
      // Divides by alpha with rounding: at a = 128, a stored 64 becomes (16320 + 64) / 128 = 128.
      // The limit of 255 covers colours larger than their alpha. An alpha of zero never gets here,
      // so there is no division by zero.
      for (unsigned& c : rgb) c = std::min(255u, (c * 255 + a / 2) / a);
    }
    p[0] = static_cast<std::uint8_t>(rgb[0]);
    p[1] = static_cast<std::uint8_t>(rgb[1]);
    p[2] = static_cast<std::uint8_t>(rgb[2]);
    p[3] = static_cast<std::uint8_t>(a);
  }
  return image;
}

// ---- pixel density ---------------------------------------------------------------------------

std::uint32_t read_be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// Walks the chunks without decoding pixels and returns dots per inch, or nothing when the file
// gives no absolute density.
std::optional<float> png_density(Bytes b) {
  if (b.size() < 16) return std::nullopt;
  // The first chunk follows the 8-byte signature.
  std::uint64_t offset = 8;
  while (offset + 8 <= b.size()) {
    const std::uint32_t length = read_be32(b, offset);
    const auto* type = b.data() + offset + 4;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      // The chunk takes 8 bytes of length and type, then two 4-byte densities and a unit byte, 17
      // in all without its checksum.
      if (b.size() - offset < 17) return std::nullopt;
      const std::uint32_t per_unit_x = read_be32(b, offset + 8);
      const std::uint8_t unit = b[offset + 16];
      // Unit 1 means pixels per metre. A value of 11811 times 0.0254 gives very nearly 300 dpi.
      if (per_unit_x != 0 && unit == 1) return static_cast<float>(per_unit_x) * 0.0254f;
      return std::nullopt;
    }
    // The density chunk must stand before the image data, so there is no use in searching further.
    if (std::memcmp(type, "IDAT", 4) == 0) return std::nullopt;
    // The 12 extra bytes are length, type and checksum. The offset has 64 bits, so a huge length
    // ends the loop instead of wrapping round.
    offset += std::uint64_t{length} + 12;
  }
  return std::nullopt;
}

// The resolution of an Exif block's first IFD; nothing when it has none or when any read would
// leave the segment.
std::optional<float> exif_density(Bytes tiff) {
  // Any other mark than "II" is read as big-endian.
  const bool little = tiff.size() >= 2 && tiff[0] == 'I' && tiff[1] == 'I';
  // The readers clear this flag when they would leave the block and return zero instead. It is
  // never set again, so one test can cover several reads.
  bool inside = true;
  auto u16 = [&](std::uint64_t at) -> std::uint32_t {
    if (at + 2 > tiff.size()) {
      inside = false;
      return 0;
    }
    return little ? (std::uint32_t{tiff[at + 1]} << 8) | tiff[at]
                  : (std::uint32_t{tiff[at]} << 8) | tiff[at + 1];
  };
  auto u32 = [&](std::uint64_t at) -> std::uint32_t {
    if (at + 4 > tiff.size()) {
      inside = false;
      return 0;
    }
    return little ? (std::uint32_t{tiff[at + 3]} << 24) | (std::uint32_t{tiff[at + 2]} << 16) |
                        (std::uint32_t{tiff[at + 1]} << 8) | tiff[at]
                  : read_be32(tiff, static_cast<std::size_t>(at));
  };

  // Bytes 4 to 7 hold the offset of the first directory, counted from the start of this block.
  const std::uint64_t ifd = u32(4);
  const std::uint32_t count = u16(ifd);
  if (!inside || count == 0) return std::nullopt;
  // Inches, the standard's default when the unit tag is absent.
  std::uint32_t unit = 2;
  std::optional<float> x_resolution;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The entries follow the 2-byte count and take 12 bytes each.
    const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    const std::uint32_t tag = u16(entry);
    const std::uint32_t type = u16(entry + 2);
    if (tag == 0x128) {
      // A 16-bit value fits in the entry itself.
      unit = u16(entry + 8);
    } else if (tag == 0x11A && type == 5) {
      // A fraction needs 8 bytes, more than the entry's value field has, so the field holds the
      // offset of the numerator and denominator.
      const std::uint64_t at = u32(entry + 8);
      if (!inside) return std::nullopt;
      const std::uint32_t numerator = u32(at);
      const std::uint32_t denominator = u32(at + 4);
      if (inside && denominator != 0) {
        x_resolution = static_cast<float>(numerator) / static_cast<float>(denominator);
      }
    }
    if (!inside) return std::nullopt;
  }
  if (!x_resolution) return std::nullopt;
  // The unit is applied after the loop because its entry may come after the resolution. Unit 3
  // means centimetres: 118 times 2.54 gives 299.72 dpi.
  return unit == 3 ? *x_resolution * 2.54f : *x_resolution;
}

// Walks the segments up to the image data. An Exif density is returned at once, while a JFIF one
// is only remembered, so Exif wins whichever comes first.
std::optional<float> jpeg_density(Bytes b) {
  if (b.size() < 6) return std::nullopt;
  std::optional<float> result;
  std::uint64_t offset = 2;
  while (offset + 4 <= b.size()) {
    // Without a marker here the walk has lost its place, so it ends with what it has found.
    if (b[offset] != 0xFF) return result;
    const std::uint8_t marker = b[offset + 1];
    // These markers stand alone, with no length field after them.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      offset += 2;
      continue;
    }
    // After the start of scan come compressed data, which cannot be walked as segments.
    if (marker == 0xD9 || marker == 0xDA) return result;
    const std::uint32_t length = (std::uint32_t{b[offset + 2]} << 8) | b[offset + 3];
    // The length counts its own two bytes, so a smaller value is invalid.
    if (length < 2) return result;
    const std::uint64_t begin = offset + 4;
    // A segment that claims more than the file holds is cut at the end of the data.
    const std::uint64_t end = std::min<std::uint64_t>(offset + 2 + length, b.size());
    const Bytes payload = begin <= end ? b.subspan(begin, end - begin) : Bytes{};
    if (marker == 0xE0 && payload.size() >= 5 && std::memcmp(payload.data(), "JFIF\0", 5) == 0 &&
        payload.size() >= 12) {
      // After the 5-byte name and a 2-byte version come the unit and the horizontal density.
      const std::uint8_t units = payload[7];
      const std::uint32_t density = (std::uint32_t{payload[8]} << 8) | payload[9];
      if (units == 1 && density != 0) {
        result = static_cast<float>(density);
      } else if (units == 2 && density != 0) {
        result = static_cast<float>(density) * 2.54f;
      } else {
        // Other units give only the shape of a pixel, and a density of zero says nothing.
        result = std::nullopt;
      }
    } else if (marker == 0xE1 && payload.size() >= 14 &&
               std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
      // The Exif block proper starts after the 6-byte name; the 14 bytes required above include
      // its 8-byte header. If it has no usable resolution, the walk goes on.
      if (auto exif = exif_density(payload.subspan(6))) return exif;
    }
    offset += 2 + std::uint64_t{length};
  }
  return result;
}

// ---- resizing --------------------------------------------------------------------------------

struct Contribution {
  // Weight k belongs to source sample first + k.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Height of the filter curve at distance x from the centre, for the triangle or the three-lobed
// Lanczos kernel.
float kernel_value(ResizeFilter filter, float x) {
  const float ax = std::fabs(x);
  if (filter == ResizeFilter::Triangle) return ax < 1.0f ? 1.0f - ax : 0.0f;
  if (ax >= 3.0f) return 0.0f;
  // The formula below would divide zero by zero at the centre, where the curve's value is 1.
  if (ax < 1e-7f) return 1.0f;
  constexpr float pi = 3.14159265358979f;
  const float px = pi * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// Which source samples make each output sample along one axis, with normalised weights.
std::vector<Contribution> contributions(std::uint32_t source_size, std::uint32_t target_size,
                                        ResizeFilter filter) {
  const float ratio = static_cast<float>(source_size) / static_cast<float>(target_size);
  // When shrinking, the kernel is stretched by the ratio so that all source samples take part.
  // When enlarging it keeps its own width.
  const float scale = std::max(ratio, 1.0f);
  const float support = (filter == ResizeFilter::Triangle ? 1.0f : 3.0f) * scale;
  std::vector<Contribution> result(target_size);
  for (std::uint32_t i = 0; i < target_size; ++i) {
    // Works with sample centres. Going from 4 samples to 2, the ratio is 2 and the outputs are
    // centred at 1.0 and 3.0 in source units.
    const float center = (static_cast<float>(i) + 0.5f) * ratio;
    const auto first = static_cast<std::int64_t>(
        std::max(0.0f, std::floor(center - support)));
    const auto last = std::min<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(center + support)), source_size);
    Contribution& c = result[i];
    // Rounding could push the start past the end, so it is held at the last sample. This needs a
    // source size above zero, which resize_rgba checks.
    c.first = static_cast<std::uint32_t>(std::min<std::int64_t>(first, source_size - 1));
    float sum = 0.0f;
    // Runs at least once, so weights is never empty and weights[0] below exists.
    for (std::int64_t j = c.first; j < std::max<std::int64_t>(last, c.first + 1); ++j) {
      const float w = kernel_value(filter, (static_cast<float>(j) + 0.5f - center) / scale);
      c.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0f) {
      // Makes the weights add up to 1, which keeps the brightness even where an edge cuts the
      // kernel. For 4 samples to 2 with the triangle, output 0 has weights 0.75, 0.75 and 0.25,
      // and dividing by 1.75 gives about 0.43, 0.43 and 0.14.
      for (float& w : c.weights) w /= sum;
    } else {
      // A sample too far from every source centre takes the nearest one.
      std::fill(c.weights.begin(), c.weights.end(), 0.0f);
      c.weights[0] = 1.0f;
    }
  }
  return result;
}

}  // namespace

std::optional<ImageFormat> image_format_from_extension(const std::filesystem::path& path) {
  // UTF-8, not the narrow form: on Windows that goes through the ANSI code page and throws on a
  // character it lacks.
  const std::u8string u8_ext = path.extension().u8string();
  std::string ext(u8_ext.begin(), u8_ext.end());
  if (ext.empty()) return std::nullopt;
  // Drops the leading dot.
  ext.erase(0, 1);
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_from_content(std::span<const std::uint8_t> b) {
  auto starts = [&b](std::initializer_list<std::uint8_t> prefix, std::size_t at = 0) {
    // The length is tested first, so data shorter than the prefix simply does not match.
    return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  // Other kinds of file also start with "RIFF", so the name at byte 8 decides.
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::WebP;
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
    return ImageFormat::Gif;
  }
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return ImageFormat::Tiff;
  return std::nullopt;
}

// The caller's format decides and is not compared with the content. On a mismatch, the chosen
// decoder reports the error.
std::expected<RgbaImage, std::string> decode_image_as(std::span<const std::uint8_t> bytes,
                                                      ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::WebP: return decode_webp(bytes);
    case ImageFormat::Gif: return decode_gif(bytes);
    case ImageFormat::Bmp: return decode_bmp(bytes);
    case ImageFormat::Tiff: return decode_tiff(bytes);
  }
  // Reached only with a value outside the listed formats.
  return std::unexpected(std::string("format d'image non pris en charge"));
}

std::expected<RgbaImage, std::string> decode_image_memory(std::span<const std::uint8_t> bytes) {
  // Goes by the leading bytes alone, so a wrong file extension does no harm here.
  const auto format = image_format_from_content(bytes);
  if (!format) return std::unexpected(std::string("format d'image non reconnu"));
  return decode_image_as(bytes, *format);
}

// Answers only for PNG and JPEG data, recognised by their first bytes; other formats give nothing.
std::optional<float> source_dpi_of_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E &&
      bytes[3] == 0x47) {
    return png_density(bytes);
  }
  if (bytes.size() >= 6 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_density(bytes);
  return std::nullopt;
}

// Filters one axis after the other, so the cost per pixel follows the sum of the two kernel widths
// and not their product. The source must hold four bytes for each of its pixels.
RgbaImage resize_rgba(const RgbaImage& source, std::uint32_t width, std::uint32_t height,
                      ResizeFilter filter) {
  RgbaImage out;
  // A zero side on either image gives an empty result, which also keeps the divisions in
  // contributions valid.
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return out;
  const std::size_t src_w = source.width;

  // Vertical pass into floats, source width by target height.
  const auto rows = contributions(source.height, height, filter);
  // Resizing 100 x 80 to 50 x 40 makes this buffer 100 x 40 pixels. Floats keep fractions and
  // values outside 0 to 255 until the second pass is done.
  std::vector<float> middle(src_w * height * 4, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Contribution& c = rows[y];
    float* dst = middle.data() + static_cast<std::size_t>(y) * src_w * 4;
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      const float w = c.weights[k];
      const std::uint8_t* src = source.pixels.data() + (c.first + k) * src_w * 4;
      // Adds a whole weighted source row at a time, with the four channels treated alike.
      for (std::size_t i = 0; i < src_w * 4; ++i) dst[i] += w * static_cast<float>(src[i]);
    }
  }

  // Horizontal pass to bytes.
  const auto columns = contributions(source.width, width, filter);
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = middle.data() + static_cast<std::size_t>(y) * src_w * 4;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Contribution& c = columns[x];
      float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < c.weights.size(); ++k) {
        const float* p = src + (c.first + k) * 4;
        for (int ch = 0; ch < 4; ++ch) sum[ch] += c.weights[k] * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) {
        // Lanczos weights can be negative, so sums may leave the byte range: 260.4 becomes 255 and
        // -3 becomes 0. Without the clamp the cast would be undefined for such values.
        dst[x * 4 + ch] = static_cast<std::uint8_t>(std::clamp(std::round(sum[ch]), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

}  // namespace ondarine
