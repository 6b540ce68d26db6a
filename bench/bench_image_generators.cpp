// Speed of the generators that work on whole images or grow a tile cell by cell: void-and-cluster
// blue noise, flow lines and error diffusion.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench.hpp"
#include "bluenoise/blue_noise.hpp"
#include "dither/error_diffusion.hpp"
#include "flow/flow_lines.hpp"

namespace {

using namespace ondarine;

// A luminance image with rings, a soft diagonal ramp and a few hard edges, so that the flow
// lines have structure to follow.
const std::vector<float>& flow_luminance() {
  static const std::vector<float> image = [] {
    const std::uint32_t w = 2000, h = 1500;
    std::vector<float> values(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const float dx = static_cast<float>(x) - 700.0f, dy = static_cast<float>(y) - 650.0f;
        const float rings = 0.5f + 0.5f * std::sin(std::sqrt(dx * dx + dy * dy) / 25.0f);
        const float ramp = static_cast<float>(x + y) / static_cast<float>(w + h);
        const float block = (x > 1300 && y > 900) ? 0.3f : 0.0f;
        values[std::size_t{y} * w + x] = 0.6f * rings + 0.3f * ramp + block;
      }
    return values;
  }();
  return image;
}

// Four plates of smoothly varying ink density.
const std::vector<std::uint8_t>& tone_image() {
  static const std::vector<std::uint8_t> image = [] {
    const std::uint32_t w = 4000, h = 3000;
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = bytes.data() + (std::size_t{y} * w + x) * 4;
        p[0] = static_cast<std::uint8_t>(x * 255 / w);
        p[1] = static_cast<std::uint8_t>(y * 255 / h);
        p[2] = static_cast<std::uint8_t>(127.5f + 127.5f * std::sin(static_cast<float>(x + 2 * y) / 300.0f));
        p[3] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 64 : 192);
      }
    return bytes;
  }();
  return image;
}

const bench::Register blue_noise("imagegen", "blue noise 160x160 sigma 1.5", [] {
  const auto tile = blue_noise_tile(160, 160, 1, 1.5f);
  return std::to_string(tile.size()) + " thresholds";
});

const bench::Register flow("imagegen", "flow lines 2000x1500 (default settings)", [] {
  const FlowLines lines = flow_tile(flow_luminance(), 2000, 1500, FlowParams{}, 1.0f, -0.7853982f);
  return std::to_string(lines.lines) + " lines";
});

const bench::Register flow_crossed("imagegen", "flow lines 2000x1500 with crossing family", [] {
  FlowParams params;
  params.cross = 0.6f;
  const FlowLines lines = flow_tile(flow_luminance(), 2000, 1500, params, 1.0f, -0.7853982f);
  return std::to_string(lines.lines) + " lines";
});

const bench::Register dither_fs("imagegen", "error diffusion 4000x3000 4 plates fs", [] {
  DitherParams params;  // Floyd-Steinberg, serpentine, full strength
  const auto out = error_diffuse(tone_image(), 4000, 3000, 4, params, 1);
  return std::to_string(out.size() / 4) + " pixels";
});

const bench::Register dither_jjn("imagegen", "error diffusion 4000x3000 4 plates jjn 0.8", [] {
  DitherParams params;
  params.algo = "jjn";
  params.strength = 0.8f;
  const auto out = error_diffuse(tone_image(), 4000, 3000, 4, params, 1);
  return std::to_string(out.size() / 4) + " pixels";
});

}  // namespace
