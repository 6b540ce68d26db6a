#include "shell/store_file.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/platform.hpp"
#include "store/data_dir.hpp"

namespace ondarine {

namespace {

// The raw-string fence of the toolkit's text; the text itself never holds it (it is an ini
// listing), and a text that did would be stored empty rather than broken.
constexpr std::string_view raw_open = "r#\"";
constexpr std::string_view raw_close = "\"#";

std::optional<int> read_int_field(std::string_view text, std::string_view key) {
  const std::string pattern = std::string(key) + ": ";
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + pattern.size());
  if (rest.starts_with("Some(")) rest.remove_prefix(5);
  int value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

std::string store_to_text(const ShellStore& store) {
  auto field = [](const std::optional<int>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
  };
  const bool fits = store.gui_memory.find(raw_close) == std::string::npos;
  std::string text = "(\n";
  text += "  window_x: " + field(store.window_x) + ",\n";
  text += "  window_y: " + field(store.window_y) + ",\n";
  text += "  gui_memory: " + std::string(raw_open) + (fits ? store.gui_memory : std::string()) +
          std::string(raw_close) + ",\n";
  text += ")\n";
  return text;
}

ShellStore store_from_text(std::string_view text) {
  ShellStore store;
  const std::size_t memory_key = text.find("gui_memory: ");
  std::string_view head = text.substr(0, memory_key);
  store.window_x = read_int_field(head, "window_x");
  store.window_y = read_int_field(head, "window_y");
  if (memory_key != std::string_view::npos) {
    std::string_view rest = text.substr(memory_key + 12);
    if (rest.starts_with(raw_open)) {
      rest.remove_prefix(raw_open.size());
      const std::size_t end = rest.find(raw_close);
      if (end != std::string_view::npos) store.gui_memory = std::string(rest.substr(0, end));
    }
  }
  return store;
}

ShellStore read_store(const std::filesystem::path& path) {
  // The toolkit's memory of a few windows and panels; anything larger is not ours.
  constexpr std::uint64_t max_store_bytes = 1 << 20;
  auto bytes = platform::read_file(path, max_store_bytes);
  if (!bytes) return {};
  return store_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void write_store(const std::filesystem::path& path, const ShellStore& store) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)platform::write_file_atomic(path, store_to_text(store));
}

std::filesystem::path store_path(bool screenshot_run) {
  if (screenshot_run)
    return platform::temp_dir() / ("ondarine-shot-" + std::to_string(platform::process_id())) / "app.ron";
  return data_dir() / "app.ron";
}

}  // namespace ondarine
