/*
 * Changes the case of UTF-8 text one code point at a time, with range arithmetic instead of tables
 * or the locale. map_chars drives it: decode reads a character, lower_char or upper_char maps it,
 * and encode writes the result, while malformed bytes go through untouched. The search helper
 * lowers both strings and compares the results byte by byte.
 */
#include "ui/kit/text_case.hpp"

namespace ondarine {
namespace {

// Latin Extended-A alternates capital and small letters; which one comes first changes
// across the block.
bool ext_a_even_is_upper(char32_t c) {
  // Here 0x100 pairs with 0x101, whereas in the odd ranges below 0x139 pairs with 0x13A. Code
  // points such as 0x138 and 0x149 lie in neither set and keep their value.
  return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
bool ext_a_odd_is_upper(char32_t c) {
  return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

// Decodes one UTF-8 character; a byte that does not start a valid sequence is returned as
// itself with `valid` false, so it is copied unchanged.
char32_t decode(std::string_view s, std::size_t& i, bool& valid) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid = true;
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text counts as invalid. Only one byte is consumed on
  // failure, here and below, so the next byte gets its own chance to start a character.
  if (len == 0 || i + len > s.size()) {
    valid = false;
    ++i;
    return b0;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      valid = false;
      ++i;
      return b0;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // 0xE9 becomes C3 A9: its top bits (3) join the lead byte and its low six bits (0x29) the
    // continuation byte.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <typename Map>
std::string map_chars(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    bool valid = true;
    const char32_t c = decode(s, i, valid);
    if (valid) {
      encode(map(c), out);
    } else {
      // Passing this byte to encode would turn a lone 0xE9 into two bytes, so it is appended raw.
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

char32_t lower_char(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Tested before the even rule, which would otherwise turn 0x130 into 0x131. The result can be
  // shorter than the input: two bytes become one.
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if (ext_a_even_is_upper(c) && c % 2 == 0) return c + 1;
  if (ext_a_odd_is_upper(c) && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

char32_t upper_char(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Likewise ahead of the odd rule, which would give 0x130.
  if (c == 0x131) return 'I';
  if (ext_a_even_is_upper(c) && c % 2 == 1) return c - 1;
  if (ext_a_odd_is_upper(c) && c % 2 == 0) return c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // Final sigma shares its capital with the ordinary sigma; subtracting 0x20 would give 0x3A2,
  // which is not a letter.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

std::string to_lower(std::string_view utf8) { return map_chars(utf8, lower_char); }
std::string to_upper(std::string_view utf8) { return map_chars(utf8, upper_char); }

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
  return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

}  // namespace ondarine
