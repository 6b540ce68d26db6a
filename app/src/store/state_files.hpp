// "last-state.json" (the current document's parameters between runs) and project files.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "params/records.hpp"
#include "store/project_text.hpp"

namespace ondarine {

// The State of "last-state.json"; nothing when it is missing or cannot be read (the caller
// then takes the defaults). A file that exists but cannot be read is set aside first, like
// "settings.json". Nothing is reported.
std::optional<State> load_last_state();

// Writes "last-state.json" atomically; failures are ignored.
void save_last_state(const State& state);

// Reads a project file. Errors: "{path} : {message}" when it cannot be read, else the reader's
// message or the refused identifier. A tile that cannot be used is dropped and named in
// `tile_error`; the rest of the project still loads.
std::expected<ProjectLoad, std::string> read_project_file(const std::filesystem::path& path);

// Writes the project text of the document's state and custom tile. Errors read
// "{path} : {message}".
std::expected<void, std::string> write_project_file(const std::filesystem::path& path, const State& state,
                                                    const std::optional<CustomTileValues>& custom_tile);

}  // namespace ondarine
