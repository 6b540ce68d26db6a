// The user presets in "presets.json", and collection files chosen by the user.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "store/user_presets.hpp"

namespace ondarine {

// The presets of "presets.json" in list order; empty when it is missing or cannot be read. A
// file that exists but cannot be read is renamed to "presets.json.bad" first, so the next save
// does not replace the user's presets.
std::vector<UserPreset> load_presets();

// Writes "presets.json" atomically, so a failed write leaves the previous file whole. Errors
// read "{path} : {message}".
std::expected<void, std::string> save_presets(const std::vector<UserPreset>& presets);

// Reads a collection file (or a bare array of presets) and merges it into `presets`: new ids
// for empty ones, presets whose id is present skipped. The count added, or an error text
// ("{path} : {message}" for an unreadable file, the reader's message otherwise); on error the
// list is unchanged.
std::expected<std::size_t, std::string> import_collection_file(const std::filesystem::path& path,
                                                               std::vector<UserPreset>& presets);

// Writes the whole list as a collection file. Errors read "{path} : {message}".
std::expected<void, std::string> export_collection_file(const std::filesystem::path& path,
                                                        const std::vector<UserPreset>& presets);

}  // namespace ondarine
