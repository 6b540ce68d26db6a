// Quick pattern presets: small built-in pattern snippets picked by key, merged over the
// pattern defaults. The key is also the suffix of the UI text key "pp." that labels it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "params/pat_params.hpp"

namespace ondarine {

// The eleven keys in table order.
std::span<const std::string_view> quick_preset_keys();

// The pattern defaults with the key's snippet merged in, `seed` set to the given seed and
// `_preset` to the key; none for a key that is not in the table.
std::optional<PatParams> quick_pattern_preset(std::string_view key, std::int64_t seed);

}  // namespace ondarine
