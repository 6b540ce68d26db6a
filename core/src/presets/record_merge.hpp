// Partial records laid over whole ones: the record is written to its JSON value, the patch is
// merged in with `json_merge`, and the result is read back. Keys the record does not have are
// skipped; a patch that is not an object replaces the whole value (an array is then read as
// the record in key order).
#pragma once

#include <expected>
#include <string>

#include "json/json_value.hpp"
#include "params/img_params.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// For patches from outside the program (preset collection files): a patch that does not read
// back gives the reader's error.
std::expected<PatParams, std::string> try_merge_pat_params(const PatParams& record,
                                                           const JsonValue& patch);
std::expected<ImgParams, std::string> try_merge_img_params(const ImgParams& record,
                                                           const JsonValue& patch);

// For the built-in patches, which always read back: a failure stops the program with "json".
PatParams merge_pat_params(const PatParams& record, const JsonValue& patch);
ImgParams merge_img_params(const ImgParams& record, const JsonValue& patch);

// The full pattern a preset card shows: `patch` (a factory preset's "pat") merged over `base`
// (the default pattern). A patch that does not read back stops the program with "json" and
// the error.
PatParams pat_params_with_override(const PatParams& base, const JsonValue& patch);

}  // namespace ondarine
