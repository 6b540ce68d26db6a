/*
 * Converts the window's position and the toolkit's settings text to a small text file and back.
 * Reading is strict: read_store passes the bytes to usable_store, which parses them with
 * StrictStoreText, checks the position range and filters the memory through checked_gui_memory; a
 * refusal at any of these steps ends with the file set aside and an empty store. store_from_text
 * is a separate, lenient reader that read_store does not go through. Writing uses store_to_text,
 * whose field names and fences the strict parser must keep matching.
 */
#include "shell/store_file.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/stored_file.hpp"

namespace ondarine {

namespace {

// The raw-string fence of the toolkit's text; the text itself never holds it (it is an ini
// listing), and a text that did would be stored empty rather than broken.
constexpr std::string_view raw_open = "r#\"";
constexpr std::string_view raw_close = "\"#";

// The toolkit keeps positions and sizes as 16-bit numbers, and so do X11 window positions.
constexpr int min_coordinate = std::numeric_limits<std::int16_t>::min();
constexpr int max_coordinate = std::numeric_limits<std::int16_t>::max();
// The toolkit's own limit on a table's columns.
constexpr int max_table_columns = 64;

// Finds the key followed by a colon and exactly one space, then reads the number after an optional
// "Some(". "window_x: Some(-40)," gives -40; "None" has no digits, so from_chars fails and the
// result is empty. What follows the number is not looked at.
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

// The whole text as a decimal integer within [lo, hi].
std::optional<int> whole_int(std::string_view text, int lo, int hi) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "12a"; empty text and numbers too large for an int come back as an error.
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
  return value;
}

// "<key>=<a>,<b>" with both numbers within the 16-bit range.
bool coordinate_pair(std::string_view line, std::string_view key) {
  // The length test comes before the index, so a line that is just the key is not read past its
  // end.
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return false;
  const std::string_view values = line.substr(key.size() + 1);
  const std::size_t comma = values.find(',');
  if (comma == std::string_view::npos) return false;
  // A third number fails here: "Pos=1,2,3" splits at the first comma and leaves "2,3", which is
  // not a whole integer.
  return whole_int(values.substr(0, comma), min_coordinate, max_coordinate) &&
         whole_int(values.substr(comma + 1), min_coordinate, max_coordinate);
}

bool window_line(std::string_view line) {
  if (line.starts_with("Collapsed=")) return whole_int(line.substr(10), 0, 1).has_value();
  return coordinate_pair(line, "Pos") || coordinate_pair(line, "Size");
}

// "0x" and eight hex digits, a comma and a column count the toolkit can hold.
bool table_name(std::string_view name) {
  // Twelve is the shortest form: "0x", eight digits, the comma and one digit of count, as in
  // "0x1A2B3C4D,3". The test also keeps the fixed indexes below within the name.
  if (name.size() < 12 || !name.starts_with("0x") || name[10] != ',') return false;
  for (char c : name.substr(2, 8)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return whole_int(name.substr(11), 1, max_table_columns).has_value();
}

bool position_usable(const std::optional<int>& value) {
  return !value || (*value >= min_coordinate && *value <= max_coordinate);
}

// Reads the store's text form strictly: "(", the three fields in any order, each at most once
// and separated by commas, ")" and nothing after it but white space. Garbage or random bytes are
// then a damaged file to keep aside, not an empty store to overwrite at close.
class StrictStoreText {
 public:
  explicit StrictStoreText(std::string_view text) : rest_(text) {}

  // Fields may be missing, so "()" reads as an empty store; a repeated or unknown field refuses
  // the whole text.
  std::optional<ShellStore> read() {
    ShellStore store;
    bool seen_x = false, seen_y = false, seen_memory = false;
    if (!take("(")) return std::nullopt;
    while (!take(")")) {
      if (take("window_x")) {
        if (seen_x || !take(":") || !optional_int(store.window_x)) return std::nullopt;
        seen_x = true;
      } else if (take("window_y")) {
        if (seen_y || !take(":") || !optional_int(store.window_y)) return std::nullopt;
        seen_y = true;
      } else if (take("gui_memory")) {
        if (seen_memory || !take(":") || !raw_text(store.gui_memory)) return std::nullopt;
        seen_memory = true;
      } else {
        return std::nullopt;
      }
      // A comma after every field; the last one may go without.
      if (!take(",") && !at(")")) return std::nullopt;
    }
    skip_space();
    if (!rest_.empty()) return std::nullopt;
    return store;
  }

 private:
  void skip_space() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\n' ||
                              rest_.front() == '\r')) {
      rest_.remove_prefix(1);
    }
  }
  // Skips white space for good, even when the token does not match. raw_text therefore works on
  // rest_ directly once past the opening fence, where white space is content.
  bool at(std::string_view token) {
    skip_space();
    return rest_.starts_with(token);
  }
  bool take(std::string_view token) {
    if (!at(token)) return false;
    rest_.remove_prefix(token.size());
    return true;
  }
  bool optional_int(std::optional<int>& out) {
    if (take("None")) {
      out.reset();
      return true;
    }
    if (!take("Some") || !take("(")) return false;
    // from_chars does not skip white space itself, so "Some( 5)" would fail without this.
    skip_space();
    int value = 0;
    const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (ec != std::errc()) return false;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    if (!take(")")) return false;
    out = value;
    return true;
  }
  bool raw_text(std::string& out) {
    if (!take(raw_open)) return false;
    const std::size_t end = rest_.find(raw_close);
    if (end == std::string_view::npos) return false;
    out = std::string(rest_.substr(0, end));
    rest_.remove_prefix(end + raw_close.size());
    return true;
  }

  std::string_view rest_;
};

}  // namespace

// Goes through the text line by line, remembering which section it is in. One bad line refuses the
// whole text instead of being dropped. Kept lines are copied unchanged, a last line without a
// newline gains one, and blank lines survive only inside a window section.
std::optional<std::string> checked_gui_memory(std::string_view memory) {
  enum class Section { None, Window, Table };
  Section section = Section::None;
  std::string kept;
  std::size_t start = 0;
  while (start < memory.size()) {
    std::size_t end = memory.find('\n', start);
    if (end == std::string_view::npos) end = memory.size();
    const std::string_view line = memory.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      if (section == Section::Window) kept += '\n';
      continue;
    }
    if (line.front() == '[') {
      const std::size_t split = line.find("][");
      if (split == std::string_view::npos || line.back() != ']') return std::nullopt;
      const std::string_view type = line.substr(1, split - 1);
      // The name lies between "][" and the final bracket. As the line is known to end in ']' after
      // that "][", the length cannot wrap below zero: "[Window][A]" has 11 characters and split 7,
      // which leaves 1.
      const std::string_view name = line.substr(split + 2, line.size() - split - 3);
      if (type == "Window") {
        section = Section::Window;
        kept.append(line);
        kept += '\n';
      } else if (type == "Table" && table_name(name)) {
        section = Section::Table;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (section == Section::None) return std::nullopt;
    if (section == Section::Table) continue;
    if (!window_line(line)) return std::nullopt;
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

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
  // The number fields are searched only before the memory, so the same words inside the toolkit's
  // text are not taken for a position. Without the key, npos makes head the whole text.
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

std::optional<ShellStore> usable_store(std::string_view text) {
  std::optional<ShellStore> read = StrictStoreText(text).read();
  if (!read) return std::nullopt;
  ShellStore store = std::move(*read);
  if (!position_usable(store.window_x) || !position_usable(store.window_y)) return std::nullopt;
  auto memory = checked_gui_memory(store.gui_memory);
  if (!memory) return std::nullopt;
  // The filtered text replaces the one read, so the returned store can hold less than the file
  // did.
  store.gui_memory = std::move(*memory);
  return store;
}

ShellStore read_store(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is gone counts as present here,
  // not as a missing file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  // The toolkit's memory of a few windows and panels; anything larger is not ours.
  constexpr std::uint64_t max_store_bytes = 1 << 20;
  auto bytes = platform::read_file(path, max_store_bytes);
  if (bytes) {
    if (auto store = usable_store(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
      return std::move(*store);
  }
  // The next save would replace it anyway; kept aside, it can still be looked at.
  store_detail::set_aside(path);
  return {};
}

void write_store(const std::filesystem::path& path, const ShellStore& store) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)platform::write_file_atomic(path, store_to_text(store));
}

std::filesystem::path store_path() { return data_dir() / "app.ron"; }

std::optional<PrivateStoreFolder> PrivateStoreFolder::create() {
  auto folder = platform::make_private_temp_folder("ondarine-shot-");
  if (!folder) return std::nullopt;
  PrivateStoreFolder made;
  made.folder_ = std::move(*folder);
  return made;
}

// Empties the source explicitly, since a moved-from path has an unspecified value. create() relies
// on this: returning its local moves it into the optional, and the local's destructor must then
// find no folder to remove.
PrivateStoreFolder::PrivateStoreFolder(PrivateStoreFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, {})) {}

PrivateStoreFolder::~PrivateStoreFolder() {
  if (folder_.empty()) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace ondarine
