/*
 * Moves the preset list between memory and JSON collection files. Loading the data folder's own
 * file swallows errors and falls back to an empty list, while importing a chosen file passes each
 * error to the caller. Saving and exporting write the same text, so an exported file has the form
 * of "presets.json".
 */
#include "store/presets_file.hpp"

#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/file_text.hpp"
#include "store/preset_ids.hpp"
#include "store/stored_file.hpp"

namespace ondarine {

std::vector<UserPreset> load_presets() {
  const auto path = data_dir() / "presets.json";
  const auto text = store_detail::read_text_file(path);
  if (text) {
    auto collection = parse_collection(*text);
    if (collection) return std::move(collection->collection);
  }
  // Reached when reading or parsing failed; a missing file comes here too, and set_aside then does
  // nothing.
  store_detail::set_aside(path);
  return {};
}

std::expected<void, std::string> save_presets(const std::vector<UserPreset>& presets) {
  return platform::write_file_atomic(data_dir() / "presets.json", collection_text(presets));
}

std::expected<std::size_t, std::string> import_collection_file(const std::filesystem::path& path,
                                                               std::vector<UserPreset>& presets) {
  auto bytes = store_detail::read_json_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto text = file_text(*bytes);
  if (!text) return std::unexpected(platform::path_to_utf8(path) + " : stream did not contain valid UTF-8");
  auto imported = read_import_text(*text);
  if (!imported) return std::unexpected(imported.error());
  // Each failure above has returned by now, so `presets` is still untouched until this merge. The
  // callback takes a new counter value at each call, so several ids made within one millisecond
  // differ.
  return merge_imported_presets(std::move(*imported), presets, [] { return new_preset_id(); });
}

std::expected<void, std::string> export_collection_file(const std::filesystem::path& path,
                                                        const std::vector<UserPreset>& presets) {
  return platform::write_file_atomic(path, collection_text(presets));
}

}  // namespace ondarine
