// Running the standard command-line tools (pngcheck, xmllint, qpdf, pdfinfo, pdftoppm,
// rsvg-convert) that check the files the program writes. Test code only: commands are fixed by
// the tests.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Draws an SVG text with rsvg-convert (librsvg, whose XML reader is libxml2 with its default
// limits) onto white at exactly width x height pixels; one grey byte per pixel, rows top to
// bottom. Empty when the tool refuses the file; `messages` gets its output.
inline std::vector<std::uint8_t> rsvg_render_gray(std::string_view text, std::uint32_t width, std::uint32_t height,
                                                  std::string* messages = nullptr) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ondarine-rsvg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path svg = dir / "in.svg", png = dir / "out.png";
  std::ofstream(svg, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  const auto [status, output] = run("rsvg-convert -b white -w " + std::to_string(width) + " -h " +
                                    std::to_string(height) + " -o '" + png.string() + "' '" + svg.string() + "'");
  if (messages) *messages = output;
  std::vector<std::uint8_t> pixels;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (status == 0 && png_image_begin_read_from_file(&image, png.string().c_str())) {
    image.format = PNG_FORMAT_GRAY;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (image.width != width || image.height != height ||
        !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
      pixels.clear();
    }
    png_image_free(&image);
  }
  std::filesystem::remove_all(dir);
  return pixels;
}

}  // namespace ondarine
