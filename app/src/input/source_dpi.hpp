// The pixel density a picture file stores, for an opened picture to set the output resolution.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace ondarine {

// Pixel density in dots per inch stored in a PNG (pHYs before the image data) or a JPEG (JFIF
// APP0 or an Exif XResolution); nothing for other files or when none is stored.
std::optional<float> source_dpi_of_bytes(std::span<const std::uint8_t> bytes);

// The same for a file; an unreadable file gives nothing.
std::optional<float> probe_source_dpi(const std::filesystem::path& path);

}  // namespace ondarine
