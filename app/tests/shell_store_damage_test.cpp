/*
 * Runs read_store and write_store on real files and checks both what they return and what they
 * leave on disk. Damaged input has to give a default ShellStore and end up in app.ron.bad byte for
 * byte; sound input has to give its values and stay where it is. Each test walks a table of cases
 * in one shared folder, so files left by one case are still there for the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "shell/store_file.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also reads as an empty string, so check that it exists before
// comparing.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const fs::path& path, const std::string& bytes) {
  // Binary on both sides, or Windows would write each \n as \r\n and the byte comparison would
  // fail.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t count, std::uint32_t seed) {
  // The standard fixes this generator's output for a given seed, so a failing case repeats with
  // the same bytes.
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A store file that is not a store is kept aside with its bytes, like every other damaged file
// of the data folder, instead of being read as an empty store and overwritten at close.
TEST(ShellStoreDamage, GarbageAndRandomBytesAreSetAsideWithTheirBytes) {
  auto folder = PrivateStoreFolder::create();
  ASSERT_TRUE(folder.has_value());
  const fs::path store = folder->store();
  const fs::path aside = folder->folder() / "app.ron.bad";
  const std::string sound = store_to_text(ShellStore{5, 6, "[Window][A]\nPos=1,2\n"});

  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"text garbage", "not a store at all"},
      {"random bytes", random_bytes(4096, 7)},
      {"random bytes holding a field name", random_bytes(100, 8) + "window_x: Some(3)," + random_bytes(100, 9)},
      {"empty", ""},
      {"cut short", sound.substr(0, sound.size() / 2)},
      {"text after the store", sound + "junk"},
      {"a field twice", "(window_x: Some(1), window_x: Some(2), window_y: None, gui_memory: r#\"\"#)"},
      {"an unknown field", "(window_x: None, window_y: None, colour: 3, gui_memory: r#\"\"#)"},
      {"a position beyond an int", "(window_x: Some(99999999999), window_y: None, gui_memory: r#\"\"#)"},
      {"a memory without its closing fence", "(window_x: None, window_y: None, gui_memory: r#\"[Window][A]\n)"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    // The file set aside by the previous case would otherwise satisfy the checks below.
    fs::remove(aside);
    put_file(store, c.bytes);
    EXPECT_EQ(read_store(store), ShellStore{});
    EXPECT_FALSE(fs::exists(store));
    // Stops here when the file is missing: in the "empty" case its absence would read as "" and
    // match.
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(file_bytes(aside), c.bytes);
  }
}

TEST(ShellStoreDamage, SoundStoresReadAsBefore) {
  auto folder = PrivateStoreFolder::create();
  ASSERT_TRUE(folder.has_value());
  const fs::path store = folder->store();
  // The ## inside is harmless in the r#"..."# form, where only a quote followed by # ends the
  // text.
  const std::string memory = "[Window][Debug##Default]\nPos=60,60\nSize=400,-56\nCollapsed=0\n\n";

  const struct {
    const char* what;
    std::string text;
    ShellStore read;
  } sound[] = {
      {"as written", store_to_text(ShellStore{120, -30, memory}), ShellStore{120, -30, memory}},
      {"empty store as written", store_to_text(ShellStore{}), ShellStore{}},
      {"fields in another order, no trailing comma, other white space",
       "(gui_memory: r#\"" + memory + "\"#,\r\n\twindow_y: Some( 4 ),window_x:None)\r\n", ShellStore{std::nullopt, 4, memory}},
      {"a field left out", "(window_x: Some(-32768))", ShellStore{-32768, std::nullopt, ""}},
      // Table sections are dropped, as before.
      {"with a table section", store_to_text(ShellStore{5, 6, "[Window][A]\nPos=1,2\n[Table][0x00000001,3]\nRefScale=13\n"}),
       ShellStore{5, 6, "[Window][A]\nPos=1,2\n"}},
  };
  for (const auto& c : sound) {
    SCOPED_TRACE(c.what);
    put_file(store, c.text);
    EXPECT_EQ(read_store(store), c.read);
    EXPECT_TRUE(fs::exists(store));
    EXPECT_FALSE(fs::exists(folder->folder() / "app.ron.bad"));
  }
  // What the program writes reads back whole.
  write_store(store, ShellStore{7, 8, memory});
  // The outer parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(read_store(store), (ShellStore{7, 8, memory}));
}

}  // namespace
}  // namespace ondarine
