// The text of a stored JSON file: UTF-8 only, with any number of leading byte order marks
// (U+FEFF) dropped, as some editors add them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ondarine {

// The file's bytes as text without leading byte order marks; nothing when they are not UTF-8.
std::optional<std::string_view> file_text(std::span<const std::uint8_t> bytes);

}  // namespace ondarine
