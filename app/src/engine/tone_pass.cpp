/*
 * Turns the document's image and batch settings into the uniform block of the tone pass, picks the
 * matching shader variant and runs the pass. Text settings become number codes, percentages become
 * fractions, and values with a lower limit are raised to it. An effect that is switched off gets a
 * neutral value in its slot, and tone_variant later reads those same slots to decide which shader
 * stages to leave out. A caller fills a ToneFrame, builds the block from it with
 * make_tone_uniforms, then hands the block to run_tone_pass; tone_pass_count tells how many passes
 * a render needs.
 */
#include "engine/tone_pass.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "inks/tone_bands.hpp"
#include "presets/easing.hpp"
#include "presets/plates.hpp"

namespace ondarine {

namespace {

constexpr float pi = 3.14159265f;
constexpr float degrees_to_radians = 0.017453292f;

// NaN or anything below the floor gives the floor.
float at_least(float value, float floor) { return std::fmax(value, floor); }

// Compares the whole text, case included, against each listed name in order; text that matches
// none gets `other`, so an unknown setting still yields a valid code.
float code_of(std::string_view text, std::initializer_list<std::pair<std::string_view, float>> codes,
              float other) {
  for (const auto& [name, code] : codes)
    if (text == name) return code;
  return other;
}

// Taking the slot as a reference to an array of exactly four floats makes a field of another
// length a compile error.
void set4(float (&slot)[4], float x, float y, float z, float w) {
  slot[0] = x;
  slot[1] = y;
  slot[2] = z;
  slot[3] = w;
}

}  // namespace

std::array<float, 5> warp_op_codes(const ImgParams& img) {
  const std::vector<std::string> order = normalize_warp_order(img);
  // Starting from 4 keeps every slot defined even if the order list were shorter than five.
  std::array<float, 5> codes{4.0f, 4.0f, 4.0f, 4.0f, 4.0f};
  for (std::size_t k = 0; k < codes.size() && k < order.size(); ++k)
    codes[k] = code_of(order[k], {{"mirror", 0.0f}, {"polar", 1.0f}, {"cells", 2.0f}, {"slices", 3.0f}}, 4.0f);
  return codes;
}

std::int32_t tone_separation_mode(const ImgParams& img, const std::optional<ToneSource>& source) {
  if (img.mode == "k") return tone_mode_black;
  if (img.mode == "cmyk") return tone_mode_process;
  // Every other ink-mode text makes spot plates, so it is separated as spot inks too.
  if (img.sep == "tone") return tone_mode_spot_bands;
  if (img.sep == "color") return tone_mode_spot_table;
  // Reached when `sep` is neither "tone" nor "color"; without a source the table is chosen.
  return source && source->gray ? tone_mode_spot_bands : tone_mode_spot_table;
}

std::uint32_t tone_pass_count(const ImgParams& img) {
  if (!img.echo_on) return 1;
  // The added one is the first, non-echo pass: echo_n 3 gives 4 passes, 0 is raised to 1 and gives
  // 2, and 40 is held to 32 and gives 33.
  return static_cast<std::uint32_t>(std::clamp(round_to<std::int32_t>(img.echo_n), 1, 32)) + 1;
}

ToneUniforms make_tone_uniforms(const ImgParams& img, const BatchParams& batch, const ToneFrame& frame) {
  ToneUniforms u{};
  u.size[0] = static_cast<float>(std::max<std::uint32_t>(frame.width, 1));
  u.size[1] = static_cast<float>(std::max<std::uint32_t>(frame.height, 1));
  u.bright = img.bright / 100.0f;
  // Contrast is mapped to an angle whose tangent is the slope: 0 gives pi/4 and slope 1, 50 gives
  // about 1.178 and slope 2.41, -100 gives slope 0. At 100 the angle would reach pi/2, where the
  // tangent blows up, so the cap just below it holds the slope near 127.
  const float slope_angle = ((img.contrast / 100.0f + 1.0f) * pi) * 0.25f;
  u.contrast = std::tan(std::fmin(at_least(slope_angle, 0.0f), 1.5629424f));
  u.gamma = at_least(img.gamma, 0.05f);
  u.sharp = img.sharpen / 100.0f;
  u.shadow = img.shadows / 100.0f;
  u.high = img.highlights / 100.0f;
  u.gcr = img.gcr / 100.0f;
  u.lut_n = static_cast<float>(frame.lut_n);
  u.under_lo = img.under_lo;
  u.under_hi = img.under_hi;
  u.mode = tone_separation_mode(img, frame.source);
  u.invert = img.invert ? 1 : 0;
  u.curve_on = img.curve_on ? 1 : 0;
  u.under_ch = underbase_index(img);

  // Levels need both the setting and a source; otherwise 0, 1, 1 leave the tones unchanged, and
  // the gamma of 1 lets tone_variant drop LEVELS.
  const bool levels_on = img.auto_tone && frame.source.has_value();
  u.auto_lo = levels_on ? frame.source->levels.lo : 0.0f;
  u.auto_scale = levels_on ? frame.source->levels.scale : 1.0f;
  u.auto_gamma = levels_on ? frame.source->levels.gamma : 1.0f;
  u.zero = 0;

  // Slots without an ink keep the full range 0 to 1. The bands are filled in only for mode 3, so
  // `u.mode` must be set before this point.
  set4(u.band_a, 0.0f, 0.0f, 0.0f, 0.0f);
  set4(u.band_b, 1.0f, 1.0f, 1.0f, 1.0f);
  if (u.mode == tone_mode_spot_bands) {
    std::vector<std::string> hexes;
    // Only the first four inks are passed on, matching the four slots of band_a and band_b.
    for (std::size_t i = 0; i < img.inks.size() && i < 4; ++i) hexes.push_back(img.inks[i].hex);
    const std::vector<ToneBand> bands = ink_tone_bands(hexes);
    for (std::size_t i = 0; i < bands.size() && i < 4; ++i) {
      u.band_a[i] = bands[i].lo;
      u.band_b[i] = bands[i].hi;
    }
  }

  set4(u.slice, img.slices ? img.slice_amp / 100.0f : -1.0f, at_least(img.slice_size, 1.0f), img.slice_pos,
       img.slice_width);
  // The zoom is written even when slices are off, and tone_variant tests it separately from the
  // amplitude: above 1.001 it keeps the warp code in the shader.
  set4(u.slice2, img.slice_seed, code_of(img.slice_dir, {{"v", 1.0f}, {"g", 2.0f}}, 0.0f),
       code_of(img.slice_law, {{"ramp", 1.0f}, {"zigzag", 2.0f}}, 0.0f), at_least(img.slice_zoom, 1.0f));
  if (img.cells) {
    // Raising the counts to 1 before rounding keeps them at 1 or more while cells are on, so a
    // column count of 0 can only mean off.
    set4(u.cell, round_half_away(at_least(img.cell_cols, 1.0f)), round_half_away(at_least(img.cell_rows, 1.0f)),
         img.cell_content == "tile" ? 1.0f : 0.0f, img.cell_seed);
  } else {
    set4(u.cell, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  set4(u.cell2, img.cell_shift_x / 100.0f, img.cell_shift_y / 100.0f, img.cell_share, img.cell_jitter / 100.0f);
  set4(u.cell3, at_least(img.cell_zoom, 1.0f), at_least(img.cell_squeeze, 0.05f), img.cell_skew / 100.0f,
       code_of(img.cell_edge, {{"wrap", 1.0f}, {"paper", 2.0f}}, 0.0f));
  set4(u.anim, frame.anim_progress, batch.anim_stagger,
       code_of(batch.anim_order, {{"index", 0.0f}, {"random", 2.0f}}, 1.0f), parse_ease(batch.anim_ease));
  set4(u.geom, code_of(img.mirror_mode, {{"x", 1.0f}, {"y", 2.0f}, {"xy", 3.0f}, {"kaleido", 4.0f}}, 0.0f),
       round_half_away(at_least(img.kaleido_n, 2.0f)), img.geom_angle * degrees_to_radians,
       code_of(img.polar_mode, {{"wrap", 1.0f}, {"unwrap", 2.0f}}, 0.0f));
  set4(u.geom2, img.geom_cx, img.geom_cy, img.polar_twist, at_least(img.polar_zoom, 0.1f));
  set4(u.flow, img.flow_on ? img.flow_amp / 100.0f : 0.0f, at_least(img.flow_scale, 2.0f), img.flow_seed,
       img.flow_phase);
  set4(u.flow2, img.flow_swirl, 0.0f, 0.0f, 0.0f);
  // The persistence is held to 0..1, and NaN becomes 0 because at_least runs first.
  set4(u.echo, frame.echo_pass ? 1.0f : 0.0f, at_least(img.echo_zoom, 0.05f), img.echo_rot * degrees_to_radians,
       std::fmin(at_least(img.echo_decay, 0.0f), 1.0f));
  set4(u.echo2, img.echo_dx / 100.0f, img.echo_dy / 100.0f,
       code_of(img.echo_mode, {{"max", 0.0f}, {"add", 1.0f}}, 2.0f), 0.0f);
  const std::array<float, 5> ops = warp_op_codes(img);
  // The chain has five operations but a slot holds four, so the fifth goes into order2.
  set4(u.order, ops[0], ops[1], ops[2], ops[3]);
  set4(u.order2, ops[4], 0.0f, 0.0f, 0.0f);
  set4(u.picture, frame.source && frame.source->transparent ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
  return u;
}

PassVariant tone_variant(const ToneUniforms& u) {
  // Every effect's own "off" test in the shader (its codes are whole numbers, so 0 is mirror and
  // polar off).
  const bool effects_off = u.geom[0] == 0.0f && u.geom[3] == 0.0f && u.cell[0] < 1.0f && u.slice2[3] <= 1.001f &&
                           u.slice[0] <= 0.0f && u.flow[0] <= 0.0f;
  // A true entry leaves its stage out, and the position in the list selects the stage, so the
  // order must stay as it is. In mode 0 INKS, BANDS and TABLE are all dropped; mode 1 keeps INKS
  // alone; mode 3 keeps INKS and BANDS. The negated comparisons also drop a stage whose value is
  // NaN.
  return variant_of({
      effects_off,            // WARPS
      !(u.sharp > 0.0f),      // SHARPEN
      u.gamma == 1.0f,        // GAMMA
      u.curve_on != 1,        // CURVE
      u.invert != 1,          // INVERT
      u.mode == 0,            // INKS
      u.mode != 3,            // BANDS
      u.mode != 2,            // TABLE
      u.under_ch < 0,         // UNDERBASE
      !(u.echo[0] > 0.5f),    // ECHO
      u.auto_gamma == 1.0f,   // LEVELS
      u.picture[0] != 1.0f,   // ALPHA
  });
}

std::expected<void, std::string> run_tone_pass(GpuContext& context, const ToneUniforms& uniforms,
                                               const RenderTarget& src, const RenderTarget& blur,
                                               const RenderTarget& lut, const RenderTarget& curve,
                                               const RenderTarget& prev, const RenderTarget& target) {
  // The variant is worked out from the same block that is uploaded, so the stages compiled in
  // always fit its values. The braces list the inputs in binding order.
  return run_pass(context, PassId::Tone, uniform_bytes(uniforms), {&src, &blur, &lut, &curve, &prev},
                  {SamplerKind::LinearClamp}, target, TargetEncoding::Stored, tone_variant(uniforms));
}

}  // namespace ondarine
