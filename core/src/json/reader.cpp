/*
 * Walks one JSON text front to back with a single position, checks its grammar strictly and turns
 * what it finds into C++ scalars or a JsonValue tree. Callers pull it along: a begin step,
 * next_element or next_key before an entry, key_colon after a key, a read for the value, then the
 * matching end step. The first failure sets failed_ and fixes the message, so a caller stops at
 * the first false. An error gets its place at once or, when a found value is quoted first, through
 * place_error afterwards. Memory for kept values is charged to a budget that shrinks as the tree
 * grows.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "json/float_text.hpp"
#include "json/message_excerpt.hpp"

namespace ondarine {

namespace {

// Takes an int so that the -1 peek() returns at the end of the text can be passed straight in; it
// counts as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the code point into groups of six bits behind a lead byte: 0x20AC becomes E2 82 AC.
// Surrogates are not checked here; parse_escape rejects or combines them first.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence starting at `at`, or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // With a lower second byte the three bytes would spell a character that fits in two, an
    // overlong form.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    // The same overlong rule for four bytes; the F4 limit below stops at U+10FFFF, the last code
    // point.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the bytes after the first are looked at, since a sequence may be cut off by
  // the end of the text.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A found text as the error messages quote it.
std::string quote_found(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out += hex[b >> 4];
          out += hex[b & 0x0F];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// What a key costs the index of a large object: its node, its text and its share of the buckets.
std::size_t index_entry_bytes(const std::string& key) {
  // An estimate, not a measurement: two pointers are added to the node for its links and two more
  // for the buckets.
  return heap_block(sizeof(std::pair<const std::string, std::size_t>) + 2 * sizeof(void*)) + string_heap(key) +
         2 * sizeof(void*);
}

// Whether a decimal token too large or too small for a 64-bit float is too large.
bool decimal_overflows(std::string_view token) {
  // Finds the decimal exponent of the first nonzero digit without computing the value. 1e400 gives
  // 1 - 1 - 0 + 400 = 400, too large; 0.001e-400 gives 1 - 1 - 3 - 400 = -403, too small.
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  long long int_digits = 0;
  long long first_nonzero = -1;  // index among all mantissa digits
  long long count = 0;
  bool after_point = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      after_point = true;
      continue;
    }
    if (first_nonzero < 0 && token[i] != '0') first_nonzero = count;
    ++count;
    if (!after_point) ++int_digits;
  }
  long long exponent = 0;
  if (i < token.size()) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Digits past this bound are skipped so that an exponent of any length cannot overflow the
      // variable; the sign of the result is settled long before.
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // A mantissa of zeros only is zero whatever its exponent says.
  if (first_nonzero < 0) return false;
  return int_digits - 1 - first_nonzero + exponent > 0;
}

}  // namespace

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::unsigned_integer: return static_cast<double>(u);
    // parse_number gives this kind to negative tokens only, so a zero here was written -0 and
    // keeps its sign as a float.
    case Kind::signed_integer: return i == 0 ? -0.0 : static_cast<double>(i);
    case Kind::floating: return f;
  }
  return f;
}

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::unsigned_integer: return "integer `" + std::to_string(u) + "`";
    case Kind::signed_integer: return "integer `" + std::to_string(i) + "`";
    case Kind::floating: return "floating point `" + f64_found_text(f) + "`";
  }
  return {};
}

int JsonReader::peek_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
  return peek();
}

void JsonReader::place(std::size_t index) {
  // Counts from the start of the text, which costs nothing during normal reading because a place
  // is worked out only for the one error that is kept. Columns count bytes, not characters.
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  error_.line = line;
  error_.column = column;
}

// The place of the next byte itself (a line break counts on the line it ends), or the end.
void JsonReader::place_next() {
  place(std::min(text_.size(), pos_));
  if (pos_ < text_.size()) ++error_.column;
}

bool JsonReader::fail_unplaced(std::string message) {
  // The first error wins: a later one raised while callers unwind must not replace the message
  // that explains the failure.
  if (!failed_) {
    failed_ = true;
    error_.message = std::move(message);
  }
  return false;
}

bool JsonReader::fail_here(std::string message) {
  if (!failed_) {
    fail_unplaced(std::move(message));
    // The count of bytes consumed on the line is also the 1-based column of the last one, so the
    // offending byte has to be consumed before this is called. In "tru3" the 3 is the fourth byte
    // consumed, giving column 4.
    place(pos_);
  }
  return false;
}

bool JsonReader::fail_at_next(std::string message) {
  if (!failed_) {
    fail_unplaced(std::move(message));
    place_next();
  }
  return false;
}

bool JsonReader::place_error() {
  // Placed errors have a line of at least 1, so an error that already has its place keeps it. The
  // result is false even when nothing failed.
  if (failed_ && error_.line == 0) place_next();
  return false;
}

// The caller has consumed the first letter. What follows the word is not looked at: after "truex"
// the x is left for the next step to reject.
bool JsonReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool JsonReader::parse_hex4(std::uint32_t& out) {
  if (pos_ + 4 > text_.size()) {
    // Moves to the end so that the error is placed where the text stops, not at the start of the
    // incomplete digits.
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(static_cast<unsigned char>(text_[pos_++]));
    if (v < 0) return fail_here("invalid escape");
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

// Entered with the backslash already consumed.
bool JsonReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint32_t first = 0;
  if (!parse_hex4(first)) return false;
  // A second half of a surrogate pair cannot come first.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint32_t second = 0;
  if (!parse_hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) {
    return fail_here("lone leading surrogate in hex escape");
  }
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

bool JsonReader::parse_string(std::string& out) {
  // Clearing lets a caller reuse one string for many keys. After a failure it holds the part read
  // so far.
  out.clear();
  for (;;) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      ++pos_;
      return true;
    }
    if (b == '\\') {
      ++pos_;
      if (!parse_escape(out)) return false;
      continue;
    }
    if (b < 0x20) {
      // Consumed first because fail_here points at the last byte consumed; the invalid UTF-8 case
      // below does the same.
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Copies whole checked sequences, so a string read successfully holds well-formed UTF-8.
    const std::size_t length = utf8_length(text_, pos_);
    if (length == 0) {
      ++pos_;
      return fail_here("invalid unicode code point");
    }
    out.append(text_.substr(pos_, length));
    pos_ += length;
  }
}

bool JsonReader::parse_number(bool positive, JsonNumber& out) {
  // The minus sign has been consumed by the caller, so the token starts one byte back to include
  // it.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  const int first = peek();
  if (first < 0) return fail_here("EOF while parsing a value");
  ++pos_;
  if (first == '0') {
    // A leading zero must stand alone: 01 fails at the 1, while 0, 0.5 and 0e1 go on.
    if (is_digit(peek())) return fail_at_next("invalid number");
  } else if (is_digit(first)) {
    while (is_digit(peek())) ++pos_;
  } else {
    return fail_here("invalid number");
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(peek())) {
      // The byte after the point was not consumed, so the error is placed at the next byte; the
      // exponent branch consumes its byte and uses fail_here instead.
      return fail_at_next(peek() < 0 ? "EOF while parsing a value" : "invalid number");
    }
    while (is_digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    const int c = peek();
    if (c < 0) return fail_here("EOF while parsing a value");
    ++pos_;
    if (!is_digit(c)) return fail_here("invalid number");
    while (is_digit(peek())) ++pos_;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  if (!is_float) {
    const std::string_view digits = positive ? token : token.substr(1);
    std::uint64_t magnitude = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Integers too large for 64 unsigned bits fail this test and fall through to the float path:
    // 18446744073709551615 stays an integer, 18446744073709551616 becomes a float.
    if (ec == std::errc{} && end == digits.data() + digits.size()) {
      constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
      if (positive) {
        out.kind = JsonNumber::Kind::unsigned_integer;
        out.u = magnitude;
        return true;
      }
      // Integers below the 64-bit range are read as floats; -0 is the integer zero.
      if (magnitude <= most_negative) {
        out.kind = JsonNumber::Kind::signed_integer;
        // The lowest value has no positive counterpart in 64 signed bits, so it cannot be reached
        // by negating a converted magnitude.
        out.i = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
        return true;
      }
    }
  }
  out.kind = JsonNumber::Kind::floating;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars reports too large and too small alike and leaves value untouched, so the token
  // itself has to decide: 1e400 is an error, 1e-400 becomes a zero with the sign as written.
  if (ec == std::errc::result_out_of_range) {
    if (decimal_overflows(token)) return fail_here("number out of range");
    value = positive ? 0.0 : -0.0;
  } else if (ec != std::errc{} || end != token.data() + token.size()) {
    return fail_here("invalid number");
  }
  out.f = value;
  return true;
}

bool JsonReader::read_number_token(JsonNumber& out) {
  if (peek() == '-') {
    ++pos_;
    return parse_number(false, out);
  }
  return parse_number(true, out);
}

// Reads the value found so that the message can quote it; a syntax error inside that value is
// reported instead. The error stays unplaced until the caller runs place_error: for "ab", read as
// u32 it lands on the comma, column 5.
bool JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  const int c = peek();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string text;
      if (!parse_string(text)) return false;
      found = "string " + quote_found(message_excerpt(text));
      break;
    }
    // Only the bracket is looked at, not consumed, so the place becomes the bracket itself.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      JsonNumber number;
      if (!read_number_token(number)) return false;
      found = number.describe();
    }
  }
  return fail_unplaced("invalid type: " + found + ", expected " + std::string(expected));
}

bool JsonReader::enter() {
  // Checked before the bracket is consumed, so the error points at the bracket that goes too deep.
  // The limit also bounds the recursion of read_any.
  if (depth_ >= max_depth) return fail_at_next("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

// With a null `out` the same grammar checks run, but nothing is stored or charged. After a failure
// `out` may hold a partly filled value.
bool JsonReader::read_any(JsonValue* out) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      if (out) *out = nullptr;
      return true;
    case 't':
    case 'f':
      ++pos_;
      if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
      if (out) *out = (c == 't');
      return true;
    case '"': {
      ++pos_;
      std::string text;
      if (!parse_string(text)) return false;
      if (out) {
        // Charges the separate string object and its characters. Numbers, booleans and null are
        // not charged here because they sit inside the value; the slot of an element or entry is
        // charged by append.
        if (!keep(heap_block(sizeof(std::string)) + string_heap(text))) return false;
        *out = std::move(text);
      }
      return true;
    }
    case '[': {
      if (!enter()) return false;
      if (out) {
        if (!keep(heap_block(sizeof(JsonValue::array_t)))) return false;
        *out = JsonValue::array();
      }
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        JsonValue element;
        if (!read_any(out ? &element : nullptr)) return false;
        if (out) {
          // The element is complete before it is appended, so growth of the list cannot move a
          // value that is still being filled.
          if (!append(out->get_ref<JsonValue::array_t&>(), std::move(element))) return false;
        }
      }
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      if (out) {
        if (!keep(heap_block(sizeof(JsonValue::object_t)))) return false;
        *out = JsonValue::object();
      }
      // The entries by key once there are many: looking each key up along the list would make an
      // object of n keys take n x n steps to read.
      constexpr std::size_t indexed_from = 16;
      // Maps a key to its position, not its address, so entries stay reachable when the list grows
      // and moves.
      std::unordered_map<std::string, std::size_t> index;
      std::size_t index_bytes = 0;  // given back once the object is read
      bool first = true, has = false;
      std::string name;
      for (;;) {
        if (!next_key(first, has, name)) return false;
        if (!has) break;
        if (!key_colon()) return false;
        JsonValue entry;
        if (!read_any(out ? &entry : nullptr)) return false;
        if (!out) continue;
        // As the list it is: its own [] looks a key up.
        JsonValue::object_t::Container& entries = out->get_ref<JsonValue::object_t&>();
        // Built once, when the 17th entry arrives; until then a plain search over at most 16 keys
        // is enough.
        if (entries.size() >= indexed_from && index.empty()) {
          for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!keep(index_entry_bytes(entries[i].first))) return false;
            index_bytes += index_entry_bytes(entries[i].first);
            index.emplace(entries[i].first, i);
          }
        }
        std::optional<std::size_t> at;
        if (index.empty()) {
          const auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
          if (same != entries.end()) at = static_cast<std::size_t>(same - entries.begin());
        } else if (const auto same = index.find(name); same != index.end()) {
          at = same->second;
        }
        // A value keeps one entry per key: the later of two repeated keys.
        if (at) {
          // Replaces the value in place, so the key keeps its first position: {"a":1,"b":2,"a":3}
          // becomes a: 3, b: 2.
          entries[*at].second = std::move(entry);
          continue;
        }
        // Computed once and remembered, so that what is given back later equals what was charged.
        const std::size_t indexed = index.empty() ? 0 : index_entry_bytes(name);
        // The name is passed without a move because the index below still needs its text.
        if (!keep(string_heap(name) + indexed) || !append(entries, name, std::move(entry))) return false;
        if (!index.empty()) {
          index_bytes += indexed;
          index.emplace(name, entries.size() - 1);
        }
      }
      // The index dies with this block, so its share returns to the budget while the entries stay
      // charged.
      if (out) give_back(index_bytes);
      return end_object();
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      JsonNumber number;
      if (!read_number_token(number)) return false;
      if (out) {
        switch (number.kind) {
          case JsonNumber::Kind::unsigned_integer: *out = number.u; break;
          case JsonNumber::Kind::signed_integer: *out = number.i; break;
          case JsonNumber::Kind::floating: *out = number.f; break;
        }
      }
      return true;
    }
  }
}

bool JsonReader::read_f32(float& out, float fallback) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c == '-' || is_digit(c)) {
    JsonNumber number;
    if (!read_number_token(number)) return false;
    // Takes integers and floats alike. A number such as 1e39 fits the 64-bit read and narrows to
    // infinity instead of failing.
    out = narrow_to_f32(number.as_double());
    return true;
  }
  if (c == 'n') {
    ++pos_;
    if (!parse_ident("ull")) return false;
    out = fallback;
    return true;
  }
  invalid_type("f32");
  return place_error();
}

namespace {

template <typename Int>
bool integer_in_range(const JsonNumber& number, Int& out) {
  if (number.kind == JsonNumber::Kind::unsigned_integer) {
    // Compares in 64 bits before the cast, which would otherwise wrap: 4294967296 would become 0
    // as a u32.
    if (number.u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(number.u);
    return true;
  }
  // Accepted for unsigned types too, since it is plain zero.
  if (number.i == 0) {  // written -0
    out = 0;
    return true;
  }
  if constexpr (std::is_signed_v<Int>) {
    // Only the lower bound needs a test, because numbers of this kind are never positive.
    if (number.i < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return false;
    out = static_cast<Int>(number.i);
    return true;
  }
  return false;
}

}  // namespace

template <typename Int>
bool JsonReader::read_integer(Int& out, std::string_view word) {
  // The two messages differ on purpose: a wrong kind, 2.5 for instance, is an invalid type, while
  // an integer outside the range of Int is an invalid value. `out` is written only on success.
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) {
    invalid_type(word);
    return place_error();
  }
  JsonNumber number;
  if (!read_number_token(number)) return false;
  // 256.0 is a float even though its value is whole: integer fields take integers only.
  if (number.kind == JsonNumber::Kind::floating) {
    fail_unplaced("invalid type: " + number.describe() + ", expected " + std::string(word));
  } else if (!integer_in_range(number, out)) {
    fail_unplaced("invalid value: " + number.describe() + ", expected " + std::string(word));
  }
  return failed_ ? place_error() : true;
}

bool JsonReader::read_u32(std::uint32_t& out) { return read_integer(out, "u32"); }
bool JsonReader::read_i32(std::int32_t& out) { return read_integer(out, "i32"); }
bool JsonReader::read_i64(std::int64_t& out) { return read_integer(out, "i64"); }

bool JsonReader::read_bool(bool& out) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c == 't' || c == 'f') {
    ++pos_;
    if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
    out = (c == 't');
    return true;
  }
  invalid_type("a boolean");
  return place_error();
}

bool JsonReader::read_string(std::string& out) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c == '"') {
    ++pos_;
    return parse_string(out);
  }
  invalid_type("a string");
  return place_error();
}

// True means that reading may go on, whether or not a null was there; was_null tells which. Any
// other value is left for the next read.
bool JsonReader::read_null_if_present(bool& was_null) {
  was_null = false;
  if (peek_ws() != 'n') return true;
  ++pos_;
  if (!parse_ident("ull")) return false;
  was_null = true;
  return true;
}

bool JsonReader::begin_array(std::string_view expected) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c == '[') return enter();
  invalid_type(expected);
  return place_error();
}

bool JsonReader::begin_record(std::string_view expected, bool& is_array) {
  const int c = peek_ws();
  if (c < 0) return fail_at_next("EOF while parsing a value");
  if (c == '[' || c == '{') {
    // Tells the caller which steps must follow: next_element and end_array for an array, next_key
    // and end_object for an object.
    is_array = (c == '[');
    return enter();
  }
  invalid_type(expected);
  return place_error();
}

bool JsonReader::next_element(bool& first, bool& has) {
  // Leaves the closing bracket for end_array. `first` belongs to the caller, one per container,
  // and turns false at the first entry.
  has = false;
  int c = peek_ws();
  if (c == ']') return true;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    // Two values without a comma between them end up here. A comma before the first value passes
    // this step and is rejected by the read of the element.
    if (!first) return fail_at_next("expected `,` or `]`");
    first = false;
  } else {
    return fail_at_next("EOF while parsing a list");
  }
  // Reached only after a comma was consumed, because a bracket without one returned above.
  if (c == ']') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing a value");
  has = true;
  return true;
}

bool JsonReader::next_key(bool& first, bool& has, std::string& key) {
  has = false;
  int c = peek_ws();
  if (c == '}') return true;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return fail_at_next("expected `,` or `}`");
    first = false;
  } else {
    return fail_at_next("EOF while parsing an object");
  }
  if (c == '"') {
    // Only the key is consumed; key_colon has to run before the value is read.
    ++pos_;
    if (!parse_string(key)) return false;
    has = true;
    return true;
  }
  if (c == '}') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing a value");
  return fail_at_next("key must be a string");
}

bool JsonReader::key_colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

// Also serves callers that stop before the list is exhausted: a remaining comma then gives
// "trailing characters", or "trailing comma" if the bracket follows it.
bool JsonReader::end_array() {
  const int c = peek_ws();
  if (c == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    return fail_at_next(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  return fail_at_next("expected `,` or `]`");
}

bool JsonReader::end_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++pos_;
    --depth_;
    return true;
  }
  if (c == ',') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("trailing characters");
}

bool JsonReader::abandon_array() {
  // Consuming the bracket moves the place of the pending error past it: for a bad value in "[5],"
  // the error lands on the comma. The nesting depth is left alone, since a failed reader does not
  // go on.
  if (failed_ && error_.line == 0 && peek_ws() == ']') ++pos_;
  return place_error();
}

bool JsonReader::abandon_object() {
  if (failed_ && error_.line == 0 && peek_ws() == '}') ++pos_;
  return place_error();
}

bool JsonReader::keep(std::size_t bytes) {
  if (failed_) return false;
  // Comparing before subtracting keeps the unsigned budget from wrapping below zero.
  if (bytes <= budget_) {
    budget_ -= bytes;
    return true;
  }
  budget_ = 0;
  return fail_at_next("memory limit exceeded");
}

bool JsonReader::end_of_text() {
  if (failed_) return false;
  // White space at the end is allowed; any other byte is an error placed at that byte.
  if (peek_ws() >= 0) return fail_at_next("trailing characters");
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Steps from one sequence to the next, so a continuation byte without a lead is met as a start
    // and rejected. An empty text is valid.
    const std::size_t length = utf8_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view skip_byte_order_marks(std::string_view text) {
  // Returns a view into the same characters, so the caller's text must outlive it. A reader built
  // on the result counts columns from after the marks.
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  while (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

}  // namespace ondarine
