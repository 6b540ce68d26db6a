// The pixels of the preset thumbnails (120 x 72) and of the tile preview (288 x 120), apart
// from any GUI texture: the thumbnail key, the pattern a thumbnail is rendered with, the tone
// ramp and mosaic screened through a threshold tile, the window-less thumbnail of the flow and
// error-diffusion modes, and the disk copies in the folder "thumbs" of the data folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/rgba_image.hpp"
#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

inline constexpr std::uint32_t thumb_width = 120;
inline constexpr std::uint32_t thumb_height = 72;
inline constexpr std::uint32_t tile_preview_width = 288;
inline constexpr std::uint32_t tile_preview_height = 120;

// Ink and paper of both pictures.
inline constexpr std::uint8_t thumb_ink[3] = {16, 18, 16};

// 16 lower-case hex digits of SipHash-1-3 (zero key) over the compact JSON of the pattern with
// seed 1 and no quick preset, followed by one byte 0xFF: patterns that differ only in their seed
// or quick preset share a thumbnail.
std::string thumb_key(const PatParams& pat);

// The pattern a thumbnail is rendered with: seed 1, tile sides held to 32..160 and, in mode
// "rd", a growth time of at most 6.
PatParams thumb_pattern(const PatParams& pat);

// A white picture in which pixel (x, y) is ink when the threshold at (x mod tw, y mod th) lies
// below (x + 0.5) / W: a tone ramp from paper on the left to nearly full ink on the right.
RgbaImage screen_ramp(std::span<const float> thresholds, std::uint32_t tile_width, std::uint32_t tile_height,
                      std::uint32_t width, std::uint32_t height);

// The tile repeated over the picture, ink where a threshold lies below 0.5.
RgbaImage tile_mosaic(std::span<const float> thresholds, std::uint32_t tile_width, std::uint32_t tile_height,
                      std::uint32_t width, std::uint32_t height);

// The tile preview's picture: the mosaic in mode "mosaic", the tone ramp in any other mode.
RgbaImage tile_preview_picture(const ThresholdTile& tile, std::string_view mode);

// Every fourth byte dropped.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba);

// The centre of the picture at the aspect 240 : 144, box-filtered to 240 x 144 pixels.
RgbaImage thumb_source_picture(const RgbaImage& picture);

// A 0/255 plate of width x height halved to a thumbnail: each output pixel averages the plate
// pixels of its 2 x 2 block that lie inside the plate, from ink (16, 18, 16) to paper white.
RgbaImage halve_plate(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height);

// The thumbnail of a flow-line or error-diffusion pattern, which needs a picture: the demo
// picture's centre screened at 240 x 144 in ink mode "k" and halved. Nothing when the render or
// the read-back fails.
std::optional<RgbaImage> render_thumb(GpuContext& context, const PatParams& pat);

// What a thumbnail worker draws for a pattern already passed through thumb_pattern: the ramp
// through its threshold tile (built at scale 1), or render_thumb in modes "fl" and "ed".
// `cancel` stops a growing reaction-diffusion pattern early (nothing is drawn then).
std::optional<RgbaImage> thumb_picture(GpuContext& context, const PatParams& pat, const std::atomic<bool>& cancel);

// "<data folder>/thumbs/<key>.png"; the folder is created when missing (failures ignored).
std::filesystem::path thumb_path(const std::string& key);

// The disk copy when it can be read, decoded and measures exactly 120 x 72; otherwise nothing.
std::optional<RgbaImage> read_thumb_file(const std::filesystem::path& path);

// Writes the picture as an 8-bit RGB PNG without pixel density, atomically, so that a reader
// never meets half a file; failures are ignored.
void write_thumb_file(const std::filesystem::path& path, const RgbaImage& picture);

}  // namespace ondarine
