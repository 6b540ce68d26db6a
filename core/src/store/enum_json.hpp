// JSON form of the two settings enumerations: the variant's name as a string ("En"), read also
// as an object whose single key is the name and whose value is null ({"En": null}). Names are
// case-sensitive; anything else fails.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "json/codec.hpp"
#include "json/message_excerpt.hpp"
#include "store/settings.hpp"

namespace ondarine {

namespace store_detail {

// Table-driven codec shared by both enumerations: the rows fix the accepted names, the written
// names and their order in error messages.
template <typename Enum, std::size_t N>
struct EnumJsonCodec {
  using Names = std::array<std::pair<std::string_view, Enum>, N>;

  // Two names give "`Fr` or `En`"; with more, commas separate all but the last pair.
  static std::string variant_list(const Names& names) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) list += i + 1 == N ? " or " : ", ";
      list += "`" + std::string(names[i].first) + "`";
    }
    return list;
  }

  static bool match(JsonReader& r, const Names& names, const std::string& text, Enum& out) {
    for (const auto& [name, value] : names) {
      if (name == text) {
        out = value;
        return true;
      }
    }
    // The failure is recorded without a position; read then passes it through place_error for a
    // plain string or abandon_object inside an object.
    r.fail_unplaced("unknown variant `" + message_excerpt(text) + "`, expected " + variant_list(names));
    return false;
  }

  // A value without a row writes nothing, so every new enumerator needs one in its table.
  static void write(JsonWriter& w, const Names& names, Enum value) {
    for (const auto& [name, v] : names) {
      if (v == value) w.string_value(name);
    }
  }

  static bool read(JsonReader& r, const Names& names, std::string_view type_name, Enum& out) {
    const int c = r.peek_ws();
    // The first character after white space picks the form: a brace means the single-key object,
    // anything else must be a string.
    if (c == '{') {
      bool is_array = false;
      if (!r.begin_record("enum " + std::string(type_name), is_array)) return false;
      bool first = true, has = false;
      std::string key;
      if (!r.next_key(first, has, key)) return r.abandon_object();
      if (!has) {
        r.fail_unplaced("invalid length 0, expected map with a single key");
        return r.abandon_object();
      }
      // Kept apart from out until the closing brace is read, so a failing object leaves the
      // caller's value unchanged.
      Enum value{};
      if (!match(r, names, key, value) || !r.key_colon()) return r.abandon_object();
      bool was_null = false;
      if (!r.read_null_if_present(was_null)) return r.abandon_object();
      if (!was_null) {
        // The value is read in full so that the message can describe what was found; if that
        // reading fails, no second error is raised here.
        JsonValue found;
        if (r.read_any(&found)) r.fail_unplaced(invalid_type_text(found, "unit variant"));
        return r.abandon_object();
      }
      // Looks for a second key, which is refused even when its name is valid, as in {"En": null,
      // "Fr": null}.
      if (!r.next_key(first, has, key)) return r.abandon_object();
      if (has) {
        r.fail_unplaced("invalid length 2, expected map with a single key");
        return r.abandon_object();
      }
      if (!r.end_object()) return false;
      out = value;
      return true;
    }
    std::string text;
    if (!r.read_string(text)) return false;
    if (!match(r, names, text, out)) return r.place_error();
    return true;
  }
};

// The array length must equal the N given to EnumJsonCodec below, or the calls do not compile.
inline constexpr std::array<std::pair<std::string_view, UiLang>, 2> lang_names{
    {{"Fr", UiLang::Fr}, {"En", UiLang::En}}};
inline constexpr std::array<std::pair<std::string_view, UiTheme>, 2> theme_names{
    {{"Dark", UiTheme::Dark}, {"Light", UiTheme::Light}}};

}  // namespace store_detail

template <>
struct JsonCodec<UiLang> {
  using Impl = store_detail::EnumJsonCodec<UiLang, 2>;
  static std::string expected() { return "enum UiLang"; }
  static void write(JsonWriter& w, UiLang v) { Impl::write(w, store_detail::lang_names, v); }
  // The unnamed last argument goes unused: a value that is present either matches a name or fails.
  static bool read(JsonReader& r, UiLang& out, UiLang) {
    return Impl::read(r, store_detail::lang_names, "UiLang", out);
  }
};

template <>
struct JsonCodec<UiTheme> {
  using Impl = store_detail::EnumJsonCodec<UiTheme, 2>;
  static std::string expected() { return "enum UiTheme"; }
  static void write(JsonWriter& w, UiTheme v) { Impl::write(w, store_detail::theme_names, v); }
  static bool read(JsonReader& r, UiTheme& out, UiTheme) {
    return Impl::read(r, store_detail::theme_names, "UiTheme", out);
  }
};

}  // namespace ondarine
