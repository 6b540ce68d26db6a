/*
 * Writes finished export bytes to disk, either to one path or as a list into a folder, where a
 * failed file does not stop the next ones.
 */
#include "export/write_file.hpp"

#include "output/file_names.hpp"
#include "platform/platform.hpp"

namespace ondarine {

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  return platform::write_file_atomic(path, bytes);
}

std::vector<std::string> write_files_to_folder(const std::filesystem::path& folder,
                                               std::span<const ExportFile> files) {
  std::vector<std::string> errors;
  for (const ExportFile& file : files) {
    // Built before the name is checked because the refusal text shows it; nothing is written to it
    // until the name has passed.
    const std::filesystem::path path = folder / platform::path_from_utf8(file.name);
    if (!is_safe_file_name(file.name)) {
      errors.push_back(platform::path_to_utf8(path) + " : nom de fichier refusé");
      continue;
    }
    if (auto written = write_file(path, file.bytes); !written) errors.push_back(written.error());
  }
  return errors;
}

}  // namespace ondarine
