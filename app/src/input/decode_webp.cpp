#include "input/decoder_common.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace ondarine::decoders {

namespace {

std::string webp_truncated() { return "WebP tronqué"; }

}  // namespace

Decoded decode_webp(Bytes bytes) {
  // The RIFF header gives the length of everything after its first 8 bytes.
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    const std::uint64_t riff = std::uint64_t{bytes[4]} | (std::uint64_t{bytes[5]} << 8) |
                               (std::uint64_t{bytes[6]} << 16) | (std::uint64_t{bytes[7]} << 24);
    if (riff + 8 > bytes.size()) return std::unexpected(webp_truncated());
  }
  WebPBitstreamFeatures features;
  const VP8StatusCode header = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (header == VP8_STATUS_NOT_ENOUGH_DATA) return std::unexpected(webp_truncated());
  if (header != VP8_STATUS_OK) return std::unexpected(std::string("WebP illisible : en-tête invalide"));
  // For an animation these are the canvas's, which the animation decoder takes memory for as
  // soon as it is made.
  if (auto refusal = size_refusal(features.width, features.height)) return std::unexpected(*refusal);
  if (!features.has_animation) {
    RgbaImage image = blank_image(features.width, features.height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
      return std::unexpected(std::string("WebP illisible : décodeur indisponible"));
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = features.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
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
        std::memcpy(image.pixels.data(), frame, image.pixels.size());
        result = std::move(image);
      }
    }
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

}  // namespace ondarine::decoders
