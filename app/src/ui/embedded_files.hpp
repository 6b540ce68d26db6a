#pragma once
// Files built into the program (cmake/Embed.cmake): the interface fonts and the window icon.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ondarine::embedded {

std::span<const std::uint8_t> inter_regular();
std::span<const std::uint8_t> dejavu_sans();
std::span<const std::uint8_t> space_mono_regular();
std::span<const std::uint8_t> space_mono_bold();
std::span<const std::uint8_t> instrument_serif_regular();
std::span<const std::uint8_t> instrument_serif_italic();
std::span<const std::uint8_t> window_icon_png();

}  // namespace ondarine::embedded
