// UTF-8 decoding and encoding and the Unicode letter-or-digit class, shared by plate names,
// file names and the file writers so every part of the program agrees on what a letter is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondarine {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the scalar value starting at pos and moves pos past it. A malformed or truncated
// sequence, an encoded surrogate or an overlong form gives U+FFFD and advances by one byte.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Number of scalar values, each malformed byte counting as one.
std::size_t count_scalars(std::string_view text);

void append_utf8(std::string& out, char32_t scalar);

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t scalar);

// The text without white space at either end (a preset's name as it is saved).
std::string trim_white_space(std::string_view text);

// True for characters with the Unicode Alphabetic property or a numeric general category
// (Nd, Nl, No).
bool is_letter_or_digit(char32_t scalar);

// The bytes as valid UTF-8: each malformed sequence (the longest start of a well-formed one, or a
// single byte) becomes one U+FFFD. Names from the file system and other programs' output are
// not always text.
std::string lossy_utf8(std::string_view bytes);

}  // namespace ondarine
