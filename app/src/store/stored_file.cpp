#include "store/stored_file.hpp"

#include "platform/platform.hpp"
#include "store/file_text.hpp"

namespace ondarine::store_detail {

namespace fs = std::filesystem;

std::optional<std::string> read_text_file(const fs::path& path) {
  auto bytes = platform::read_file(path, max_json_text_bytes);
  if (!bytes) return std::nullopt;
  auto text = file_text(*bytes);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<fs::path> set_aside(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  for (int n = 1; n <= 100; ++n) {
    fs::path target = path;
    target += n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n);
    // Never replace an earlier damaged copy: it may be the one the user wants back.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(path, target, ec);
    if (!ec) return target;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ondarine::store_detail
