// Writing the files the user asked for. Each file is written atomically (a temporary file in
// the same folder, then a rename), so a failure leaves the old file as it was; each failure is
// reported as "{path} : {message}".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "output/export_file.hpp"

namespace ondarine {

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes);

// Writes every file under its name in `folder` and goes on after a failure; the result holds
// one error text per failed file, in order (empty when all were written). A name that is not a
// plain, safe file name is refused rather than written outside the folder.
std::vector<std::string> write_files_to_folder(const std::filesystem::path& folder,
                                               std::span<const ExportFile> files);

}  // namespace ondarine
