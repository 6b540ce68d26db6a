#include "app/cli_options.hpp"

#include <charconv>
#include <string_view>

namespace ondarine {

namespace {

// A whole text read as a decimal floating-point number.
std::optional<float> read_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  float value = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ShotOptions> parse_cli_options(const std::vector<std::string>& args) {
  ShotOptions options;
  bool present = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.empty()) continue;
    const std::size_t eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1));
    if (key == "--screenshot") {
      options.path = value;
      present = true;
    } else if (key == "--open") {
      options.open = std::filesystem::path(value);
    } else if (key == "--project") {
      options.project = std::filesystem::path(value);
    } else if (key == "--anim-out") {
      options.anim_out = std::filesystem::path(value);
    } else if (key == "--preset") {
      options.preset = value;
    } else if (key == "--left") {
      options.left = value;
    } else if (key == "--right") {
      options.right = value;
    } else if (key == "--lang") {
      options.lang = value;
    } else if (key == "--view") {
      options.view = value;
    } else if (key == "--dialog") {
      options.dialog = value;
    } else if (key == "--zoom") {
      options.zoom = value == "1";
    } else if (key == "--theme") {
      options.theme_light = value == "light";
    } else if (key == "--quick") {
      options.quick = true;
    }
  }
  if (!present) return std::nullopt;
  return options;
}

std::optional<std::pair<float, float>> parse_size_option(const std::vector<std::string>& args) {
  constexpr std::string_view prefix = "--size=";
  for (const std::string& arg : args) {
    if (!std::string_view(arg).starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(arg).substr(prefix.size());
    const std::size_t x = rest.find('x');
    if (x == std::string_view::npos) continue;
    auto width = read_decimal(rest.substr(0, x));
    auto height = read_decimal(rest.substr(x + 1));
    if (width && height) return std::pair{*width, *height};
  }
  return std::nullopt;
}

}  // namespace ondarine
