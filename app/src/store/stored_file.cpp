/*
 * Reads JSON files under a size limit and renames damaged ones out of the way. read_text_file
 * turns each error of read_json_file into an empty result, and set_aside renames to the name that
 * set_aside_name picks.
 */
#include "store/stored_file.hpp"

#include <cerrno>
#include <limits>
#include <new>
#include <system_error>

#include "platform/platform.hpp"
#include "store/file_text.hpp"

namespace ondarine::store_detail {

namespace fs = std::filesystem;

namespace {

// The first copy has no number: for "settings.json", 1 gives "settings.json.bad" and 2 gives
// "settings.json.bad-2".
fs::path copy_name(const fs::path& path, int n) {
  fs::path target = path;
  target += n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n);
  return target;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_json_file(const fs::path& path) {
  try {
    return platform::read_file(path, max_json_text_bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(platform::path_to_utf8(path) + " : " + std::generic_category().message(ENOMEM));
  }
}

std::optional<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_json_file(path);
  if (!bytes) return std::nullopt;
  auto text = file_text(*bytes);
  if (!text) return std::nullopt;
  try {
    // Copied because `bytes` ends with this function.
    return std::string(*text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<fs::path> set_aside_name(const fs::path& path) {
  std::error_code ec;
  std::optional<fs::path> oldest;
  fs::file_time_type oldest_time = fs::file_time_type::max();
  for (int n = 1; n <= max_set_aside_copies; ++n) {
    const fs::path target = copy_name(path, n);
    const fs::file_status status = fs::symlink_status(target, ec);
    // The link itself is examined, not its target, so a dangling link still counts as a taken
    // name.
    if (!fs::exists(status)) return target;
    // Only a file may be replaced: a folder of that name is not one of our copies.
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
    const fs::file_time_type time = fs::last_write_time(target, ec);
    if (ec) continue;
    // With equal times the lower number wins, as only a strictly older copy replaces the choice.
    if (!oldest || time < oldest_time) {
      oldest = target;
      oldest_time = time;
    }
  }
  return oldest;
}

std::optional<fs::path> set_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  const std::optional<fs::path> target = set_aside_name(path);
  if (!target) return std::nullopt;
  // When all names were taken, this rename replaces the oldest copy.
  fs::rename(path, *target, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace ondarine::store_detail
