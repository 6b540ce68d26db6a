/*
 * Turns one in-memory JSON value into a typed C++ field, or into an error text naming what was
 * found and what was wanted. Numbers first pass through number_of, which brings the library's
 * number kinds into one JsonNumber, so that range checks and descriptions work on the same form. A
 * wrong kind ends in invalid_type_text, while an integer out of range gets an "invalid value"
 * text. On failure the readers return false and leave `out` as it was. A separate recursive walk
 * adds up heap memory.
 */
#include "json/value_read.hpp"

#include <limits>
#include <type_traits>

#include "json/float_text.hpp"
#include "json/message_excerpt.hpp"
#include "json/reader.hpp"

namespace ondarine {

namespace {

bool number_of(const JsonValue& value, JsonNumber& out) {
  switch (value.type()) {
    case JsonValue::value_t::number_unsigned:
      out.kind = JsonNumber::Kind::unsigned_integer;
      out.u = value.get<std::uint64_t>();
      return true;
    case JsonValue::value_t::number_integer: {
      const auto i = value.get<std::int64_t>();
      // A signed value of 0 or more is filed as unsigned, so signed_integer means strictly
      // negative and value_to_integer needs one bound check per kind.
      if (i >= 0) {
        out.kind = JsonNumber::Kind::unsigned_integer;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.kind = JsonNumber::Kind::signed_integer;
        out.i = i;
      }
      return true;
    }
    case JsonValue::value_t::number_float:
      out.kind = JsonNumber::Kind::floating;
      out.f = value.get<double>();
      return true;
    default:
      return false;
  }
}

template <typename Int>
bool value_to_integer(const JsonValue& value, Int& out, std::string_view word,
                      std::string& error) {
  JsonNumber number;
  // Floats are refused by kind, not by value, so 5.0 fails here just as 5.5 does.
  if (!number_of(value, number) || number.kind == JsonNumber::Kind::floating) {
    error = invalid_type_text(value, word);
    return false;
  }
  if (number.kind == JsonNumber::Kind::unsigned_integer) {
    // Compared in 64 bits before the cast, so nothing is cut off: 4294967296 fails for u32 instead
    // of becoming 0.
    if (number.u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(number.u);
      return true;
    }
  } else if constexpr (std::is_signed_v<Int>) {
    // Only negative numbers get here, so the lower bound is enough. For an unsigned Int this
    // branch is not compiled and a negative number falls through to the error.
    if (number.i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
      out = static_cast<Int>(number.i);
      return true;
    }
  }
  error = "invalid value: " + number.describe() + ", expected " + std::string(word);
  return false;
}

}  // namespace

namespace json_detail {

std::size_t value_heap_bytes(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return heap_block(sizeof(std::string)) + string_heap(text);
    }
    case JsonValue::value_t::array: {
      const auto& elements = value.get_ref<const JsonValue::array_t&>();
      // Capacity is counted rather than size, because reserved but unused slots take memory too.
      // That block already covers the elements' own bytes, so the recursion adds only what each
      // one holds beyond them.
      std::size_t bytes = heap_block(sizeof(JsonValue::array_t)) +
                          (elements.capacity() > 0 ? heap_block(elements.capacity() * sizeof(JsonValue)) : 0);
      for (const JsonValue& element : elements) bytes += value_heap_bytes(element);
      return bytes;
    }
    case JsonValue::value_t::object: {
      const auto& entries = value.get_ref<const JsonValue::object_t&>();
      std::size_t bytes =
          heap_block(sizeof(JsonValue::object_t)) +
          (entries.capacity() > 0 ? heap_block(entries.capacity() * sizeof(JsonValue::object_t::value_type)) : 0);
      for (const auto& [key, entry] : entries) bytes += string_heap(key) + value_heap_bytes(entry);
      return bytes;
    }
    default:
      return 0;
  }
}

}  // namespace json_detail

std::string describe_json_value(const JsonValue& value) {
  JsonNumber number;
  if (number_of(value, number)) return number.describe();
  switch (value.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonValue::value_t::string: {
      std::string out = "string \"";
      // Escapes are added after the excerpt is taken, so the shortening cannot split a backslash
      // from its character.
      for (const char c : message_excerpt(value.get_ref<const std::string&>())) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case JsonValue::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type_text(const JsonValue& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

bool value_to_f32(const JsonValue& value, float& out, float fallback, std::string& error) {
  if (value.is_null()) {
    out = fallback;
    return true;
  }
  JsonNumber number;
  if (!number_of(value, number)) {
    error = invalid_type_text(value, "f32");
    return false;
  }
  // Integers are accepted too and go through double. Only null takes the fallback, which is stored
  // without narrowing.
  out = narrow_to_f32(number.as_double());
  return true;
}

bool value_to_u32(const JsonValue& value, std::uint32_t& out, std::string& error) {
  return value_to_integer(value, out, "u32", error);
}

bool value_to_i32(const JsonValue& value, std::int32_t& out, std::string& error) {
  return value_to_integer(value, out, "i32", error);
}

bool value_to_i64(const JsonValue& value, std::int64_t& out, std::string& error) {
  return value_to_integer(value, out, "i64", error);
}

bool value_to_bool(const JsonValue& value, bool& out, std::string& error) {
  if (!value.is_boolean()) {
    error = invalid_type_text(value, "a boolean");
    return false;
  }
  out = value.get<bool>();
  return true;
}

bool value_to_string(const JsonValue& value, std::string& out, std::string& error) {
  if (!value.is_string()) {
    error = invalid_type_text(value, "a string");
    return false;
  }
  out = value.get_ref<const std::string&>();
  return true;
}

}  // namespace ondarine
