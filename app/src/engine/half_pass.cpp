#include "engine/half_pass.hpp"

#include <vector>

#include "presets/plates.hpp"

namespace ondarine {

namespace {

// Degrees to the pass's rotation: negative because the pass's frame has y pointing up.
constexpr float minus_degree = -0.017453292f;

// NaN or anything below the floor gives the floor.
float at_least(float value, float floor) { return value > floor ? value : floor; }

// A tile side of 0 would divide by zero in the shader.
void set_tile_size(float (&size)[2], const HalfTile& tile) {
  size[0] = static_cast<float>(tile.width > 0 ? tile.width : 1);
  size[1] = static_cast<float>(tile.height > 0 ? tile.height : 1);
}

float (&plate_size(HalfUniforms& u, std::size_t slot))[2] {
  switch (slot) {
    case 0: return u.sz0;
    case 1: return u.sz1;
    case 2: return u.sz2;
    default: return u.sz3;
  }
}

bool wants_linear(const std::optional<PatParams>& pattern) {
  return pattern.has_value() && pattern->interp == "linear";
}

}  // namespace

std::int32_t zone_rule_code(const ImgParams& img) {
  const std::string& mode = img.zone_mode;
  if (mode == "slices") return zone_rule_slices;
  if (mode == "bands") return zone_rule_bands;
  if (mode == "tones") return zone_rule_tones;
  if (mode == "split") return zone_rule_split;
  if (mode == "radial") return zone_rule_radial;
  if (mode == "wave") return zone_rule_wave;
  return zone_rule_off;
}

bool half_zones_active(const ImgParams& img, const HalfFrame& frame) {
  return zone_rule_code(img) != zone_rule_off && !frame.main_from_flow && frame.zone_tile.has_value();
}

bool half_uses_plate_tile(const ImgParams& img, const HalfFrame& frame, std::size_t slot) {
  return slot < 4 && slot < ink_plate_count(img) && frame.plate_tiles[slot].has_value();
}

HalfUniforms make_half_uniforms(const ImgParams& img, const PatParams& pat, const BatchParams& /*batch*/,
                                const HalfFrame& frame) {
  HalfUniforms u{};
  u.size[0] = static_cast<float>(frame.width);
  u.size[1] = static_cast<float>(frame.height);
  const std::uint32_t plates = plate_count(img);
  u.plates = plates == 1 ? 1 : 4;
  u.plate_count = static_cast<std::int32_t>(plates);

  const std::array<float, 4> angles = plate_angles(img);
  // The main tile's values, shared by every plate without a tile of its own and by pattern B
  // when the zones are off.
  const float main_scale = frame.main_from_flow ? 1.0f : frame.main_tile.scale_ratio;
  for (std::size_t i = 0; i < 4; ++i) {
    if (half_uses_plate_tile(img, frame, i)) {
      const HalfTile& tile = *frame.plate_tiles[i];
      set_tile_size(plate_size(u, i), tile);
      u.scale[i] = tile.scale_ratio;
      u.ang[i] = angles[i] * minus_degree;
      u.offx[i] = img.off_x;
      u.offy[i] = img.off_y;
      u.interp[i] = i < img.plate_pat.size() && wants_linear(img.plate_pat[i]) ? 1 : 0;
      continue;
    }
    set_tile_size(plate_size(u, i), frame.main_tile);
    u.interp[i] = pat.interp == "linear" ? 1 : 0;
    u.scale[i] = main_scale;
    if (frame.main_from_flow) {
      // Flow lines are traced at output size: centred, never rotated or shifted.
      u.ang[i] = 0.0f;
      u.offx[i] = static_cast<float>(frame.width) / 2.0f;
      u.offy[i] = static_cast<float>(frame.height) / 2.0f;
    } else {
      u.ang[i] = angles[i] * minus_degree;
      u.offx[i] = img.off_x;
      u.offy[i] = img.off_y;
    }
  }

  float scale_b = main_scale;
  float linear_b = 0.0f;
  if (half_zones_active(img, frame)) {
    const HalfTile& tile = *frame.zone_tile;
    set_tile_size(u.szb, tile);
    u.zone_mode = zone_rule_code(img);
    scale_b = at_least(img.zone_zoom, 1.0f) * tile.scale_ratio;
    linear_b = img.zone_zoom > 1.01f || wants_linear(img.zone_pat) ? 1.0f : 0.0f;
  } else {
    set_tile_size(u.szb, frame.main_tile);
    u.zone_mode = zone_rule_off;
  }
  u.pad_z = 0;
  u.zone[0] = img.zone_ratio;
  u.zone[1] = img.zone_soft;
  u.zone[2] = img.zone_seed;
  u.zone[3] = at_least(img.zone_size, 1.0f);
  u.zone2[0] = img.zone_cx;
  u.zone2[1] = img.zone_cy;
  u.zone2[2] = scale_b;
  u.zone2[3] = linear_b;
  u.zflags[0] = img.zone_dir == "v" ? 1 : 0;
  u.zflags[1] = img.zone_invert ? 1 : 0;
  u.zone3[0] = img.zone_width;
  return u;
}

PassVariant half_variant(const HalfUniforms& u) {
  const bool one_plate = u.plates == 1;
  const bool zones = u.zone_mode > 0;
  // The tile reads the shader makes: plate 0 always, the others unless one plate; pattern B for
  // the same plates when the zones are on.
  bool linear = false, nearest = false;
  const std::size_t read_plates = one_plate ? 1 : 4;
  for (std::size_t i = 0; i < read_plates; ++i) (u.interp[i] == 1 ? linear : nearest) = true;
  if (zones) (u.zone2[3] > 0.5f ? linear : nearest) = true;
  // At least one kind is read, so at most one of the two tile-read switches is off.
  return variant_of({one_plate, !zones, !linear, linear && !nearest});
}

std::expected<void, std::string> run_half_pass(GpuContext& context, const HalfUniforms& uniforms,
                                               const RenderTarget& tone,
                                               std::array<const RenderTarget*, 4> plate_tiles,
                                               const RenderTarget& second_pattern, const RenderTarget& target) {
  std::vector<const RenderTarget*> textures{&tone};
  for (const RenderTarget* tile : plate_tiles) {
    if (tile == nullptr) return std::unexpected(std::string("screening: a plate tile is missing"));
    textures.push_back(tile);
  }
  textures.push_back(&second_pattern);
  return run_pass(context, PassId::Half, uniform_bytes(uniforms), textures,
                  {SamplerKind::NearestRepeat, SamplerKind::LinearRepeat, SamplerKind::NearestClamp}, target,
                  TargetEncoding::Stored, half_variant(uniforms));
}

}  // namespace ondarine
