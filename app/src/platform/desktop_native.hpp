// The desktop's own file dialogs, one implementation per system (desktop_linux.cpp,
// desktop_windows.cpp). The program calls the ones of desktop.hpp, which a test can answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondarine::platform::native {

std::vector<std::filesystem::path> pick_image_files(bool multiple);
std::optional<std::filesystem::path> pick_json_file();
std::optional<std::filesystem::path> pick_video_file();
std::optional<std::filesystem::path> save_file_dialog(const std::string& default_name, const std::string& extension,
                                                      const std::string& filter_name);
std::optional<std::filesystem::path> pick_folder(const std::string& title, const std::string& accept);

}  // namespace ondarine::platform::native
