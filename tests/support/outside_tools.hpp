// Running the standard command-line tools (pngcheck, xmllint, qpdf, pdfinfo, pdftoppm) that
// check the files the program writes. Test code only: commands are fixed by the tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace ondarine {

inline bool tool_available(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Exit status and combined output of a shell command.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  return {pipe ? pclose(pipe) : -1, output};
}

// Runs xmllint --noout over an SVG text; exit status and messages. The file goes into a folder
// of this process under a fixed name, so parallel test processes never meet.
inline std::pair<int, std::string> xmllint(std::string_view text) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ondarine-xmllint-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "check.svg";
  std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  auto result = run("xmllint --noout '" + file.string() + "'");
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace ondarine
