#include "json/message_excerpt.hpp"

namespace ondarine {

namespace {

// Bytes of the character at `at`: a lead byte with the continuation bytes it announces, as far
// as they are there; any other byte alone. A value that is not UTF-8 is then still cut within
// the same bounds, and a well-formed character is never split.
std::size_t character_bytes(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t announced = 0;
  if (lead >= 0xF0 && lead <= 0xF4) {
    announced = 3;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    announced = 2;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    announced = 1;
  }
  std::size_t length = 1;
  while (length <= announced && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

std::string message_excerpt(std::string_view value) {
  std::size_t end = 0;
  for (std::size_t characters = 0; characters < message_excerpt_characters; ++characters) {
    if (end >= value.size()) return std::string(value);
    end += character_bytes(value, end);
  }
  if (end >= value.size()) return std::string(value);
  std::string excerpt(value.substr(0, end));
  excerpt += "\xE2\x80\xA6";
  return excerpt;
}

}  // namespace ondarine
