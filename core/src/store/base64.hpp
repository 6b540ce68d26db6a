// Standard Base64 (alphabet A-Z, a-z, 0-9, "+", "/", padded with "="), as custom tiles are
// stored in project files. Decoding is strict so that a damaged tile is noticed, not guessed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondarine {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Accepts only canonical text: a length that is a multiple of four, characters of the alphabet,
// "=" padding only at the end (one or two), no whitespace and no stray bits before the padding.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace ondarine
