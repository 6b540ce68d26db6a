// The screening pass: every plate's ink density from the tone image is compared with a threshold
// read from that plate's threshold tile, laid over the image at the plate's angle, scale and
// offset; where the density is strictly greater the plate gets ink. The zones effect swaps in the
// thresholds of a second pattern B at a share of the pixels that a zone rule sets.
//
// `HalfUniforms` is the pass's uniform block byte for byte as half.frag reads it (std140);
// `make_half_uniforms` fills it from the document's records and the tiles the render driver
// binds; `run_half_pass` runs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "gpu/gpu_context.hpp"
#include "params/img_params.hpp"
#include "params/pat_params.hpp"
#include "params/records.hpp"

namespace ondarine {

// Zone rule codes of the `zone_mode` field; 0 switches the zones off.
inline constexpr std::int32_t zone_rule_off = 0;
inline constexpr std::int32_t zone_rule_slices = 1;
inline constexpr std::int32_t zone_rule_bands = 2;
inline constexpr std::int32_t zone_rule_tones = 3;
inline constexpr std::int32_t zone_rule_split = 4;
inline constexpr std::int32_t zone_rule_radial = 5;
inline constexpr std::int32_t zone_rule_wave = 6;

struct HalfUniforms {
  float size[2];              // output width and height in pixels
  float sz0[2];               // tile width and height in texels, plates 0..3
  float sz1[2];
  float sz2[2];
  float sz3[2];
  std::int32_t plates;        // channels of the targets: 1 for a one-plate document, else 4
  std::int32_t plate_count;   // the document's plates (1..4): the channels the "tones" zone rule weighs
  float scale[4];             // per plate: output pixels covered by one tile texel
  float ang[4];               // per plate: rotation in radians
  float offx[4];              // per plate: offset in tile texels
  float offy[4];
  std::int32_t interp[4];     // per plate: 1 bilinear, 0 nearest texel
  float szb[2];               // size of pattern B's tile in texels
  std::int32_t zone_mode;     // zone_rule_*
  std::int32_t pad_z;         // 0
  float zone[4];              // zoneRatio, zoneSoft, zoneSeed, max(zoneSize, 1)
  float zone2[4];             // zoneCx, zoneCy, scale of B, 1 when B is sampled bilinearly
  std::int32_t zflags[4];     // 1 for zoneDir "v", 1 for zoneInvert, 0, 0
  float zone3[4];             // zoneWidth, 0, 0, 0
};
static_assert(std::is_trivially_copyable_v<HalfUniforms>);
static_assert(offsetof(HalfUniforms, size) == 0 && offsetof(HalfUniforms, sz0) == 8 &&
              offsetof(HalfUniforms, sz1) == 16 && offsetof(HalfUniforms, sz2) == 24 &&
              offsetof(HalfUniforms, sz3) == 32 && offsetof(HalfUniforms, plates) == 40 &&
              offsetof(HalfUniforms, plate_count) == 44 && offsetof(HalfUniforms, scale) == 48 &&
              offsetof(HalfUniforms, ang) == 64 && offsetof(HalfUniforms, offx) == 80 &&
              offsetof(HalfUniforms, offy) == 96 && offsetof(HalfUniforms, interp) == 112 &&
              offsetof(HalfUniforms, szb) == 128 && offsetof(HalfUniforms, zone_mode) == 136 &&
              offsetof(HalfUniforms, pad_z) == 140 && offsetof(HalfUniforms, zone) == 144 &&
              offsetof(HalfUniforms, zone2) == 160 && offsetof(HalfUniforms, zflags) == 176 &&
              offsetof(HalfUniforms, zone3) == 192);
static_assert(sizeof(HalfUniforms) == 208);

// Size and remaining stretch of a threshold tile on the GPU (ThresholdTile width, height and
// scale_ratio).
struct HalfTile {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale_ratio = 1.0f;
};

// What the render driver decides for one screening pass: the output size and which tiles it
// binds. The textures given to run_half_pass must match: plate slot i gets its own tile's
// texture when `plate_tiles[i]` is set and i is an ink plate, else the main tile's; pattern B
// is the zone tile's texture when half_zones_active says so, else the main tile's.
struct HalfFrame {
  std::uint32_t width = 1;   // output size in pixels
  std::uint32_t height = 1;
  HalfTile main_tile;        // the document's tile (`motif`)
  // True when the main tile holds flow lines at output size: laid unrotated and unscaled,
  // centred, for every plate; the zones are off. The pass reads output pixel (x, y) from tile
  // row height - 1 - y, so such a tile must be installed bottom row first for the lines to lie
  // over the features they were traced from.
  bool main_from_flow = false;
  // The own tile of plate slots 0..3 when that plate slot holds a texture and a tile.
  std::array<std::optional<HalfTile>, 4> plate_tiles{};
  // The tile of the zones' second pattern when plate slot 4 holds a texture and a tile.
  std::optional<HalfTile> zone_tile;
};

// The zone rule code of `zoneMode`: "slices" 1, "bands" 2, "tones" 3, "split" 4, "radial" 5,
// "wave" 6, any other text 0.
std::int32_t zone_rule_code(const ImgParams& img);

// True when the zones effect screens with pattern B: a rule is chosen, the main tile is not a
// flow tile and the zone tile exists.
bool half_zones_active(const ImgParams& img, const HalfFrame& frame);

// True when plate slot i (0..3) is screened with its own tile rather than the main one.
bool half_uses_plate_tile(const ImgParams& img, const HalfFrame& frame, std::size_t slot);

// `batch` is not read by the screening; every pass builder takes the same records.
HalfUniforms make_half_uniforms(const ImgParams& img, const PatParams& pat, const BatchParams& batch,
                                const HalfFrame& frame);

// Runs the screening pass from `tone` into `target` (samplers nearest_repeat, linear_repeat,
// nearest_clamp). A null plate tile or a target that is also an input is an error.
// The screening shader compiled without what the block leaves off: the plates past the first
// for a one-plate document, the zones when off, and the tile reads of the kind no plate uses.
PassVariant half_variant(const HalfUniforms& uniforms);

std::expected<void, std::string> run_half_pass(GpuContext& context, const HalfUniforms& uniforms,
                                               const RenderTarget& tone,
                                               std::array<const RenderTarget*, 4> plate_tiles,
                                               const RenderTarget& second_pattern, const RenderTarget& target);

}  // namespace ondarine
