// Reading field values out of an in-memory JSON value. Same kinds and error texts as the text
// reader, without a place: a number keeps the kind it was built with, so 256.0 parsed from
// text stays a float and fails an integer field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/json_value.hpp"

namespace ondarine {

// "null", "boolean `true`", "integer `5`", "floating point `2.5`", "string \"a\"",
// "sequence" or "map", as the error texts describe a value found.
std::string describe_json_value(const JsonValue& value);

// "invalid type: <found>, expected <expected>".
std::string invalid_type_text(const JsonValue& found, std::string_view expected);

// A null in a 32-bit float field takes `fallback`, as in the text reader.
bool value_to_f32(const JsonValue& value, float& out, float fallback, std::string& error);
bool value_to_u32(const JsonValue& value, std::uint32_t& out, std::string& error);
bool value_to_i32(const JsonValue& value, std::int32_t& out, std::string& error);
bool value_to_i64(const JsonValue& value, std::int64_t& out, std::string& error);
bool value_to_bool(const JsonValue& value, bool& out, std::string& error);
bool value_to_string(const JsonValue& value, std::string& out, std::string& error);

namespace json_detail {
// The heap memory a value holds beyond its own bytes: its texts, lists and objects.
std::size_t value_heap_bytes(const JsonValue& value);
}  // namespace json_detail

}  // namespace ondarine
