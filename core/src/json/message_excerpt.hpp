// How a message quotes a value it read: a file may hold a text of any length, and a message
// that echoed it whole would flood the console or a toast with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondarine {

// At most this many characters of a value appear in a message.
inline constexpr std::size_t message_excerpt_characters = 200;

// The value itself when it has at most message_excerpt_characters characters; otherwise its
// first ones followed by "…". The cut falls between UTF-8 characters, never inside one; a byte
// that starts no well-formed character counts as one character.
std::string message_excerpt(std::string_view value);

}  // namespace ondarine
