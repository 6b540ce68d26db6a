/*
 * Checks a file's bytes as UTF-8 and returns a view, not a copy, so the buffer must outlive it.
 */
#include "store/file_text.hpp"

#include "json/reader.hpp"

namespace ondarine {

std::optional<std::string_view> file_text(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return std::nullopt;
  return skip_byte_order_marks(text);
}

}  // namespace ondarine
