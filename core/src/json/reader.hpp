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

  explicit JsonReader(std::string_view text) : text_(text) {}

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
  int depth_ = 0;
  bool failed_ = false;
  JsonError error_;
};

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text after any number of leading U+FEFF characters (files only; a reader given text
// directly treats one as a stray character).
std::string_view skip_byte_order_marks(std::string_view text);

}  // namespace ondarine
