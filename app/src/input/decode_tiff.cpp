#include "input/decoder_common.hpp"

#include "base/parallel.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ondarine::decoders {

namespace {

struct TiffSource {
  Bytes bytes;
  toff_t position = 0;
  std::string message;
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

int tiff_on_map(thandle_t, tdata_t*, toff_t*) { return 0; }

void tiff_on_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  if (source->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    source->message = text;
  }
  return 1;
}

int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

Decoded decode_tiff(Bytes bytes) {
  TiffSource source{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, &source);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(max_decoded_bytes));
  TIFF* tiff = TIFFClientOpenExt("image.tif", "rm", &source, tiff_on_read, tiff_on_write,
                                 tiff_on_seek, tiff_on_close, tiff_on_size, tiff_on_map,
                                 tiff_on_unmap, options);
  TIFFOpenOptionsFree(options);
  auto failure = [&source, bytes](const char* fallback) {
    return library_refusal(ImageFormat::Tiff, bytes, source.message.empty() ? fallback : source.message);
  };
  if (tiff == nullptr) return failure("");

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (auto refusal = size_refusal(width, height)) {
    TIFFClose(tiff);
    return std::unexpected(*refusal);
  }
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tiff, reason)) {
    TIFFClose(tiff);
    return refusal(PictureFault::Unsupported, ImageFormat::Tiff, reason);
  }
  // Every strip or tile must lie inside the file; a cut file is refused before the raster is
  // allocated.
  const std::uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t i = 0; i < pieces; ++i) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
    const std::uint64_t length = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    if (failed) {
      TIFFClose(tiff);
      return failure("");
    }
    if (length > bytes.size() || offset > bytes.size() - length) {
      TIFFClose(tiff);
      return refusal(PictureFault::Truncated, ImageFormat::Tiff);
    }
  }
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  // Stop at the first damaged strip instead of leaving it blank.
  const int read = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(),
                                             ORIENTATION_TOPLEFT, 1);
  TIFFClose(tiff);
  if (!read) return failure("");

  RgbaImage image = blank_image(width, height);
  parallel_rows(raster.size(), std::size_t{1} << 18, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      const std::uint32_t abgr = raster[i];
      std::uint8_t* p = image.pixels.data() + i * 4;
      const unsigned a = TIFFGetA(abgr);
      unsigned rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
      // libtiff hands colours premultiplied by alpha; pictures here carry straight alpha.
      if (a != 0 && a != 255) {
        for (unsigned& c : rgb) c = std::min(255u, (c * 255 + a / 2) / a);
      }
      p[0] = static_cast<std::uint8_t>(rgb[0]);
      p[1] = static_cast<std::uint8_t>(rgb[1]);
      p[2] = static_cast<std::uint8_t>(rgb[2]);
      p[3] = static_cast<std::uint8_t>(a);
    }
  });
  return image;
}

}  // namespace ondarine::decoders
