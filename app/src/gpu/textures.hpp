// Moving pixels between the CPU and the GPU: pass targets, uploads, overwrites and readback.
// Every operation runs on the caller's thread; sizes are checked up front, so a bad side or a
// short pixel list is an error for the caller (a failed job, a refused picture), never a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

// A target that passes can draw into and that can be sampled, copied and overwritten; it starts
// cleared to zero. rgba8unorm targets can also be viewed as rgba8unorm-srgb.
std::expected<RenderTarget, std::string> create_target(GpuContext& context, std::uint32_t width,
                                                       std::uint32_t height, TextureFormat format);

// Replaces the whole content of the texture with rows of bytes_per_texel x width bytes, without
// padding, top row first. Fewer bytes than the texture holds is an error; extra bytes are ignored.
std::expected<void, std::string> write_texture(GpuContext& context, const RenderTarget& target,
                                               std::span<const std::uint8_t> bytes);

// A threshold tile as an r16float texture: width x height values, row by row, each converted to
// half precision (round to nearest even).
std::expected<RenderTarget, std::string> upload_tile_texture(GpuContext& context, std::uint32_t width,
                                                             std::uint32_t height, std::span<const float> values);
std::expected<RenderTarget, std::string> upload_tile_texture(GpuContext& context, const ThresholdTile& tile);

// An RGBA picture (4 bytes per pixel, row by row) as an rgba8unorm texture.
std::expected<RenderTarget, std::string> upload_rgba_texture(GpuContext& context, std::uint32_t width,
                                                             std::uint32_t height, std::span<const std::uint8_t> rgba);

// The texture's bytes, exactly bytes_per_texel x width x height, rows top to bottom, tightly
// packed. Blocks until the GPU has produced them.
std::expected<std::vector<std::uint8_t>, std::string> read_back_texture(GpuContext& context,
                                                                        const RenderTarget& target);

// Reads the texture back and hands its bytes (as read_back_texture gives them) to `use` while
// they are still in the GPU's buffer, which saves copying a large texture once more.
std::expected<void, std::string> read_back_texture_with(
    GpuContext& context, const RenderTarget& target, const std::function<void(std::span<const std::uint8_t>)>& use);

// Elements 2i + 1 for i in [first, end): the second component of each texel of a read-back
// two-channel float state. The range is cut to the pairs the list holds.
std::vector<float> second_components(std::span<const float> values, std::size_t first, std::size_t end);

// The size check shared by every texture operation: both sides from 1 to max_texture_side.
std::expected<void, std::string> check_texture_size(const GpuContext& context, std::uint32_t width,
                                                    std::uint32_t height);

}  // namespace ondarine
