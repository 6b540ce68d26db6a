// The gallery console mode: renders presets (the built-in ones, or a list from a file) on one
// picture (the demo picture, or a file) without a window, writes each simulated print as a PNG
// named after the preset's key, and prints one line per preset with its plate size, ink coverage
// and time. It is the smoke test of the whole screening chain.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "params/records.hpp"

namespace ondarine {

// What follows the output folder on the command line.
struct GalleryRequest {
  std::optional<std::filesystem::path> presets_file;  // "--presets" path
  std::optional<std::filesystem::path> image_file;    // "--image" path
  std::vector<std::string> keys;                       // preset keys; none renders them all
};

// Items left to right: "--presets" and "--image" take the next item (a later one replaces an
// earlier one; either as the last item unsets its option again); every other item is a key.
GalleryRequest parse_gallery_items(std::span<const std::string> items);

// The presets to render in list order: all of them without keys, else those whose key is given
// (keys that name no preset are ignored).
std::vector<FactoryPreset> select_gallery_presets(std::vector<FactoryPreset> presets,
                                                  std::span<const std::string> keys);

// Ink pixels (value 0) per thousand pixels of the plate, rounded half up: 435 prints as 43.5 %.
std::uint32_t ink_coverage_permille(std::span<const std::uint8_t> plate);

// "[43.5]", "[12.0, 30.4]": each coverage with one decimal.
std::string coverage_list_text(std::span<const std::uint32_t> permilles);

// The key made safe as a single file name, so that no key can reach outside the folder, then
// ".png": "a/b" gives "a_b.png", "." gives "_.png".
std::string gallery_file_name(std::string_view key);

// One file name per preset, in list order: keys that come out the same (ignoring ASCII case)
// take "-2", "-3", ... as the plate files do, so no picture overwrites another.
std::vector<std::string> gallery_file_names(std::span<const FactoryPreset> presets);

// One printed line, without its line break.
using GalleryPrinter = std::function<void(const std::string& line)>;

// Writes the line and a line break to standard output at once, so progress shows as it goes.
void print_gallery_line(const std::string& line);

// Renders the request on a GPU the caller started, into an existing folder. Every preset is
// rendered; a preset whose render fails prints an "ECHEC" line and the gallery goes on, but the
// result is then an error. Other failures (picture, presets file, a preset that does not merge,
// a pattern build, plates, the print, a file write) end the gallery with their error text.
std::expected<void, std::string> run_gallery_on(GpuContext& context, const std::filesystem::path& folder,
                                                const GalleryRequest& request, const GalleryPrinter& print);

// The console mode: creates the folder, starts the GPU without a window ("aucun GPU compatible"
// when none can be had) and renders the presets that `items` ask for.
std::expected<void, std::string> run_gallery(const std::filesystem::path& folder, std::span<const std::string> items,
                                             const GalleryPrinter& print = print_gallery_line);

}  // namespace ondarine
