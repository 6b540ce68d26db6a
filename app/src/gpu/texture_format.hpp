// The texture formats the passes use, with their texel sizes and names.
#pragma once

#include <cstdint>
#include <string_view>

namespace ondarine {

enum class TextureFormat : std::uint8_t {
  Rgba8Unorm,      // source pictures, size-bound targets, views
  Rgba8UnormSrgb,  // the canvas's display texture, drawn through an sRGB-encoding view
  R8Unorm,         // size-bound targets of a one-plate document
  R16Float,        // threshold tiles
  Rg32Float,       // reaction-diffusion state
};

inline constexpr std::size_t texture_format_count = 5;

// Bytes of one texel; upload, overwrite and readback all use this one rule.
constexpr std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::Rg32Float: return 8;
    default: return 4;
  }
}

// The conventional lower-case name ("rgba8unorm", ...), used in GPU object labels.
constexpr std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return "rgba8unorm";
    case TextureFormat::Rgba8UnormSrgb: return "rgba8unorm-srgb";
    case TextureFormat::R8Unorm: return "r8unorm";
    case TextureFormat::R16Float: return "r16float";
    case TextureFormat::Rg32Float: return "rg32float";
  }
  return "?";
}

// Linear filtering is allowed on every format but the 32-bit float state.
constexpr bool is_filterable(TextureFormat format) { return format != TextureFormat::Rg32Float; }

}  // namespace ondarine
