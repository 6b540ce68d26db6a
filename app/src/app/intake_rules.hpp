// The rules of bringing pictures in that need no window: the size a picture is fitted to on
// the GPU, the output density taken from a file, the recent lists, and which dropped files are
// projects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/rgba_image.hpp"

namespace ondarine {

class UiTexts;

inline constexpr std::size_t recent_files_limit = 10;
inline constexpr std::size_t recent_presets_limit = 12;

// The size within the largest texture side `max_side`, keeping the aspect (each side truncated,
// at least 1); the size itself when it fits.
std::pair<std::uint32_t, std::uint32_t> size_within_texture_side(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t max_side);

// The picture shrunk with a triangle filter to size_within_texture_side; nothing when it fits.
std::optional<RgbaImage> shrink_to_texture_side(const RgbaImage& picture, std::uint32_t max_side);

// The note that a picture was fitted by shrink_to_texture_side: "tooLarge" with the fitted
// picture's longest side, in the texts' language. The window shows it as a toast, the gallery
// prints it.
std::string texture_fit_note(const UiTexts& texts, const RgbaImage& fitted);

// A file's stored density when it lies in 36..2400 dpi, else 300.
float output_dpi_from_file(std::optional<float> stored_dpi);

// Removes every entry equal to `item`, puts it first and cuts the list to `limit` entries.
void push_recent(std::vector<std::string>& list, std::string item, std::size_t limit);

// A dropped file is a project when its extension, lower-cased, is "json". The extension is what
// follows the name's last dot when that dot is not its first character (".json" has none).
bool is_project_path(const std::filesystem::path& path);

}  // namespace ondarine
