// Reading the data folder's JSON files, and keeping a damaged one aside so that the next save
// cannot overwrite what the user may still want to recover.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ondarine::store_detail {

// The file's text without leading byte order marks; nothing when it is missing, unreadable or
// not UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Renames an existing file to "<name>.bad" (or "<name>.bad-2", "-3", ... when that is taken).
// Nothing happens when no file is there. Returns the new path, if it was moved.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path);

}  // namespace ondarine::store_detail
