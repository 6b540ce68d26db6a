// User presets and preset collections: the list kept in "presets.json", the collection files
// that export and import it, and the rule that merges an imported list into the user's list.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/img_params.hpp"
#include "params/pat_params.hpp"
#include "params/records.hpp"

namespace ondarine {

// A named parameter set the user saved. Ids are unique and `img` is present exactly when
// `scope` is "all" for presets the program creates; a file may break both and is read as is.
struct UserPreset {
  std::string id;
  std::string name;
  std::string scope = "all";  // "all": pattern and image settings; "pat": pattern only
  PatParams pat;
  std::optional<ImgParams> img;  // the key is left out when absent
  std::string created;           // "YYYY-MM-DD"

  friend bool operator==(const UserPreset&, const UserPreset&) = default;
};

// The content of "presets.json" and of collection files. `app` is always written "ondarine"
// and never checked on reading.
struct Collection {
  std::string app;
  std::vector<UserPreset> collection;

  friend bool operator==(const Collection&, const Collection&) = default;
};

// Pretty JSON text (two-space indent, key order, no final line break).
std::string serialize_pretty(const Collection& collection);

// The text of "presets.json" and of an exported collection: app "ondarine" and the list in order.
std::string collection_text(const std::vector<UserPreset>& presets);

// One Collection from a text (object or array form, missing keys from the defaults, only white
// space after it). Byte order marks are not skipped here.
std::expected<Collection, std::string> parse_collection(std::string_view text);

// A bare JSON array of presets.
std::expected<std::vector<UserPreset>, std::string> parse_preset_list(std::string_view text);

// The presets of an import file's text: leading byte order marks skipped, then a Collection
// (its `app` ignored), else a bare array. The error is the collection reader's.
std::expected<std::vector<UserPreset>, std::string> read_import_text(std::string_view text);

// Appends the imported presets at the end of `presets`, in order: an empty id first gets
// `new_id()`; a preset whose id is already in the list (added earlier in this import included)
// is dropped. Returns the number appended.
std::size_t merge_imported_presets(std::vector<UserPreset> imported, std::vector<UserPreset>& presets,
                                   const std::function<std::string()>& new_id);

// A list of presets in the built-in form (`key`, `pat`, `img`, every key required), as the
// gallery mode reads from a file: a JSON array with only white space around it. Byte order
// marks are not skipped. The error is the reader's message with its place.
std::expected<std::vector<FactoryPreset>, std::string> parse_factory_preset_list(std::string_view text);

}  // namespace ondarine
