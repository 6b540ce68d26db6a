#include "input/decoder_common.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ondarine::decoders {

namespace {

struct GifSource {
  Bytes bytes;
  std::size_t position = 0;
};

int gif_on_read(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                            source->bytes.size() - source->position);
  // An empty input has no data pointer at all, and copying from none is undefined.
  if (n == 0) return 0;
  std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

bool exhausted(const GifFileType* gif) {
  const auto* source = static_cast<const GifSource*>(gif->UserData);
  return source->position == source->bytes.size();
}

// The reader fails only at the end of the data, so a failed read, or any failure once the data
// has run out, means the file was cut.
std::unexpected<PictureFailure> gif_error(int code, bool data_ran_out) {
  if (data_ran_out || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
    return refusal(PictureFault::Truncated, ImageFormat::Gif);
  }
  const char* text = GifErrorString(code);
  const std::string detail = text != nullptr ? text : "";
  if (code == D_GIF_ERR_NOT_GIF_FILE) return refusal(PictureFault::NotThisFormat, ImageFormat::Gif, detail);
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return refusal(PictureFault::MemoryShort, ImageFormat::Gif, detail);
  return refusal(PictureFault::Damaged, ImageFormat::Gif, detail);
}

// LZW codes are 12 bits at most and a code of w bits stands for at most 2^w pixels, so one byte
// of image data gives at most 4096 x 8 / 12 pixels.
constexpr std::uint64_t max_gif_pixels_per_byte = 2731;

// The first frame, painted at its place on a transparent canvas of the logical screen's size.
Decoded read_first_gif_frame(GifFileType* gif) {
  if (auto too_large = size_refusal(gif->SWidth, gif->SHeight)) return std::unexpected(*too_large);
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gif_error(gif->Error, exhausted(gif));
    if (record == TERMINATE_RECORD_TYPE) {
      return refusal(PictureFault::Damaged, ImageFormat::Gif);
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return gif_error(gif->Error, exhausted(gif));
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) ? block[4] : -1;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          return gif_error(gif->Error, exhausted(gif));
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error, exhausted(gif));
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colors == nullptr || desc.Width <= 0 || desc.Height <= 0) {
      return refusal(PictureFault::Damaged, ImageFormat::Gif);
    }
    // A frame that the data left in the file cannot fill is refused before the canvas is made.
    const auto* source = static_cast<const GifSource*>(gif->UserData);
    const std::uint64_t data_left = source->bytes.size() - source->position;
    if (std::uint64_t(desc.Width) * std::uint64_t(desc.Height) > data_left * max_gif_pixels_per_byte) {
      return refusal(PictureFault::Truncated, ImageFormat::Gif);
    }
    RgbaImage image = blank_image(gif->SWidth, gif->SHeight);
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Interlaced frames arrive in four passes of rows.
    static constexpr int interlace_start[4] = {0, 4, 2, 1};
    static constexpr int interlace_step[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? interlace_start[pass] : 0;
      const int step = desc.Interlace ? interlace_step[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
          return gif_error(gif->Error, exhausted(gif));
        }
        const long long y = static_cast<long long>(desc.Top) + row;
        if (y < 0 || y >= gif->SHeight) continue;
        for (int col = 0; col < desc.Width; ++col) {
          const long long x = static_cast<long long>(desc.Left) + col;
          if (x < 0 || x >= gif->SWidth) continue;
          const int index = line[static_cast<std::size_t>(col)];
          if (index == transparent) continue;
          std::uint8_t* p = image.pixels.data() + image.pixel_offset(static_cast<std::uint32_t>(x),
                                                                     static_cast<std::uint32_t>(y));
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

}  // namespace

Decoded decode_gif(Bytes bytes) {
  GifSource source{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gif_on_read, &error);
  if (gif == nullptr) return gif_error(error, source.position == bytes.size());
  Decoded result = read_first_gif_frame(gif);
  DGifCloseFile(gif, &error);
  return result;
}

}  // namespace ondarine::decoders
