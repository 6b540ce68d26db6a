/*
 * Turns preset lists into JSON text and back, driven by the field tables below. An import takes
 * two steps: read_import_text yields a list or an error, then merge_imported_presets adds that
 * list to the user's. Parsing never touches the user's list, so a file that fails to parse leaves
 * it unchanged.
 */
#include "store/user_presets.hpp"

#include <tuple>
#include <unordered_set>

#include "json/codec.hpp"
#include "json/reader.hpp"
#include "params/record_tables.hpp"

namespace ondarine {

// The tuple order is the key order in the written text. Keys may be missing on reading: a preset
// without "scope" keeps the member default "all".
template <>
struct JsonRecord<UserPreset> {
  static constexpr std::string_view name = "UserPreset";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(
      json_field("id", &UserPreset::id), json_field("name", &UserPreset::name),
      json_field("scope", &UserPreset::scope), json_field("pat", &UserPreset::pat),
      json_field_omitted_when_absent("img", &UserPreset::img),
      json_field("created", &UserPreset::created));
};

template <>
struct JsonRecord<Collection> {
  static constexpr std::string_view name = "Collection";
  static constexpr bool requires_every_key = false;
  static constexpr auto fields = std::make_tuple(json_field("app", &Collection::app),
                                                 json_field("collection", &Collection::collection));
};

std::string serialize_pretty(const Collection& collection) {
  std::string out;
  out.reserve(128);
  write_json_pretty(collection, out);
  return out;
}

std::string collection_text(const std::vector<UserPreset>& presets) {
  return serialize_pretty(Collection{"ondarine", presets});
}

std::expected<Collection, std::string> parse_collection(std::string_view text) {
  return read_json_text<Collection>(text);
}

std::expected<std::vector<UserPreset>, std::string> parse_preset_list(std::string_view text) {
  return read_json_text<std::vector<UserPreset>>(text);
}

std::expected<std::vector<UserPreset>, std::string> read_import_text(std::string_view text) {
  // Must come before both attempts, since neither parser skips the marks itself.
  text = skip_byte_order_marks(text);
  auto collection = parse_collection(text);
  if (collection) return std::move(collection->collection);
  auto list = parse_preset_list(text);
  if (list) return list;
  return std::unexpected(collection.error());
}

std::expected<std::vector<FactoryPreset>, std::string> parse_factory_preset_list(std::string_view text) {
  return read_json_text<std::vector<FactoryPreset>>(text);
}

std::size_t merge_imported_presets(std::vector<UserPreset> imported, std::vector<UserPreset>& presets,
                                   const std::function<std::string()>& new_id) {
  std::unordered_set<std::string> ids;
  for (const UserPreset& preset : presets) ids.insert(preset.id);
  std::size_t added = 0;
  for (UserPreset& preset : imported) {
    // Filled before the duplicate test; otherwise a second preset without an id would collide with
    // the first on the empty string and be dropped.
    if (preset.id.empty()) preset.id = new_id();
    // The insert both tests and records the id, so repeats within the import are caught too: with
    // a and b present, importing b, c, c appends one c and returns 1. A generated id that is
    // already taken drops its preset as well.
    if (!ids.insert(preset.id).second) continue;
    presets.push_back(std::move(preset));
    ++added;
  }
  return added;
}

}  // namespace ondarine
