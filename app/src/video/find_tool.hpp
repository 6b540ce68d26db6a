// Locating the external programs ffmpeg and ffprobe: beside the program, then on PATH, then
// (on Windows) in the WinGet package folders of the per-user local application data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace ondarine {

// The places searched, in order; find_tool fills them from the running system.
struct ToolSearchPlaces {
  std::filesystem::path program_dir;                          // empty: not searched
  std::optional<std::string> path_variable;                   // the PATH value
  std::optional<std::filesystem::path> winget_packages_dir;   // ...\Microsoft\WinGet\Packages
};

// folder / file_name when it is an existing regular file; otherwise, while depth is above 0,
// the first hit in the sub-folders (links not followed), in listing order. Unreadable folders
// give nothing.
std::optional<std::filesystem::path> find_in_dir(const std::filesystem::path& folder,
                                                 const std::string& file_name, int depth);

// The file name + executable suffix in the given places: first hit wins. Under the WinGet
// folder only package folders whose lower-cased name contains "ffmpeg" are searched, three
// levels deep.
std::optional<std::filesystem::path> find_tool_in(const ToolSearchPlaces& places,
                                                  std::string_view name);

std::optional<std::filesystem::path> find_tool(std::string_view name);

std::optional<std::filesystem::path> ffmpeg_path();
bool ffmpeg_available();

// A file name placed into an ffmpeg image-sequence pattern: a literal "%" becomes "%%" so that
// only the program's own number field is expanded.
std::string ffmpeg_pattern_escape(std::string_view file_name);

// A path as UTF-8 text, the form in which child processes take their arguments.
inline std::string path_utf8(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

// A path given to ffmpeg or ffprobe as an input: relative paths are prefixed with "file:" so
// that a name beginning with "-" or holding a ":" is never read as an option or a protocol.
std::string ffmpeg_input_arg(const std::filesystem::path& path);

}  // namespace ondarine
