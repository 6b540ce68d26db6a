// The screened plates as plain bitmaps: the final plate texture is read back once and split into
// one bitmap per plate, in plate order (plate i is channel i), 0 for ink and 255 for paper.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "gpu/gpu_context.hpp"
#include "output/plate_bitmaps.hpp"

namespace ondarine {

// Splits tightly packed texels of `bytes_per_texel` bytes into `plate_count` bitmaps: a channel
// byte of 128 or more is ink. A plate at or beyond the texel size stays all paper. Texels the
// byte list does not hold count as paper.
PlateBitmaps split_plates(std::span<const std::uint8_t> texels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytes_per_texel, std::uint32_t plate_count);

// Reads the current plates of a rendered document back (`plates` null: not rendered, or no
// plates; the result is then nothing). `plate_count` is plate_count of the image record.
std::expected<std::optional<PlateBitmaps>, std::string> read_back_plates(GpuContext& context,
                                                                         const RenderTarget* plates,
                                                                         std::uint32_t plate_count);

}  // namespace ondarine
