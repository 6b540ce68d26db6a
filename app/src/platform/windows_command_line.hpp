// How the Windows platform layer hands an argument vector to CreateProcessW, which takes one
// command line that the child's C runtime splits again. Windows only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ondarine::platform {

// The program and each UTF-8 argument, quoted so that the child's C runtime (and
// CommandLineToArgvW) splits the line back into exactly these texts.
std::wstring windows_command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace ondarine::platform
