/*
 * Locates an external program by trying the program's own folder, then the PATH folders in order,
 * then the WinGet packages folder; the first regular file found wins. Nothing is cached, so each
 * query reads the environment and the disk again. Two helpers at the end prepare file names for
 * ffmpeg's own parsing rules.
 */
#include "video/find_tool.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace ondarine {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns an unreadable or malformed location into "not there" instead of an
// exception, so the search moves on to the next place.
bool existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// PATH split by the system's list rules: ";" on Windows, where entries may be quoted, ":"
// elsewhere. Empty entries are skipped rather than taken as the current folder.
std::vector<fs::path> split_path_list(const std::string& value) {
#ifdef _WIN32
  constexpr char separator = ';';
#else
  constexpr char separator = ':';
#endif
  std::vector<fs::path> folders;
  std::string current;
  bool quoted = false;
  auto flush = [&] {
    if (!current.empty()) folders.push_back(platform::path_from_utf8(current));
    current.clear();
  };
  for (const char c : value) {
#ifdef _WIN32
    if (c == '"') {
      // Quotes are dropped and only switch the separator off: "C:\a;b";D:\c yields C:\a;b and
      // D:\c.
      quoted = !quoted;
      continue;
    }
#endif
    if (c == separator && !quoted) {
      flush();
    } else {
      current.push_back(c);
    }
  }
  // The last entry has no separator after it.
  flush();
  return folders;
}

// Changes only A to Z; the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

}  // namespace

// Depth counts the levels below the folder: 0 tests the folder alone, 1 also its direct
// subfolders. A file directly in the folder wins over deeper ones; among subfolders the order is
// whatever the file system lists.
std::optional<fs::path> find_in_dir(const fs::path& folder, const std::string& file_name,
                                    int depth) {
  const fs::path candidate = folder / file_name;
  if (existing_file(candidate)) return candidate;
  if (depth <= 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code status_ec;
    // symlink_status does not follow links, so linked folders are skipped and cannot lead the
    // recursion in circles.
    if (it->symlink_status(status_ec).type() != fs::file_type::directory || status_ec) continue;
    if (auto hit = find_in_dir(it->path(), file_name, depth - 1)) return hit;
  }
  return std::nullopt;
}

std::optional<fs::path> find_tool_in(const ToolSearchPlaces& places, std::string_view name) {
  const std::string file_name = std::string(name) + platform::executable_suffix();
  // An empty folder would leave a bare file name, which would be looked up in the current
  // directory.
  if (!places.program_dir.empty()) {
    const fs::path beside = places.program_dir / file_name;
    if (existing_file(beside)) return beside;
  }
  if (places.path_variable) {
    for (const fs::path& folder : split_path_list(*places.path_variable)) {
      const fs::path candidate = folder / file_name;
      if (existing_file(candidate)) return candidate;
    }
  }
  if (places.winget_packages_dir) {
    std::error_code ec;
    fs::directory_iterator it(*places.winget_packages_dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      if (lower_ascii(platform::path_to_utf8(it->path().filename())).find("ffmpeg") == std::string::npos) continue;
      // Searches the package folder itself and up to three levels below it.
      if (auto hit = find_in_dir(it->path(), file_name, 3)) return hit;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_tool(std::string_view name) {
  ToolSearchPlaces places;
  places.program_dir = platform::executable_dir();
  places.path_variable = platform::env("PATH");
  if (auto local = platform::local_app_data_dir()) {
    places.winget_packages_dir = *local / "Microsoft" / "WinGet" / "Packages";
  }
  return find_tool_in(places, name);
}

std::optional<fs::path> ffmpeg_path() { return find_tool("ffmpeg"); }

bool ffmpeg_available() { return ffmpeg_path().has_value(); }

// Doubles each percent sign so that ffmpeg reads it literally in a numbered file pattern: "50%_a"
// becomes "50%%_a".
std::string ffmpeg_pattern_escape(std::string_view file_name) {
  std::string out;
  out.reserve(file_name.size());
  for (const char c : file_name) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

std::string ffmpeg_input_arg(const fs::path& path) {
  if (path.is_absolute()) return platform::path_to_utf8(path);
  // Without the prefix, a relative name such as "a:b.mp4" would be read as a protocol, and one
  // starting with a dash could pass for an option.
  return "file:" + platform::path_to_utf8(path);
}

}  // namespace ondarine
