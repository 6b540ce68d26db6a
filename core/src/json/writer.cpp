/*
 * Produces JSON text by appending straight to the caller's string. The open_ stack holds one
 * record for each object or array not yet closed, and from it come the commas, line breaks and
 * indentation. Values go through before_value, which starts a new entry inside an array, whereas
 * in an object key has already started it. Callers must therefore pair each begin with its
 * matching end and write a key before each object value, as the calls do not check this.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "json/float_text.hpp"

namespace ondarine {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test, so
    // UTF-8 text would be escaped byte by byte.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void JsonWriter::indent(int level) {
  out_.append(static_cast<std::size_t>(2 * level), ' ');
}

void JsonWriter::new_entry() {
  // Needs an open container, since back() on an empty stack is undefined.
  Open& top = open_.back();
  if (top.has_entries) out_ += ',';
  top.has_entries = true;
  if (pretty_) {
    out_ += '\n';
    // The stack size counts the container itself, so entries sit one level deeper than its
    // brackets: with base level 0 and one open object they get 2 spaces.
    indent(base_level_ + static_cast<int>(open_.size()));
  }
}

// Array elements start their own entry; an object value follows its key on the same line.
void JsonWriter::before_value() {
  if (!open_.empty() && open_.back().is_array) new_entry();
}

void JsonWriter::close(char bracket) {
  const bool had_entries = open_.back().has_entries;
  // Popped before indenting, so that the bracket lines up with the line that opened the container.
  // An empty one skips the line break and stays {} or [].
  open_.pop_back();
  if (pretty_ && had_entries) {
    out_ += '\n';
    indent(base_level_ + static_cast<int>(open_.size()));
  }
  out_ += bracket;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  open_.push_back({false, false});
}

void JsonWriter::end_object() { close('}'); }

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  open_.push_back({true, false});
}

void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  new_entry();
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

void JsonWriter::bool_value(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::f32_value(float value) {
  before_value();
  append_f32_text(out_, value);
}

void JsonWriter::u64_value(std::uint64_t value) {
  before_value();
  // The longest 64-bit texts have 20 characters, so to_chars always has room and its error code
  // needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::i64_value(std::int64_t value) {
  before_value();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::string_value(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::json_value(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::object:
      begin_object();
      for (const auto& [name, entry] : value.items()) {
        key(name);
        json_value(entry);
      }
      end_object();
      break;
    case JsonValue::value_t::array:
      begin_array();
      for (const auto& element : value) json_value(element);
      end_array();
      break;
    case JsonValue::value_t::string:
      string_value(value.get_ref<const std::string&>());
      break;
    case JsonValue::value_t::boolean:
      bool_value(value.get<bool>());
      break;
    case JsonValue::value_t::number_unsigned:
      u64_value(value.get<std::uint64_t>());
      break;
    case JsonValue::value_t::number_integer:
      i64_value(value.get<std::int64_t>());
      break;
    case JsonValue::value_t::number_float: {
      // Values in records are 32-bit floats held as 64-bit numbers; write the float text
      // when the number is exactly a 32-bit float, the 64-bit text otherwise.
      const double number = value.get<double>();
      const float narrow = narrow_to_f32(number);
      // This case appends to out_ itself, so it must start the array entry that the other value
      // methods start on their own.
      before_value();
      // JSON has no spelling for NaN or infinity.
      if (!std::isfinite(number)) {
        out_ += "null";
      } else if (static_cast<double>(narrow) == number) {
        append_f32_text(out_, narrow);
      } else {
        out_ += f64_found_text(number);
      }
      break;
    }
    default:
      null_value();
  }
}

}  // namespace ondarine
