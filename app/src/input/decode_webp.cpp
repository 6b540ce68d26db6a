#include "input/decoder_common.hpp"
#include "input/data_fill.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace ondarine::decoders {

namespace {

std::unexpected<PictureFailure> webp_refusal(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return refusal(PictureFault::Truncated, ImageFormat::WebP);
    case VP8_STATUS_OUT_OF_MEMORY: return refusal(PictureFault::MemoryShort, ImageFormat::WebP);
    case VP8_STATUS_UNSUPPORTED_FEATURE: return refusal(PictureFault::Unsupported, ImageFormat::WebP);
    default: return refusal(PictureFault::Damaged, ImageFormat::WebP);
  }
}

// Decodes coded data (a whole file, or an animation frame's chunks) of the given size into RGBA
// rows that the caller owns, `stride` bytes apart.
VP8StatusCode decode_webp_rows(Bytes data, std::uint8_t* rows, int stride, std::size_t room) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rows;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = room;
  const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status;
}

// A lossy picture codes every 16 x 16 macroblock's luma and chroma modes with fixed
// probabilities, at least one bit together; lossless data has no such floor, since a code of one
// symbol takes no bits at all.
constexpr std::uint64_t max_lossy_macroblocks_per_byte = 8;

// Nothing when the coded data can fill the width x height picture it declares; else the refusal.
// When the picture made for it (of `picture_bytes`: the frame's canvas, for an animation) is over
// 32 MiB, lossless data below a bit a pixel of it, and lossy data below a bit for every 8 pixels,
// is decoded once to a single pixel first, so that a picture is only made for data that fills it:
// libwebp finds a cut in lossy data only as it reaches it, writing rows into the picture. Lossy data
// above that is decoded once, straight into the picture, where a cut is found as it is reached.
std::optional<PictureFailure> data_refusal(Bytes data, std::uint64_t width, std::uint64_t height,
                                           std::uint64_t picture_bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode header = WebPGetFeatures(data.data(), data.size(), &features);
  if (header != VP8_STATUS_OK) return webp_refusal(header).error();
  const bool lossy = features.format == 1;
  if (lossy) {
    const std::uint64_t macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    if (macroblocks > data.size() * max_lossy_macroblocks_per_byte) {
      return refusal(PictureFault::Truncated, ImageFormat::WebP).error();
    }
  }
  const std::uint64_t bytes_per_data_byte = lossy ? picture_bytes_per_lossy_data_byte : picture_bytes_per_data_byte;
  if (!read_through_first(picture_bytes, data.size(), bytes_per_data_byte)) return std::nullopt;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return refusal(PictureFault::Damaged, ImageFormat::WebP).error();
  config.output.colorspace = MODE_RGBA;
  config.options.use_scaling = 1;
  config.options.scaled_width = 1;
  config.options.scaled_height = 1;
  const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OK) return std::nullopt;
  if (lossy) return webp_refusal(status).error();
  // libwebp calls lossless data that ends early a bitstream error.
  if (status == VP8_STATUS_OUT_OF_MEMORY || status == VP8_STATUS_UNSUPPORTED_FEATURE) return webp_refusal(status).error();
  return refusal(PictureFault::Truncated, ImageFormat::WebP).error();
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// An animation gives its first frame on a transparent canvas, as libwebp's own animation decoder
// shows it: the frame's pixels written over the canvas at the frame's place. Only the canvas is
// made: the frame is decoded straight into it.
Decoded decode_first_frame(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return refusal(PictureFault::Damaged, ImageFormat::WebP);
  const std::uint64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (auto too_large = size_refusal(width, height)) return std::unexpected(*too_large);
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return refusal(PictureFault::Damaged, ImageFormat::WebP);
  const Bytes coded(frame.fragment.bytes, frame.fragment.size);
  const int x = frame.x_offset, y = frame.y_offset, frame_width = frame.width, frame_height = frame.height;
  WebPDemuxReleaseIterator(&frame);
  if (x < 0 || y < 0 || frame_width <= 0 || frame_height <= 0 || std::uint64_t(x) + frame_width > width ||
      std::uint64_t(y) + frame_height > height) {
    return refusal(PictureFault::Damaged, ImageFormat::WebP);
  }
  if (auto refused = data_refusal(coded, frame_width, frame_height, width * height * 4)) return std::unexpected(*refused);
  RgbaImage canvas = blank_image(width, height);
  const std::size_t offset = canvas.pixel_offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  const VP8StatusCode status = decode_webp_rows(coded, canvas.pixels.data() + offset, static_cast<int>(width * 4),
                                                canvas.pixels.size() - offset);
  if (status != VP8_STATUS_OK) return webp_refusal(status);
  return canvas;
}

}  // namespace

Decoded decode_webp(Bytes bytes) {
  // The RIFF header gives the length of everything after its first 8 bytes.
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    const std::uint64_t riff = std::uint64_t{bytes[4]} | (std::uint64_t{bytes[5]} << 8) |
                               (std::uint64_t{bytes[6]} << 16) | (std::uint64_t{bytes[7]} << 24);
    if (riff + 8 > bytes.size()) return refusal(PictureFault::Truncated, ImageFormat::WebP);
  }
  WebPBitstreamFeatures features;
  const VP8StatusCode header = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (header == VP8_STATUS_NOT_ENOUGH_DATA) return refusal(PictureFault::Truncated, ImageFormat::WebP);
  if (header != VP8_STATUS_OK) {
    const bool of_format = image_format_from_content(bytes) == ImageFormat::WebP;
    return refusal(of_format ? PictureFault::Damaged : PictureFault::NotThisFormat, ImageFormat::WebP);
  }
  // For an animation these are the canvas's.
  if (auto too_large = size_refusal(features.width, features.height)) return std::unexpected(*too_large);
  if (features.has_animation) return decode_first_frame(bytes);

  const std::uint64_t picture_bytes = std::uint64_t(features.width) * std::uint64_t(features.height) * 4;
  if (auto refused = data_refusal(bytes, features.width, features.height, picture_bytes)) return std::unexpected(*refused);
  RgbaImage image = blank_image(features.width, features.height);
  const VP8StatusCode status = decode_webp_rows(bytes, image.pixels.data(), features.width * 4, image.pixels.size());
  if (status != VP8_STATUS_OK) return webp_refusal(status);
  return image;
}

}  // namespace ondarine::decoders
