/*
 * Turns argument texts into option values. parse_cli_options folds the list into one ShotOptions,
 * where "--size=" is just an unknown key; parse_size_option scans the same list for it and puts
 * its numbers through read_decimal and window_size_usable.
 */
#include "app/cli_options.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/unicode.hpp"
#include "platform/platform.hpp"

namespace ondarine {
namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    const char32_t scalar = next_scalar(text, pos);
    // A genuine U+FFFD takes three bytes; a one-byte step to it marks a malformed sequence.
    if (scalar == kReplacementCharacter && pos - before == 1) return false;
  }
  return true;
}

// The whole text as a decimal number, or nothing.
std::optional<float> read_decimal(std::string_view text) {
  float value = 0.0f;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first == last) return std::nullopt;
  // from_chars takes no leading space or plus sign, and the check on `end` refuses leftovers such
  // as the "px" of "800px". It does accept "inf" and "nan", which window_size_usable turns away
  // later.
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ShotOptions> parse_cli_options(const std::vector<std::string>& args) {
  ShotOptions options;
  bool present = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.empty() || !is_valid_utf8(arg)) continue;
    const std::size_t equals = arg.find('=');
    // Without "=" `equals` is npos, so the key is the whole argument and the value is empty. Only
    // the first "=" splits: "--preset=a=b" has the value "a=b".
    const std::string_view key = arg.substr(0, equals);
    const std::string value(equals == std::string_view::npos ? std::string_view() : arg.substr(equals + 1));
    if (key == "--screenshot") {
      options.path = platform::path_from_utf8(value);
      present = true;
    } else if (key == "--open") {
      options.open = platform::path_from_utf8(value);
    } else if (key == "--project") {
      options.project = platform::path_from_utf8(value);
    } else if (key == "--anim-out") {
      // An empty folder is a missing one: it would write the frames into the working folder.
      if (value.empty()) {
        // The reset also drops a folder given earlier in the list.
        options.anim_out.reset();
      } else {
        options.anim_out = platform::path_from_utf8(value);
      }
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
      // Any value but "1" sets this back to false, so a later "--zoom=0" undoes "--zoom=1". The
      // same holds for "--theme" and "light", while "--quick" does not look at its value.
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

bool window_size_usable(float width, float height) {
  // NaN fails both comparisons.
  const auto side = [](float value) { return value >= 1.0f && value <= max_window_side; };
  return side(width) && side(height);
}

std::optional<std::pair<float, float>> parse_size_option(const std::vector<std::string>& args) {
  constexpr std::string_view prefix = "--size=";
  for (const std::string& arg : args) {
    if (!arg.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(arg).substr(prefix.size());
    const std::size_t x = rest.find('x');
    // An argument that does not read as a size is passed over and the search goes on: "--size=0x0"
    // followed by "--size=800x600" gives 800 by 600.
    if (x == std::string_view::npos) continue;
    const auto width = read_decimal(rest.substr(0, x));
    // The split is at the first "x", so "800x600x2" leaves "600x2", which read_decimal refuses.
    const auto height = read_decimal(rest.substr(x + 1));
    if (width && height && window_size_usable(*width, *height)) return std::pair{*width, *height};
  }
  return std::nullopt;
}

}  // namespace ondarine
