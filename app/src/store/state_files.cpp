/*
 * Keeps the last state in the data folder and reads or writes project files at paths the caller
 * gives. The last state is handled silently, with an empty result for any failed load; project
 * files return their errors as text. A damaged last state is renamed, whereas a project file that
 * cannot be read stays where it is.
 */
#include "store/state_files.hpp"

#include "params/record_json.hpp"
#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/file_text.hpp"
#include "store/stored_file.hpp"

namespace ondarine {

std::optional<State> load_last_state() {
  const auto path = data_dir() / "last-state.json";
  const auto text = store_detail::read_text_file(path);
  if (text) {
    auto state = from_json_text<State>(*text);
    if (state) return std::move(*state);
  }
  // Kept aside, or the save at exit would replace the user's last work with the defaults.
  store_detail::set_aside(path);
  return std::nullopt;
}

void save_last_state(const State& state) {
  (void)platform::write_file_atomic(data_dir() / "last-state.json", serialize_pretty(state));
}

// Fails in three stages: reading the bytes, checking that they are UTF-8, then parsing. The first
// two name the path; the parser's result is returned as it is.
std::expected<ProjectLoad, std::string> read_project_file(const std::filesystem::path& path) {
  auto bytes = store_detail::read_json_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto text = file_text(*bytes);
  if (!text) return std::unexpected(platform::path_to_utf8(path) + " : stream did not contain valid UTF-8");
  return parse_project(*text);
}

std::expected<void, std::string> write_project_file(const std::filesystem::path& path, const State& state,
                                                    const std::optional<CustomTileValues>& custom_tile) {
  return platform::write_file_atomic(path, write_project_json(state, custom_tile));
}

}  // namespace ondarine
