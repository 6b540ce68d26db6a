/*
 * Applies a patch to a typed record by a round trip through JSON, which lets one template serve
 * both record types. The `try_` functions hand a read error back to the caller, while the others
 * stop the program on it, so they suit only patches known to convert.
 */
#include "presets/record_merge.hpp"

#include "params/record_json.hpp"
#include "presets/json_merge.hpp"
#include "presets/stop.hpp"

namespace ondarine {
namespace {

// Errors name the field from the record's own key down ("img.sharpR: invalid type: ..."), so a
// user can find it in a long file; the reader's text follows unchanged.
template <typename Record>
std::expected<Record, std::string> merged(const Record& record, const JsonValue& patch, std::string_view name) {
  JsonValue value = to_json_value(record);
  json_merge(value, patch);
  auto result = from_json_value<Record>(value);
  if (!result) {
    std::string where(name);
    // A path starting with an index attaches without a dot, as in "img[3]", while a field gives
    // "img.sharpR"; an empty path leaves just the record's key.
    if (const std::string path = json_value_error_path<Record>(value); !path.empty()) {
      if (path.front() != '[') where += '.';
      where += path;
    }
    return std::unexpected(where + ": " + result.error());
  }
  return result;
}

constexpr std::string_view pattern_key = "pat";
constexpr std::string_view image_key = "img";

}  // namespace

std::expected<PatParams, std::string> try_merge_pat_params(const PatParams& record,
                                                           const JsonValue& patch) {
  return merged(record, patch, pattern_key);
}

std::expected<ImgParams, std::string> try_merge_img_params(const ImgParams& record,
                                                           const JsonValue& patch) {
  return merged(record, patch, image_key);
}

PatParams merge_pat_params(const PatParams& record, const JsonValue& patch) {
  auto result = merged(record, patch, pattern_key);
  // `stop` does not return, so the dereference below is reached only with a value.
  if (!result) presets_detail::stop("json");
  return std::move(*result);
}

ImgParams merge_img_params(const ImgParams& record, const JsonValue& patch) {
  auto result = merged(record, patch, image_key);
  if (!result) presets_detail::stop("json");
  return std::move(*result);
}

PatParams pat_params_with_override(const PatParams& base, const JsonValue& patch) {
  auto result = merged(base, patch, pattern_key);
  // Reports the field path and the reader's text too, unlike the two merges above.
  if (!result) presets_detail::stop("json: " + result.error());
  return std::move(*result);
}

}  // namespace ondarine
