// Reading the data folder's JSON files, and keeping a damaged one aside so that the next save
// cannot overwrite what the user may still want to recover.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondarine::store_detail {

// A JSON file's bytes, at most max_json_text_bytes of them. Memory too short to hold them is an
// error with the path, as an unreadable file is, not the program's end.
std::expected<std::vector<std::uint8_t>, std::string> read_json_file(const std::filesystem::path& path);

// The file's text without leading byte order marks; nothing when it is missing, unreadable or
// not UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// At most this many damaged copies of one file are kept: "<name>.bad", "<name>.bad-2" ... "-100".
inline constexpr int max_set_aside_copies = 100;

// Where a damaged copy goes: the first free name of "<name>.bad", "<name>.bad-2" ... "-100";
// when all are taken, the copy among them with the oldest modification time (an earlier damaged
// copy is kept as long as there is room, and the folder never fills up with them). Nothing only
// when none of the names can take a file.
std::optional<std::filesystem::path> set_aside_name(const std::filesystem::path& path);

// Renames an existing file to set_aside_name(path). Nothing happens when no file is there.
// Returns the new path, if it was moved.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path);

}  // namespace ondarine::store_detail
