#include "presets/record_merge.hpp"

#include "params/record_json.hpp"
#include "presets/json_merge.hpp"
#include "presets/stop.hpp"

namespace ondarine {
namespace {

template <typename Record>
std::expected<Record, std::string> merged(const Record& record, const JsonValue& patch) {
  JsonValue value = to_json_value(record);
  json_merge(value, patch);
  return from_json_value<Record>(value);
}

}  // namespace

std::expected<PatParams, std::string> try_merge_pat_params(const PatParams& record,
                                                           const JsonValue& patch) {
  return merged(record, patch);
}

std::expected<ImgParams, std::string> try_merge_img_params(const ImgParams& record,
                                                           const JsonValue& patch) {
  return merged(record, patch);
}

PatParams merge_pat_params(const PatParams& record, const JsonValue& patch) {
  auto result = merged(record, patch);
  if (!result) presets_detail::stop("json");
  return std::move(*result);
}

ImgParams merge_img_params(const ImgParams& record, const JsonValue& patch) {
  auto result = merged(record, patch);
  if (!result) presets_detail::stop("json");
  return std::move(*result);
}

PatParams pat_params_with_override(const PatParams& base, const JsonValue& patch) {
  auto result = merged(base, patch);
  if (!result) presets_detail::stop("json: " + result.error());
  return std::move(*result);
}

}  // namespace ondarine
