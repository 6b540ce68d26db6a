// The text of a stored JSON file: UTF-8 only, with any number of leading byte order marks
// (U+FEFF) dropped, as some editors add them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ondarine {

// Largest JSON text any reader takes from a file (settings, presets, collections, projects,
// the gallery's presets list). Real files are kilobytes, a project with a large custom tile a
// few megabytes; the limit keeps a wrong file (a disk image, /dev/zero) from exhausting memory.
inline constexpr std::uint64_t max_json_text_bytes = std::uint64_t{64} << 20;

// The file's bytes as text without leading byte order marks; nothing when they are not UTF-8.
std::optional<std::string_view> file_text(std::span<const std::uint8_t> bytes);

}  // namespace ondarine
