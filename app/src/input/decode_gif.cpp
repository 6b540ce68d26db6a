#include "input/decoder_common.hpp"
#include "input/data_fill.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

// Writes a frame's row of palette indexes over a screen row, within the screen.
void paint_row(const GifPixelType* line, const GifImageDesc& desc, const ColorMapObject* colors, int transparent,
               std::uint32_t screen_width, std::uint8_t* screen_row) {
  for (int col = 0; col < desc.Width; ++col) {
    const long long x = static_cast<long long>(desc.Left) + col;
    if (x < 0 || x >= screen_width) continue;
    const int index = line[static_cast<std::size_t>(col)];
    if (index == transparent) continue;
    std::uint8_t* p = screen_row + static_cast<std::size_t>(x) * 4;
    if (index < colors->ColorCount) {
      p[0] = colors->Colors[index].Red;
      p[1] = colors->Colors[index].Green;
      p[2] = colors->Colors[index].Blue;
    }
    p[3] = 255;
  }
}

// The first frame, painted at its place on a transparent canvas of the logical screen's size. A
// canvas of over 32 MiB over data that codes more than a pixel a bit is taken only once the data is
// seen to fill the frame: the frame is read through once first, and nothing is given back when it
// is whole, for the caller to read the file again and paint it (`data_seen_whole`). Otherwise the
// canvas's memory is taken as the frame's rows are decoded: those rows come first, each added as
// it comes, and are moved to their place below the rows above the frame once the frame is whole;
// an interlaced frame, whose rows come in four passes over the whole frame, is painted on a canvas
// made at once.
std::optional<Decoded> read_first_gif_frame(GifFileType* gif, bool data_seen_whole) {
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
    // Every pixel of the frame is decoded, though only those within the screen are kept: some
    // writers set a screen smaller than the frame, which is read cropped to the screen. The frame
    // costs what a picture of its own size costs, and one beyond the largest picture is refused
    // for its size.
    const std::uint64_t frame_pixels = std::uint64_t(desc.Width) * std::uint64_t(desc.Height);
    if (auto too_large = size_refusal(desc.Width, desc.Height)) return std::unexpected(*too_large);
    // A frame that the data left in the file cannot fill is refused before the canvas is made.
    const auto* source = static_cast<const GifSource*>(gif->UserData);
    const std::uint64_t data_left = source->bytes.size() - source->position;
    if (frame_pixels > data_left * max_gif_pixels_per_byte) {
      return refusal(PictureFault::Truncated, ImageFormat::Gif);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    const std::uint32_t screen_width = static_cast<std::uint32_t>(gif->SWidth);
    const std::size_t stride = std::size_t{screen_width} * 4;
    if (!data_seen_whole && read_through_first(stride * static_cast<std::uint64_t>(gif->SHeight), data_left)) {
      for (int row = 0; row < desc.Height; ++row) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error, exhausted(gif));
      }
      return std::nullopt;
    }
    if (desc.Interlace) {
      RgbaImage image = blank_image(gif->SWidth, gif->SHeight);
      static constexpr int interlace_start[4] = {0, 4, 2, 1};
      static constexpr int interlace_step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = interlace_start[pass]; row < desc.Height; row += interlace_step[pass]) {
          if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error, exhausted(gif));
          const long long y = static_cast<long long>(desc.Top) + row;
          if (y < 0 || y >= gif->SHeight) continue;
          paint_row(line.data(), desc, colors, transparent, screen_width, image.pixels.data() + static_cast<std::size_t>(y) * stride);
        }
      }
      return image;
    }
    // The screen's rows that the frame covers, first_row to end_row.
    const std::size_t first_row = static_cast<std::size_t>(std::clamp<long long>(desc.Top, 0, gif->SHeight));
    const std::size_t end_row =
        static_cast<std::size_t>(std::clamp<long long>(static_cast<long long>(desc.Top) + desc.Height, 0, gif->SHeight));
    RgbaImage image = image_with_room(gif->SWidth, gif->SHeight);
    for (int row = 0; row < desc.Height; ++row) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gif_error(gif->Error, exhausted(gif));
      const long long y = static_cast<long long>(desc.Top) + row;
      if (y < 0 || y >= gif->SHeight) continue;
      image.pixels.resize(image.pixels.size() + stride);  // within the room taken
      paint_row(line.data(), desc, colors, transparent, screen_width, image.pixels.data() + image.pixels.size() - stride);
    }
    const std::size_t painted = image.pixels.size();
    image.pixels.resize(stride * static_cast<std::size_t>(gif->SHeight));
    if (first_row > 0 && end_row > first_row) {
      std::memmove(image.pixels.data() + first_row * stride, image.pixels.data(), painted);
      std::memset(image.pixels.data(), 0, std::min(first_row * stride, painted));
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
  std::optional<Decoded> result = read_first_gif_frame(gif, false);
  DGifCloseFile(gif, &error);
  if (result) return std::move(*result);
  // A frame whose data was seen to fill it, read again to be painted.
  source = GifSource{bytes, 0};
  gif = DGifOpen(&source, gif_on_read, &error);
  if (gif == nullptr) return gif_error(error, source.position == bytes.size());
  result = read_first_gif_frame(gif, true);
  DGifCloseFile(gif, &error);
  return result ? std::move(*result) : refusal(PictureFault::Damaged, ImageFormat::Gif);
}

}  // namespace ondarine::decoders
