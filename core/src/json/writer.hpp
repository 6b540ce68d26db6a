// Streaming JSON writer into one growing byte buffer, pretty (two-space indent, one entry per
// line, no final line break) or compact (no white space at all). The writer builds no tree:
// the record writers call it key by key in key order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace ondarine {

class JsonWriter {
 public:
  enum class Layout { pretty, compact };

  // Appends to `out`. `level` is the nesting level of the first value written (its closing
  // bracket is indented by that many units).
  JsonWriter(std::string& out, Layout layout, int level = 0)
      : out_(out), pretty_(layout == Layout::pretty), base_level_(level) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next object entry; the entry's value follows.
  void key(std::string_view name);

  void null_value();
  void bool_value(bool value);
  void f32_value(float value);  // null when not finite
  void u64_value(std::uint64_t value);
  void i64_value(std::int64_t value);
  void string_value(std::string_view value);
  // A generic value, written with the same layout rules.
  void json_value(const JsonValue& value);

 private:
  struct Open {
    bool is_array;
    bool has_entries;
  };
  void before_value();
  void new_entry();
  void close(char bracket);
  void indent(int level);

  std::string& out_;
  bool pretty_;
  int base_level_;
  std::vector<Open> open_;
};

// Appends a JSON string: quotation marks, \" \\ \b \t \n \f \r, \u00xx for the other bytes
// below 0x20; every other byte, "/" and non-ASCII included, unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ondarine
