// The window shell's own store: where the window was and the GUI toolkit's memory (window and
// panel state), kept in one small text file in a RON-like form. A missing file gives an empty
// store; a file that cannot be used is set aside and an empty store taken; writes ignore
// failures (the store is a convenience, not user data).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondarine {

struct ShellStore {
  std::optional<int> window_x;  // screen position of the window's inner top-left corner
  std::optional<int> window_y;
  std::string gui_memory;       // the toolkit's settings text

  friend bool operator==(const ShellStore&, const ShellStore&) = default;
};

std::string store_to_text(const ShellStore& store);
// Unknown or malformed parts are skipped; what is readable is kept.
ShellStore store_from_text(std::string_view text);

// The part of the toolkit's memory that is handed back to it: the "[Window]" sections, whose
// lines may only be "Pos=x,y", "Size=w,h" (16-bit numbers) and "Collapsed=0|1". "[Table]"
// sections are dropped (the program's tables keep nothing worth remembering, and the toolkit's
// reader trusts their column count blindly); their header must still name a count of 1 to 64.
// Nothing when anything else is there: a line outside a section, another section type, a
// malformed header or line.
std::optional<std::string> checked_gui_memory(std::string_view memory);

// The store of a whole, well-formed text (the form store_to_text writes, white space aside), with
// the toolkit's memory checked and the window position within 16-bit numbers; nothing when the
// store cannot be used, garbage and stray bytes included.
std::optional<ShellStore> usable_store(std::string_view text);

// The store of the file; empty when it is missing. A file that cannot be used (unreadable, over
// 1 MiB, failing usable_store) is set aside like a damaged settings file, and the store is empty.
ShellStore read_store(const std::filesystem::path& path);
void write_store(const std::filesystem::path& path, const ShellStore& store);

// "app.ron" in the data folder.
std::filesystem::path store_path();

// A screenshot run's own folder for the store, made afresh under the temporary folder for this
// run alone and removed with its content when the object goes, so such a run neither touches
// the user's window state nor reads a store another run or user left.
class PrivateStoreFolder {
 public:
  static std::optional<PrivateStoreFolder> create();
  PrivateStoreFolder(PrivateStoreFolder&& other) noexcept;
  PrivateStoreFolder& operator=(PrivateStoreFolder&&) = delete;
  ~PrivateStoreFolder();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path store() const { return folder_ / "app.ron"; }

 private:
  PrivateStoreFolder() = default;
  std::filesystem::path folder_;
};

}  // namespace ondarine
