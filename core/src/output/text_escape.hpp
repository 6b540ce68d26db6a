// Text helpers of the file writers: UTF-8 decoding, the Unicode letter-or-digit class, and the
// escapes that keep user text (document and plate names, colours) from breaking the structure of
// an SVG or PDF file.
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

// True for characters with the Unicode Alphabetic property or a numeric general category
// (Nd, Nl, No).
bool is_letter_or_digit(char32_t scalar);

// Element content: "&", "<" and ">" become entities; quotes stay. Characters that XML 1.0 does
// not allow (C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF) and
// malformed UTF-8 become U+FFFD, so the document always parses.
std::string xml_escape(std::string_view text);

// Attribute values between double quotes: as xml_escape, and the double quote as "&quot;";
// tab, line feed and carriage return as character references so they survive normalisation.
std::string xml_attribute_escape(std::string_view text);

// A PDF literal string: "(", the text with "(", ")" and "\" preceded by a backslash and every
// character outside 32..126 (one per scalar value) written as "?", then ")".
std::string pdf_string(std::string_view text);

}  // namespace ondarine
