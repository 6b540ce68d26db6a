// Strict one-pass JSON text reader. Record readers drive it token by token; it keeps the first
// error with its place, so every step returns false once reading has failed.
//
// Error texts are "message at line L column C" (line from 1, byte column from 1). Errors found
// by a record reader after a value was consumed (a wrong kind, a repeated or missing key) are
// placed at the byte that follows, as the token-level errors are placed where they occur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_value.hpp"

namespace ondarine {

struct JsonError {
  std::string message;
  std::size_t line = 0;  // 0 while the error has no place
  std::size_t column = 0;

  std::string text() const;
};

// A number token as read: integers keep their kind, the rest (fractions, exponents, -0,
// integers beyond 64 bits) are 64-bit floats.
struct JsonNumber {
  enum class Kind { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  double as_double() const;
  // "integer `5`", "floating point `2.5`" as the error texts describe a number found.
  std::string describe() const;
};

class JsonReader {
 public:
  static constexpr int max_depth = 128;
  // What the values read from one text may keep in memory: this many bytes per byte of text,
  // plus a floor for small texts, and never more than the largest picture read takes. A record
  // or a list element costs far more than the few bytes that write it ("{}," can stand for a
  // whole preset), so without a bound a file within its size limit could ask for tens of
  // gigabytes; a compact list of short presets, as another program may write it, keeps some
  // thirty times its text.
  static constexpr std::size_t kept_bytes_per_text_byte = 64;
  static constexpr std::size_t kept_bytes_floor = std::size_t{16} << 20;
  static constexpr std::size_t kept_bytes_most = std::size_t{512} << 20;

  explicit JsonReader(std::string_view text)
      : text_(text),
        budget_(text.size() >= (kept_bytes_most - kept_bytes_floor) / kept_bytes_per_text_byte
                    ? kept_bytes_most
                    : kept_bytes_floor + kept_bytes_per_text_byte * text.size()) {}

  bool failed() const { return failed_; }
  const JsonError& error() const { return error_; }
  std::string error_text() const { return error_.text(); }

  // Skips white space (space, tab, LF, CR) and returns the next byte, or -1 at the end.
  int peek_ws();

  // Errors. Each returns false so that callers can `return fail_...`.
  bool fail_at_next(std::string message);  // placed at the next byte
  bool fail_here(std::string message);     // placed at the last byte consumed
  bool fail_unplaced(std::string message); // placed later by place_error()
  // Gives an unplaced error the place of the next byte; returns false.
  bool place_error();

  // A whole JSON value; `out` may be null to skip the value.
  bool read_any(JsonValue* out);

  // Scalars of a field. A null in a 32-bit float field takes `fallback`: a writer puts a
  // non-finite float as null, and such a file must still read back.
  bool read_f32(float& out, float fallback);
  bool read_u32(std::uint32_t& out);
  bool read_i32(std::int32_t& out);
  bool read_i64(std::int64_t& out);
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // Consumes a null if one comes next.
  bool read_null_if_present(bool& was_null);

  // Containers. begin_* consume the opening bracket or fail with "invalid type: ..., expected
  // <expected>". next_element / next_key say whether another entry follows (`first` is true
  // before the first one); after a key, key_colon() consumes the ":".
  bool begin_array(std::string_view expected);
  bool begin_record(std::string_view expected, bool& is_array);
  bool next_element(bool& first, bool& has);
  bool next_key(bool& first, bool& has, std::string& key);
  bool key_colon();
  bool end_array();
  bool end_object();
  // After an error inside a container: consume its closing bracket if it comes next, then
  // place an unplaced error. Returns false.
  bool abandon_array();
  bool abandon_object();

  // Only white space may follow the value that was read.
  bool end_of_text();

  // Counts `bytes` of memory about to be kept for what was read. Fails with "memory limit
  // exceeded", placed at the next byte, once the text's allowance is spent.
  bool keep(std::size_t bytes);
  // Gives back what keep() counted for memory freed since.
  void give_back(std::size_t bytes) { budget_ += bytes; }
  // Appends to a list that holds what was read, counting its growth: the larger block before it
  // is taken, and the block it leaves given back once it is freed.
  template <typename List, typename... Args>
  bool append(List& list, Args&&... args);

 private:
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  bool parse_ident(std::string_view rest);
  bool parse_string(std::string& out);  // after the opening quotation mark
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint32_t& out);
  bool parse_number(bool positive, JsonNumber& out);  // after the "-" of a negative number
  bool read_number_token(JsonNumber& out);            // at "-" or a digit
  bool invalid_type(std::string_view expected);
  template <typename Int>
  bool read_integer(Int& out, std::string_view word);
  bool enter();  // one nesting level deeper, at an opening bracket
  void place(std::size_t index);
  void place_next();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t budget_;
  int depth_ = 0;
  bool failed_ = false;
  JsonError error_;
};

// What the allocator takes for a block of `bytes`: a header, 16-byte steps, 32 bytes at least.
constexpr std::size_t heap_block(std::size_t bytes) {
  const std::size_t rounded = (bytes + 8 + 15) / 16 * 16;
  return rounded < 32 ? 32 : rounded;
}

// The heap block of a text's characters; none for a short text held inside the string itself.
inline std::size_t string_heap(const std::string& text) {
  return text.capacity() > 15 ? heap_block(text.capacity() + 1) : 0;
}

// What one more element costs a list of `size` elements of `element_bytes` within `capacity`:
// nothing while it has room, else the larger block it moves to.
constexpr std::size_t growth_bytes(std::size_t size, std::size_t capacity, std::size_t element_bytes) {
  if (size < capacity) return 0;
  const std::size_t grown = size == 0 ? 1 : 2 * size;
  return heap_block(grown * element_bytes);
}

template <typename List, typename... Args>
bool JsonReader::append(List& list, Args&&... args) {
  constexpr std::size_t element_bytes = sizeof(typename List::value_type);
  const std::size_t capacity = list.capacity();
  if (!keep(growth_bytes(list.size(), capacity, element_bytes))) return false;
  list.emplace_back(std::forward<Args>(args)...);
  if (list.capacity() != capacity && capacity > 0) give_back(heap_block(capacity * element_bytes));
  return true;
}

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text after any number of leading U+FEFF characters (files only; a reader given text
// directly treats one as a stray character).
std::string_view skip_byte_order_marks(std::string_view text);

}  // namespace ondarine
