// Value codecs and record field tables: each record declares its fields once (key, member, in
// key order), and that table drives the pretty and compact writers, the object and array
// reading forms, and the JSON value form.
//
// To make a record readable and writable, specialise JsonRecord:
//
//   template <> struct JsonRecord<Ink> {
//     static constexpr std::string_view name = "Ink";     // error texts say "struct Ink"
//     static constexpr bool requires_every_key = false;   // true: no defaults for missing keys
//     static constexpr auto fields = std::make_tuple(
//         json_field("name", &Ink::name), json_field("hex", &Ink::hex),
//         json_field("angle", &Ink::angle));
//   };
//
// Missing keys take the default-constructed record's values. Member kinds with a codec: float,
// std::uint32_t, std::int32_t, std::int64_t, bool, std::string, JsonValue, std::optional<T>,
// std::vector<T>, std::array<T, N> and records; a new kind needs a JsonCodec specialisation.
#pragma once

#include <array>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_value.hpp"
#include "json/reader.hpp"
#include "json/value_read.hpp"
#include "json/writer.hpp"

namespace ondarine {

// How one kind of value is written, read from text and converted to and from a JSON value.
// `fallback` is the field's default, used where a null stands for a float.
template <typename T>
struct JsonCodec;

template <typename Record, typename T>
struct JsonField {
  std::string_view key;
  T Record::*member;
  // Optional values: leave the key out when absent instead of writing null.
  bool omit_when_absent = false;
};

template <typename Record, typename T>
constexpr JsonField<Record, T> json_field(std::string_view key, T Record::*member) {
  return {key, member, false};
}

template <typename Record, typename T>
constexpr JsonField<Record, T> json_field_omitted_when_absent(std::string_view key,
                                                              T Record::*member) {
  return {key, member, true};
}

template <typename Record>
struct JsonRecord;

template <typename T>
concept JsonRecordType = requires {
  JsonRecord<T>::name;
  JsonRecord<T>::fields;
};

namespace json_detail {

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

// The default value of a kind, as list elements and optional values start from.
template <typename T>
const T& default_of() {
  static const T value{};
  return value;
}

template <typename T>
inline constexpr bool is_vector = false;
template <typename T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <typename T>
inline constexpr bool is_fixed_array = false;
template <typename T, std::size_t N>
inline constexpr bool is_fixed_array<std::array<T, N>> = true;

// The heap memory a value holds beyond its own bytes, as a read charges it to the text's
// allowance: the defaults a record starts from may hold lists and long texts of their own.
template <typename T>
std::size_t heap_bytes(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return string_heap(value);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return value_heap_bytes(value);
  } else if constexpr (is_optional<T>) {
    return value ? heap_bytes(*value) : 0;
  } else if constexpr (is_vector<T>) {
    std::size_t bytes = value.capacity() > 0 ? heap_block(value.capacity() * sizeof(typename T::value_type)) : 0;
    for (const auto& element : value) bytes += heap_bytes(element);
    return bytes;
  } else if constexpr (is_fixed_array<T>) {
    std::size_t bytes = 0;
    for (const auto& element : value) bytes += heap_bytes(element);
    return bytes;
  } else if constexpr (JsonRecordType<T>) {
    return std::apply([&](const auto&... field) { return (std::size_t{0} + ... + heap_bytes(value.*field.member)); },
                      JsonRecord<T>::fields);
  } else {
    return 0;
  }
}

}  // namespace json_detail

template <>
struct JsonCodec<float> {
  static std::string expected() { return "f32"; }
  static void write(JsonWriter& w, float v) { w.f32_value(v); }
  static bool read(JsonReader& r, float& out, float fallback) { return r.read_f32(out, fallback); }
  static JsonValue to_value(float v) {
    return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(nullptr);
  }
  static bool from_value(const JsonValue& j, float& out, float fallback, std::string& error) {
    return value_to_f32(j, out, fallback, error);
  }
};

template <>
struct JsonCodec<std::uint32_t> {
  static std::string expected() { return "u32"; }
  static void write(JsonWriter& w, std::uint32_t v) { w.u64_value(v); }
  static bool read(JsonReader& r, std::uint32_t& out, std::uint32_t) { return r.read_u32(out); }
  static JsonValue to_value(std::uint32_t v) { return JsonValue(static_cast<std::uint64_t>(v)); }
  static bool from_value(const JsonValue& j, std::uint32_t& out, std::uint32_t,
                         std::string& error) {
    return value_to_u32(j, out, error);
  }
};

template <>
struct JsonCodec<std::int32_t> {
  static std::string expected() { return "i32"; }
  static void write(JsonWriter& w, std::int32_t v) { w.i64_value(v); }
  static bool read(JsonReader& r, std::int32_t& out, std::int32_t) { return r.read_i32(out); }
  static JsonValue to_value(std::int32_t v) { return JsonValue(static_cast<std::int64_t>(v)); }
  static bool from_value(const JsonValue& j, std::int32_t& out, std::int32_t,
                         std::string& error) {
    return value_to_i32(j, out, error);
  }
};

template <>
struct JsonCodec<std::int64_t> {
  static std::string expected() { return "i64"; }
  static void write(JsonWriter& w, std::int64_t v) { w.i64_value(v); }
  static bool read(JsonReader& r, std::int64_t& out, std::int64_t) { return r.read_i64(out); }
  static JsonValue to_value(std::int64_t v) { return JsonValue(v); }
  static bool from_value(const JsonValue& j, std::int64_t& out, std::int64_t,
                         std::string& error) {
    return value_to_i64(j, out, error);
  }
};

template <>
struct JsonCodec<bool> {
  static std::string expected() { return "a boolean"; }
  static void write(JsonWriter& w, bool v) { w.bool_value(v); }
  static bool read(JsonReader& r, bool& out, bool) { return r.read_bool(out); }
  static JsonValue to_value(bool v) { return JsonValue(v); }
  static bool from_value(const JsonValue& j, bool& out, bool, std::string& error) {
    return value_to_bool(j, out, error);
  }
};

template <>
struct JsonCodec<std::string> {
  static std::string expected() { return "a string"; }
  static void write(JsonWriter& w, const std::string& v) { w.string_value(v); }
  static bool read(JsonReader& r, std::string& out, const std::string&) {
    return r.read_string(out) && r.keep(string_heap(out));
  }
  static JsonValue to_value(const std::string& v) { return JsonValue(v); }
  static bool from_value(const JsonValue& j, std::string& out, const std::string&,
                         std::string& error) {
    return value_to_string(j, out, error);
  }
};

// Any JSON value, kept as it is (the partial objects of the built-in presets).
template <>
struct JsonCodec<JsonValue> {
  static std::string expected() { return "any value"; }
  static void write(JsonWriter& w, const JsonValue& v) { w.json_value(v); }
  static bool read(JsonReader& r, JsonValue& out, const JsonValue&) { return r.read_any(&out); }
  static JsonValue to_value(const JsonValue& v) { return v; }
  static bool from_value(const JsonValue& j, JsonValue& out, const JsonValue&, std::string&) {
    out = j;
    return true;
  }
};

// Null means absent; written as null unless the record's field leaves the key out.
template <typename T>
struct JsonCodec<std::optional<T>> {
  static std::string expected() { return JsonCodec<T>::expected(); }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      JsonCodec<T>::write(w, *v);
    } else {
      w.null_value();
    }
  }
  static bool read(JsonReader& r, std::optional<T>& out, const std::optional<T>&) {
    bool was_null = false;
    if (!r.read_null_if_present(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    T value = json_detail::default_of<T>();
    if (!JsonCodec<T>::read(r, value, json_detail::default_of<T>())) return false;
    out = std::move(value);
    return true;
  }
  static JsonValue to_value(const std::optional<T>& v) {
    return v ? JsonCodec<T>::to_value(*v) : JsonValue(nullptr);
  }
  static bool from_value(const JsonValue& j, std::optional<T>& out, const std::optional<T>&,
                         std::string& error) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    T value = json_detail::default_of<T>();
    if (!JsonCodec<T>::from_value(j, value, json_detail::default_of<T>(), error)) return false;
    out = std::move(value);
    return true;
  }
};

// A list of any length; each element starts from its kind's default.
template <typename T>
struct JsonCodec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& element : v) JsonCodec<T>::write(w, element);
    w.end_array();
  }
  static bool read(JsonReader& r, std::vector<T>& out, const std::vector<T>&) {
    if (!r.begin_array(expected())) return false;
    std::vector<T> elements;
    bool first = true, has = false;
    for (;;) {
      if (!r.next_element(first, has)) return r.abandon_array();
      if (!has) break;
      T element = json_detail::default_of<T>();
      if (!JsonCodec<T>::read(r, element, json_detail::default_of<T>())) return r.abandon_array();
      if (!r.append(elements, std::move(element))) return r.abandon_array();
    }
    if (!r.end_array()) return false;
    out = std::move(elements);
    return true;
  }
  static JsonValue to_value(const std::vector<T>& v) {
    JsonValue array = JsonValue::array();
    for (const T& element : v) array.push_back(JsonCodec<T>::to_value(element));
    return array;
  }
  static bool from_value(const JsonValue& j, std::vector<T>& out, const std::vector<T>&,
                         std::string& error) {
    if (!j.is_array()) {
      error = invalid_type_text(j, expected());
      return false;
    }
    std::vector<T> elements;
    elements.reserve(j.size());
    for (const JsonValue& item : j) {
      T element = json_detail::default_of<T>();
      if (!JsonCodec<T>::from_value(item, element, json_detail::default_of<T>(), error)) {
        return false;
      }
      elements.push_back(std::move(element));
    }
    out = std::move(elements);
    return true;
  }
};

// A fixed group of exactly N values (screen angles, curve points).
template <typename T, std::size_t N>
struct JsonCodec<std::array<T, N>> {
  static std::string expected() { return "an array of length " + std::to_string(N); }
  static void write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const T& element : v) JsonCodec<T>::write(w, element);
    w.end_array();
  }
  static bool read(JsonReader& r, std::array<T, N>& out, const std::array<T, N>& fallback) {
    if (!r.begin_array(expected())) return false;
    std::array<T, N> values = fallback;
    bool first = true, has = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element(first, has)) return r.abandon_array();
      if (!has) {
        r.fail_unplaced("invalid length " + std::to_string(i) + ", expected " + expected());
        return r.abandon_array();
      }
      if (!JsonCodec<T>::read(r, values[i], fallback[i])) return r.abandon_array();
    }
    if (!r.end_array()) return false;
    out = values;
    return true;
  }
  static JsonValue to_value(const std::array<T, N>& v) {
    JsonValue array = JsonValue::array();
    for (const T& element : v) array.push_back(JsonCodec<T>::to_value(element));
    return array;
  }
  static bool from_value(const JsonValue& j, std::array<T, N>& out,
                         const std::array<T, N>& fallback, std::string& error) {
    if (!j.is_array()) {
      error = invalid_type_text(j, expected());
      return false;
    }
    std::array<T, N> values = fallback;
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= j.size()) {
        error = "invalid length " + std::to_string(j.size()) + ", expected " + expected();
        return false;
      }
      if (!JsonCodec<T>::from_value(j[i], values[i], fallback[i], error)) return false;
    }
    if (j.size() > N) {
      error = "invalid length " + std::to_string(j.size()) + ", expected fewer elements in array";
      return false;
    }
    out = values;
    return true;
  }
};

// Records, driven by their field table.
template <JsonRecordType R>
struct JsonCodec<R> {
  using Table = JsonRecord<R>;
  static constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(Table::fields)>>;

  static std::string expected() { return "struct " + std::string(Table::name); }

  static const R& defaults() { return json_detail::default_of<R>(); }

  static const std::array<std::string_view, count>& keys() {
    static const std::array<std::string_view, count> names = std::apply(
        [](const auto&... field) { return std::array<std::string_view, count>{field.key...}; },
        Table::fields);
    return names;
  }

  static int index_of(std::string_view key) {
    const auto& names = keys();
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  // Calls `visit` with the field at run-time position `index`.
  template <typename Visit>
  static bool with_field(std::size_t index, Visit&& visit) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool result = false;
      ((I == index ? (result = visit(std::get<I>(Table::fields)), true) : false) || ...);
      return result;
    }(std::make_index_sequence<count>{});
  }

  template <typename T>
  static bool absent(const JsonField<R, T>& field, const R& record) {
    if constexpr (json_detail::is_optional<T>) {
      return field.omit_when_absent && !(record.*field.member).has_value();
    } else {
      return false;
    }
  }

  static void write(JsonWriter& w, const R& record) {
    w.begin_object();
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                if (absent(field, record)) return;
                w.key(field.key);
                using T = std::decay_t<decltype(record.*field.member)>;
                JsonCodec<T>::write(w, record.*field.member);
              }(),
              ...);
        },
        Table::fields);
    w.end_object();
  }

  static bool read_field(JsonReader& r, R& record, std::size_t index) {
    return with_field(index, [&](const auto& field) {
      using T = std::decay_t<decltype(record.*field.member)>;
      return JsonCodec<T>::read(r, record.*field.member, defaults().*field.member);
    });
  }

  static bool read(JsonReader& r, R& out, const R&) {
    bool is_array = false;
    if (!r.begin_record(expected(), is_array)) return false;
    // Each record read starts as a copy of the defaults, lists and long texts included.
    static const std::size_t defaults_heap = json_detail::heap_bytes(defaults());
    if (!r.keep(defaults_heap)) return is_array ? r.abandon_array() : r.abandon_object();
    R record = defaults();
    bool first = true, has = false;
    if (is_array) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!r.next_element(first, has)) return r.abandon_array();
        if (!has) {
          if (!Table::requires_every_key) break;
          r.fail_unplaced("invalid length " + std::to_string(i) + ", expected " + expected() +
                          " with " + std::to_string(count) + " elements");
          return r.abandon_array();
        }
        if (!read_field(r, record, i)) return r.abandon_array();
      }
      // More elements than keys fail here with "trailing characters".
      if (!r.end_array()) return false;
    } else {
      std::bitset<count> seen;
      std::string key;
      for (;;) {
        if (!r.next_key(first, has, key)) return r.abandon_object();
        if (!has) break;
        const int index = index_of(key);
        if (index >= 0) {
          if (seen[static_cast<std::size_t>(index)]) {
            r.fail_unplaced("duplicate field `" + key + "`");
            return r.abandon_object();
          }
          seen.set(static_cast<std::size_t>(index));
        }
        if (!r.key_colon()) return r.abandon_object();
        const bool ok = index < 0 ? r.read_any(nullptr)
                                  : read_field(r, record, static_cast<std::size_t>(index));
        if (!ok) return r.abandon_object();
      }
      if constexpr (Table::requires_every_key) {
        for (std::size_t i = 0; i < count; ++i) {
          if (!seen[i]) {
            r.fail_unplaced("missing field `" + std::string(keys()[i]) + "`");
            return r.abandon_object();
          }
        }
      }
      if (!r.end_object()) return false;
    }
    out = std::move(record);
    return true;
  }

  static JsonValue to_value(const R& record) {
    JsonValue object = JsonValue::object();
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                if (absent(field, record)) return;
                using T = std::decay_t<decltype(record.*field.member)>;
                object[std::string(field.key)] = JsonCodec<T>::to_value(record.*field.member);
              }(),
              ...);
        },
        Table::fields);
    return object;
  }

  static bool field_from_value(const JsonValue& j, R& record, std::size_t index,
                               std::string& error) {
    return with_field(index, [&](const auto& field) {
      using T = std::decay_t<decltype(record.*field.member)>;
      return JsonCodec<T>::from_value(j, record.*field.member, defaults().*field.member, error);
    });
  }

  static bool from_value(const JsonValue& j, R& out, const R&, std::string& error) {
    R record = defaults();
    if (j.is_object()) {
      std::bitset<count> seen;
      for (auto it = j.begin(); it != j.end(); ++it) {
        const int index = index_of(it.key());
        if (index < 0) continue;
        seen.set(static_cast<std::size_t>(index));
        if (!field_from_value(*it, record, static_cast<std::size_t>(index), error)) return false;
      }
      if constexpr (Table::requires_every_key) {
        for (std::size_t i = 0; i < count; ++i) {
          if (!seen[i]) {
            error = "missing field `" + std::string(keys()[i]) + "`";
            return false;
          }
        }
      }
    } else if (j.is_array()) {
      const std::size_t size = j.size();
      for (std::size_t i = 0; i < count && i < size; ++i) {
        if (!field_from_value(j[i], record, i, error)) return false;
      }
      if (size < count && Table::requires_every_key) {
        error = "invalid length " + std::to_string(size) + ", expected " + expected() + " with " +
                std::to_string(count) + " elements";
        return false;
      }
      if (size > count) {
        error = "invalid length " + std::to_string(size) + ", expected fewer elements in array";
        return false;
      }
    } else {
      error = invalid_type_text(j, expected());
      return false;
    }
    out = std::move(record);
    return true;
  }
};

// ---- Where a JSON value fails to read: the path from the value down to the first part that
// does not read, as keys joined by "." and list positions in brackets ("sp.arms",
// "inks[1].angle"). Empty when the value fails as a whole (a wrong kind, a missing key, a wrong
// length) or reads. The parts are tried in the order from_value reads them, so the path names
// the failure from_value reports.

template <typename T>
struct JsonErrorPath {
  static std::string of(const JsonValue&) { return {}; }
};

namespace json_detail {

// "key" followed by the inner path: "key", "key.inner" or "key[2]".
inline std::string joined_path(std::string head, const std::string& inner) {
  if (!inner.empty()) {
    if (inner.front() != '[') head += '.';
    head += inner;
  }
  return head;
}

template <typename T>
std::optional<std::string> failing_path(const JsonValue& j, const T& fallback, std::string head) {
  T out = fallback;
  std::string error;
  if (JsonCodec<T>::from_value(j, out, fallback, error)) return std::nullopt;
  return joined_path(std::move(head), JsonErrorPath<T>::of(j));
}

}  // namespace json_detail

template <typename T>
struct JsonErrorPath<std::optional<T>> {
  static std::string of(const JsonValue& j) { return j.is_null() ? std::string() : JsonErrorPath<T>::of(j); }
};

template <typename T>
struct JsonErrorPath<std::vector<T>> {
  static std::string of(const JsonValue& j) {
    if (!j.is_array()) return {};
    for (std::size_t i = 0; i < j.size(); ++i) {
      auto path = json_detail::failing_path(j[i], json_detail::default_of<T>(), "[" + std::to_string(i) + "]");
      if (path) return *path;
    }
    return {};
  }
};

template <typename T, std::size_t N>
struct JsonErrorPath<std::array<T, N>> {
  static std::string of(const JsonValue& j) {
    if (!j.is_array()) return {};
    for (std::size_t i = 0; i < N && i < j.size(); ++i) {
      auto path = json_detail::failing_path(j[i], json_detail::default_of<T>(), "[" + std::to_string(i) + "]");
      if (path) return *path;
    }
    return {};
  }
};

template <JsonRecordType R>
struct JsonErrorPath<R> {
  using Codec = JsonCodec<R>;

  static std::optional<std::string> field_path(const JsonValue& j, std::size_t index) {
    std::optional<std::string> path;
    Codec::with_field(index, [&](const auto& field) {
      using T = std::decay_t<decltype(Codec::defaults().*field.member)>;
      path = json_detail::failing_path<T>(j, Codec::defaults().*field.member, std::string(field.key));
      return true;
    });
    return path;
  }

  static std::string of(const JsonValue& j) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        const int index = Codec::index_of(it.key());
        if (index < 0) continue;
        if (auto path = field_path(*it, static_cast<std::size_t>(index))) return *path;
      }
    } else if (j.is_array()) {
      for (std::size_t i = 0; i < Codec::count && i < j.size(); ++i) {
        if (auto path = field_path(j[i], i)) return *path;
      }
    }
    return {};
  }
};

// ---- Entry points for any kind with a codec.

// Pretty text at nesting level `level` (indent of the closing bracket), appended to `out`.
template <typename T>
void write_json_pretty(const T& value, std::string& out, int level = 0) {
  JsonWriter writer(out, JsonWriter::Layout::pretty, level);
  JsonCodec<T>::write(writer, value);
}

template <typename T>
void write_json_compact(const T& value, std::string& out) {
  JsonWriter writer(out, JsonWriter::Layout::compact);
  JsonCodec<T>::write(writer, value);
}

// Reads one value at the reader's position (white space first); the caller checks the end.
template <typename T>
bool read_json(JsonReader& reader, T& out) {
  return JsonCodec<T>::read(reader, out, json_detail::default_of<T>());
}

// The whole text must be one value, with only white space after it.
// The allowance bounds what a text can ask; memory short of even that is the reader's error too,
// never the program's end.
template <typename T>
std::expected<T, std::string> read_json_text(std::string_view text) {
  JsonReader reader(text);
  try {
    T value = json_detail::default_of<T>();
    if (!read_json(reader, value) || !reader.end_of_text()) {
      return std::unexpected(reader.error_text());
    }
    return value;
  } catch (const std::bad_alloc&) {
    reader.fail_at_next("memory exhausted");
    return std::unexpected(reader.error_text());
  }
}

// A file's text: UTF-8 only, any number of leading U+FEFF skipped, then as read_json_text.
template <typename T>
std::expected<T, std::string> read_json_file_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return read_json_text<T>(skip_byte_order_marks(text));
}

template <typename T>
JsonValue json_value_of(const T& value) {
  return JsonCodec<T>::to_value(value);
}

template <typename T>
std::string json_failure_path(const JsonValue& value) {
  return JsonErrorPath<T>::of(value);
}

template <typename T>
std::expected<T, std::string> read_json_value(const JsonValue& value) {
  T out = json_detail::default_of<T>();
  std::string error;
  if (!JsonCodec<T>::from_value(value, out, json_detail::default_of<T>(), error)) {
    return std::unexpected(std::move(error));
  }
  return out;
}

}  // namespace ondarine
