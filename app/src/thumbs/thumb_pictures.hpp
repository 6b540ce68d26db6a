// The pixels of the preset thumbnails (120 x 72) and of the tile preview (288 x 120), apart
// from any GUI texture: the thumbnail key, the pattern a thumbnail is rendered with, the tone
// ramp and mosaic screened through a threshold tile, the window-less thumbnail of the flow and
// error-diffusion modes, and the disk copies in the folder "thumbs" of the data folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// 16 lower-case hex digits of SipHash-1-3 (zero key) over the exact key of the pattern with
// seed 1 and no quick preset (append_exact_key), followed by one byte 0xFF: patterns that differ
// only in their seed or quick preset share a thumbnail, and any other difference, NaN against an
// infinity included, gives another one.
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
// the read-back fails, or once `stop` is raised (read between the steps).
std::optional<RgbaImage> render_thumb(GpuContext& context, const PatParams& pat, const std::atomic<bool>& stop);

// What a thumbnail worker draws for a pattern already passed through thumb_pattern: the ramp
// through its threshold tile (built at scale 1), or render_thumb in modes "fl" and "ed".
// A raised `stop` ends the drawing at its next step, a growing reaction-diffusion pattern
// within its growth, and nothing is drawn.
std::optional<RgbaImage> thumb_picture(GpuContext& context, const PatParams& pat, const std::atomic<bool>& stop);

// "<data folder>/thumbs"; created when missing (failures ignored).
std::filesystem::path thumbs_folder();

// "<data folder>/thumbs/<key>.png"; the folder is created when missing (failures ignored).
std::filesystem::path thumb_path(const std::string& key);

// Whether a file name is that of a thumbnail's temporary copy during its atomic write:
// ".<16 lower-case hex digits>.png.tmp-<process id>-<number>". Nothing is returned for any other
// name, else the process id.
std::optional<std::uint32_t> thumb_temporary_process(std::string_view name);

// A temporary copy younger than this may still be written by another running copy of the program.
inline constexpr std::chrono::minutes stale_thumb_temporary_age{10};

// Removes the temporary copies that a process ended inside a thumbnail's write left in `folder`
// for good: regular files with such a name, of another process than `own_process`, last written
// at least stale_thumb_temporary_age before `now`. Nothing else is touched, and nothing below the
// folder. Returns how many were removed; failures are ignored.
std::size_t remove_stale_thumb_temporaries(const std::filesystem::path& folder, std::uint32_t own_process,
                                           std::filesystem::file_time_type now);

// Whether a file name is that of a thumbnail's disk copy: "<16 lower-case hex digits>.png".
bool is_thumb_file_name(std::string_view name);

// The most the disk copies in the folder "thumbs" may weigh together. Each is a few kilobytes,
// so this holds thousands of thumbnails, far more than the presets of one user ask for.
inline constexpr std::uintmax_t thumb_folder_budget = 16u * 1024u * 1024u;

// Keeps the disk copies in `folder` within `budget` bytes: when they weigh more, the oldest
// (by last write, then by name) are removed until the rest fit. Copies named by keys no pattern
// gives any more (an older way of keying) are never written again, so they are the first to go.
// Only regular files with a disk copy's name count and are removed; nothing below the folder is
// touched. Returns how many were removed; failures are ignored. A raised `stop` ends the work
// at the next file.
std::size_t trim_thumb_folder(const std::filesystem::path& folder, std::uintmax_t budget,
                              const std::atomic<bool>* stop = nullptr);

// The disk copy when it can be read, decoded and measures exactly 120 x 72; otherwise nothing.
std::optional<RgbaImage> read_thumb_file(const std::filesystem::path& path);

// Writes the picture as an 8-bit RGB PNG without pixel density, atomically, so that a reader
// never meets half a file; failures are ignored.
void write_thumb_file(const std::filesystem::path& path, const RgbaImage& picture);

}  // namespace ondarine
