#include "engine/view_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "gpu/textures.hpp"
#include "presets/plates.hpp"

namespace ondarine {

namespace {

void set_colour(float (&out)[4], Rgb colour) {
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
  out[3] = 1.0f;
}

}  // namespace

std::int32_t view_samples(float zoom) {
  if (!(zoom < 1.0f)) return 1;
  return std::clamp(sat_cast<std::int32_t>(std::ceil(1.0f / zoom)), 1, 8);
}

std::array<float, 6> misregistration(const ImgParams& img) {
  std::array<float, 6> offsets{};
  if (!img.press_on || !(img.misreg > 0.0f)) return offsets;
  const float s = img.press_seed;
  const float m = img.misreg;
  // A fixed direction and a strength between 0.6 and 1 per plate, drawn from the press seed.
  constexpr std::array<std::array<float, 2>, 3> constants{{{78.233f, 1.3f}, {156.466f, 2.6f}, {234.699f, 3.9f}}};
  for (std::size_t k = 0; k < 3; ++k) {
    const float h = std::sin(constants[k][0] + 12.9898f * s) * 43758.547f;
    const float a = (h - std::trunc(h)) * 6.2831855f;
    const float f = ((std::sin(constants[k][1] + 3.7f * s) * 0.5f + 0.5f) * 0.4f) + 0.6f;
    offsets[2 * k] = (m * std::cos(a)) * f;
    offsets[2 * k + 1] = (m * std::sin(a)) * f;
  }
  return offsets;
}

ViewSetup view_uniforms(const ImgParams& img, const ViewSources& sources, float canvas_width, float canvas_height,
                        float zoom, float pan_x, float pan_y, ViewKind view, bool srgb_out, Rgb background) {
  ViewSetup setup;
  ViewUniforms& u = setup.uniforms;
  if (view == ViewKind::Plates && sources.rendered) {
    setup.texture = sources.plates;
    u.kind = view_shader_plates;
  } else if (view == ViewKind::Tone && sources.rendered) {
    setup.texture = sources.tone;
    u.kind = view_shader_tone;
  } else {
    setup.texture = sources.source;
    u.kind = view_shader_source;
    if (sources.rendered) {
      // The source then covers the same canvas area as the output.
      const float out_width = static_cast<float>(std::max<std::uint32_t>(sources.out_width, 1));
      const float ratio = sources.source_width > 0 ? static_cast<float>(sources.source_width) / out_width : 1.0f;
      zoom = zoom / ratio;
    }
  }
  u.canvas[0] = canvas_width;
  u.canvas[1] = canvas_height;
  u.img[0] = setup.texture ? static_cast<float>(setup.texture->width()) : 1.0f;
  u.img[1] = setup.texture ? static_cast<float>(setup.texture->height()) : 1.0f;
  u.pan[0] = pan_x;
  u.pan[1] = pan_y;
  u.zoom = zoom;
  u.samples = view_samples(zoom);
  u.plate_view = u.kind == view_shader_plates ? img.plate_view : -1;
  u.n_inks = static_cast<std::int32_t>(ink_plate_count(img));
  u.under_ch = underbase_index(img);
  u.srgb_out = srgb_out ? 1 : 0;
  u.source_alpha = u.kind == view_shader_source && setup.texture && sources.source_transparent ? 1 : 0;

  set_colour(u.bg, background);
  set_colour(u.paper, parse_hex_color(img.paper));
  const std::vector<Rgb> inks = ink_colors(img);
  float(*const ink_slots[4])[4] = {&u.ink0, &u.ink1, &u.ink2, &u.ink3};
  for (std::size_t i = 0; i < 4; ++i) set_colour(*ink_slots[i], i < inks.size() ? inks[i] : Rgb{});

  if (img.press_on) {
    u.press[0] = (img.grain / 100.0f) * 0.35f;
    u.press[1] = (img.grain / 100.0f) * 0.6f;
  }
  u.press[2] = img.press_seed;
  const std::array<float, 6> offsets = misregistration(img);
  std::copy(offsets.begin(), offsets.begin() + 4, u.off12);
  u.off3[0] = offsets[4];
  u.off3[1] = offsets[5];
  return setup;
}

PassVariant view_variant(const ViewUniforms& u) {
  const bool composite = u.kind == view_shader_plates && (u.plate_view < 0 || u.plate_view > 3);
  // A zero offset fetches the texel the first read already got: clamp leaves an on-image point.
  const bool still = u.off12[0] == 0.0f && u.off12[1] == 0.0f && u.off12[2] == 0.0f && u.off12[3] == 0.0f &&
                     u.off3[0] == 0.0f && u.off3[1] == 0.0f;
  return variant_of({
      u.samples <= 1,          // MULTISAMPLE
      u.n_inks <= 1,           // MORE_INKS
      still,                   // MISREG
      !(u.press[1] > 0.0f),    // UNEVEN
      !(u.press[0] > 0.0f),    // GRAIN
      u.under_ch < 0,          // UNDERBASE
      composite,               // OTHER_VIEWS
      u.srgb_out != 1,         // SRGB_TARGET
      u.srgb_out == 1,         // POWER_OUT
      u.kind != view_shader_source || u.source_alpha != 1,  // SOURCE_ALPHA
  });
}

std::expected<void, std::string> run_view_pass(GpuContext& context, const ViewUniforms& uniforms,
                                               const RenderTarget& shown, const RenderTarget& target,
                                               TargetEncoding encoding) {
  return run_pass(context, PassId::Display, uniform_bytes(uniforms), {&shown}, {SamplerKind::NearestClamp}, target,
                  encoding, view_variant(uniforms));
}

namespace {

// Pixels converted per piece of work when a read-back view is turned into RGB on every core.
constexpr std::size_t pixels_per_piece = 256 * 1024;

// True when every output pixel of the block at zoom 1 is a function of its own texel alone: one
// sample, no misregistration, no uneven ink and no paper grain.
bool texel_wise(const ViewUniforms& u) {
  constexpr PassVariant position_free = 0b11101u;  // MULTISAMPLE, MISREG, UNEVEN, GRAIN off
  return u.zoom == 1.0f && u.pan[0] == 0.0f && u.pan[1] == 0.0f && (view_variant(u) & position_free) == position_free;
}

// The plate values a print is looked up for, as a small texture of the plates' format.
struct Palette {
  std::vector<std::uint8_t> texels;  // bytes_per_texel each
  std::uint32_t count = 0;
};

// One-channel plates: every byte value. Four-channel plates: the 16 values whose bytes are each
// 0 or 255, the screens' own (other plates are drawn by the pass).
std::optional<Palette> plate_palette(TextureFormat format) {
  Palette palette;
  if (format == TextureFormat::R8Unorm) {
    palette.count = 256;
    palette.texels.resize(256);
    for (std::uint32_t v = 0; v < 256; ++v) palette.texels[v] = static_cast<std::uint8_t>(v);
    return palette;
  }
  if (format != TextureFormat::Rgba8Unorm) return std::nullopt;
  palette.count = 16;
  palette.texels.resize(64);
  for (std::uint32_t v = 0; v < 16; ++v)
    for (std::uint32_t c = 0; c < 4; ++c) palette.texels[4 * v + c] = ((v >> c) & 1u) != 0 ? 255 : 0;
  return palette;
}

// Index of a texel in plate_palette's list; -1 for a four-channel texel outside it.
std::int32_t palette_index(TextureFormat format, const std::uint8_t* texel) {
  if (format == TextureFormat::R8Unorm) return texel[0];
  std::int32_t index = 0;
  for (std::uint32_t c = 0; c < 4; ++c) {
    if (texel[c] == 255) index |= 1 << c;
    else if (texel[c] != 0) return -1;
  }
  return index;
}

// The view of each palette value through the same shader variant, as RGBA bytes.
std::expected<std::vector<std::uint8_t>, std::string> view_palette(GpuContext& context, const ViewUniforms& uniforms,
                                                                   TextureFormat format, const Palette& palette) {
  auto shown = create_target(context, palette.count, 1, format);
  if (!shown) return std::unexpected(shown.error());
  if (auto written = write_texture(context, *shown, palette.texels); !written) return std::unexpected(written.error());
  auto target = create_target(context, palette.count, 1, TextureFormat::Rgba8Unorm);
  if (!target) return std::unexpected(target.error());
  ViewUniforms u = uniforms;
  u.canvas[0] = u.img[0] = static_cast<float>(palette.count);
  u.canvas[1] = u.img[1] = 1.0f;
  if (auto ran = run_view_pass(context, u, *shown, *target); !ran) return std::unexpected(ran.error());
  return read_back_texture(context, *target);
}

}  // namespace

std::expected<std::optional<ViewRgb>, std::string> render_view_rgb(GpuContext& context, const ImgParams& img,
                                                                   const ViewSources& sources) {
  if (!sources.rendered) return std::optional<ViewRgb>{};
  const std::uint32_t width = std::max<std::uint32_t>(sources.out_width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(sources.out_height, 1);
  const ViewSetup setup = view_uniforms(img, sources, static_cast<float>(width), static_cast<float>(height), 1.0f,
                                        0.0f, 0.0f, ViewKind::Plates, false, Rgb{});
  if (setup.texture == nullptr) return std::optional<ViewRgb>{};
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  ViewRgb view{width, height, std::vector<std::uint8_t>(pixels * 3)};

  // When each pixel shows its own texel through the same function, the shader runs once per
  // distinct texel value and the print is looked up: the same bytes for a fraction of the work.
  const RenderTarget& shown = *setup.texture;
  const TextureFormat format = shown.format();
  const std::optional<Palette> palette = plate_palette(format);
  if (palette && texel_wise(setup.uniforms) && shown.width() == width && shown.height() == height) {
    auto colours = view_palette(context, setup.uniforms, format, *palette);
    if (!colours) return std::unexpected(colours.error());
    const std::uint32_t texel_bytes = bytes_per_texel(format);
    bool looked_up = false;
    auto read = read_back_texture_with(context, shown, [&](std::span<const std::uint8_t> texels) {
      if (texels.size() < pixels * texel_bytes || colours->size() < 4ull * palette->count) return;
      std::atomic<bool> outside{false};
      parallel_rows(pixels, pixels_per_piece, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end && !outside.load(std::memory_order_relaxed); ++i) {
          const std::int32_t index = palette_index(format, &texels[i * texel_bytes]);
          if (index < 0) {
            outside = true;
            return;
          }
          std::memcpy(&view.rgb[3 * i], &(*colours)[4 * static_cast<std::size_t>(index)], 3);
        }
      });
      looked_up = !outside;
    });
    if (!read) return std::unexpected(read.error());
    if (looked_up) return std::optional<ViewRgb>{std::move(view)};
  }

  auto target = create_target(context, width, height, TextureFormat::Rgba8Unorm);
  if (!target) return std::unexpected(target.error());
  if (auto ran = run_view_pass(context, setup.uniforms, shown, *target); !ran) return std::unexpected(ran.error());
  auto read = read_back_texture_with(context, *target, [&](std::span<const std::uint8_t> rgba) {
    const std::size_t available = std::min(pixels, rgba.size() / 4);
    parallel_rows(available, pixels_per_piece, [&](std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) std::memcpy(&view.rgb[3 * i], &rgba[4 * i], 3);
    });
  });
  if (!read) return std::unexpected(read.error());
  return std::optional<ViewRgb>{std::move(view)};
}

}  // namespace ondarine
