// JSON forms of the parameter records: pretty text for files (two-space indent, key order, no
// final line break), compact text for in-memory keys (equal records give equal texts), the
// strict text readers and the in-memory JSON value form used by merges and presets.
//
// Reading: an object (keys in any order; unknown keys skipped; a repeated key fails) or an
// array in key order (shorter takes defaults, longer fails); missing keys take the default
// record's values, except in CustomTile and FactoryPreset, which need every key. Integers
// reject numbers written with a fraction or exponent. A null in a 32-bit float field takes
// that field's default, since writers put non-finite floats as null. Errors read
// "<message> at line L column C" (the value form has no place).
//
// For records of other modules (and their own field tables) use json/codec.hpp directly.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/json_value.hpp"
#include "params/img_params.hpp"
#include "params/pat_params.hpp"
#include "params/records.hpp"

namespace ondarine {

template <typename R>
concept ParamRecord =
    std::is_same_v<R, PatParams> || std::is_same_v<R, SpiralParams> ||
    std::is_same_v<R, LinesParams> || std::is_same_v<R, RockerParams> ||
    std::is_same_v<R, FlowParams> || std::is_same_v<R, AmParams> ||
    std::is_same_v<R, DitherParams> || std::is_same_v<R, BlueParams> ||
    std::is_same_v<R, CustomParams> || std::is_same_v<R, ImgParams> || std::is_same_v<R, Ink> ||
    std::is_same_v<R, BatchParams> || std::is_same_v<R, AnimTrack> || std::is_same_v<R, State> ||
    std::is_same_v<R, Project> || std::is_same_v<R, CustomTile> ||
    std::is_same_v<R, FactoryPreset>;

// Pretty text; `level` is the nesting level at which the record stands (its keys are indented
// by level + 1 units of two spaces, its closing brace by level).
template <ParamRecord R>
std::string serialize_pretty(const R& record, int level = 0);
template <ParamRecord R>
void serialize_pretty(const R& record, std::string& out, int level = 0);

// Compact text: the same tokens without white space.
template <ParamRecord R>
std::string serialize_compact(const R& record);
template <ParamRecord R>
void serialize_compact(const R& record, std::string& out);

// Reads a text holding exactly one record (white space around it only).
template <ParamRecord R>
std::expected<R, std::string> from_json_text(std::string_view text);

// Reads a whole file's text: must be UTF-8; leading U+FEFF characters are skipped.
template <ParamRecord R>
std::expected<R, std::string> read_json_document(std::string_view file_text);

// JSON value form: keys in key order, floats as 64-bit numbers of the same value (null when
// not finite), `_preset` and `customTile` left out when absent, `zonePat` null when absent.
template <ParamRecord R>
JsonValue to_json_value(const R& record);
template <ParamRecord R>
std::expected<R, std::string> from_json_value(const JsonValue& value);
// Where from_json_value fails: the path of the first field that does not read ("sp.arms",
// "inks[1].angle"), or empty when the value fails as a whole.
template <ParamRecord R>
std::string json_value_error_path(const JsonValue& value);

// Short text of the error-diffusion settings for a change key; differs whenever a field does.
std::string dither_debug_text(const DitherParams& params);

}  // namespace ondarine
