// The eight fragment passes as a closed set, with the shape of each one's bind group.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace ondarine {

enum class PassId : std::uint8_t { Sim = 0, Resample, Blur, Tone, Half, Clean, Morph, Display };

inline constexpr std::size_t pass_count = 8;

// Every uniform block fits one slice of this size.
inline constexpr std::uint32_t max_uniform_block = 512;

// Binding 0 is always the uniform block; then `textures` textures at bindings 1.., then
// `samplers` samplers right after the last texture.
struct PassLayout {
  std::string_view name;       // labels every GPU object of the pass
  std::uint32_t uniform_size;  // bytes of the pass's uniform block
  std::uint32_t textures;
  std::uint32_t samplers;
  bool filterable;             // false: the textures are read with texel loads only
  std::uint32_t switches;      // boolean specialization constants, ids 0..switches-1
};

// Which of a pass's switches are turned off: bit i set compiles the shader with switch i false,
// which drops the code it guards. 0 is the full shader. A caller turns a switch off only when
// the uniform block already takes the guarded code's "off" path, so the bytes stay the same.
using PassVariant = std::uint32_t;

// The variant with switch i off wherever off[i] holds.
constexpr PassVariant variant_of(std::initializer_list<bool> off) {
  PassVariant variant = 0;
  std::uint32_t i = 0;
  for (const bool o : off) variant |= (o ? 1u : 0u) << i++;
  return variant;
}

inline constexpr std::array<PassLayout, pass_count> pass_layouts{{
    {"Sim", 32, 1, 0, false, 0},
    {"Resample", 32, 1, 1, true, 3},
    {"Blur", 32, 1, 1, true, 0},
    {"Tone", 352, 5, 1, true, 12},
    {"Half", 208, 6, 3, true, 4},
    {"Clean", 16, 1, 1, true, 0},
    {"Morph", 32, 1, 1, true, 0},
    {"Display", 208, 1, 1, true, 10},
}};

constexpr const PassLayout& pass_layout(PassId pass) { return pass_layouts[static_cast<std::size_t>(pass)]; }

// The four samplers of the context; a pass names the ones it binds.
enum class SamplerKind : std::uint8_t { NearestClamp, LinearClamp, NearestRepeat, LinearRepeat };

inline constexpr std::size_t sampler_count = 4;

}  // namespace ondarine
