/*
 * Checks on real files how settings, presets, last state, collections and projects are saved, read
 * back and refused. The fixture points HOME and XDG_DATA_HOME at a throwaway folder, and the store
 * functions find their files through those process-wide variables, so a path expected by a test
 * holds only while they stay as SetUp left them. The usual path is to plant a file with write(),
 * call a loader, then look at both the returned value and what is left in the folder. Loading is
 * not read-only: a settings, presets or last-state file that cannot be read is moved to a ".bad"
 * name, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "json/reader.hpp"
#include "platform/platform.hpp"
#include "store/data_dir.hpp"
#include "store/file_text.hpp"
#include "store/preset_ids.hpp"
#include "store/presets_file.hpp"
#include "store/settings_file.hpp"
#include "store/state_files.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// Each test gets its own home and data root, so no test touches the user's real files.
class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous runs apart, and the test name keeps tests of one run
    // apart.
    home_ = platform::temp_dir() / ("ondarine-store-test-" + std::to_string(platform::process_id()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown may have left a folder of this
    // very name.
    fs::remove_all(home_);
    // The data folder below it is deliberately not made here: several tests check that the store
    // creates it.
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
  }
  // The environment is not restored. Tests that unset HOME or XDG_DATA_HOME rely on the next SetUp
  // to set them again.
  void TearDown() override { fs::remove_all(home_); }

  // Builds the path by hand instead of asking data_dir(), so it creates nothing and stays an
  // independent expectation. It ignores later changes to the environment.
  fs::path folder() const { return home_ / "data" / "Ondarine"; }

  // A failed ASSERT here leaves this helper only; the calling test is marked failed but runs on.
  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::write_file_atomic(path, text).has_value());
  }
  // A failed read yields a marker text, so that a comparison with the expected content fails
  // legibly. Files above 1 GiB (2 to the power 30) count as failed too.
  static std::string read(const fs::path& path) {
    auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
  }
  // Every entry of the data folder, to see that no temporary file stays behind.
  std::vector<std::string> entries() const {
    // The iterator throws if the folder does not exist, so a load or save must have created it
    // first.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Collection and project files are put directly in here, outside folder(), so they never show up
  // in entries().
  fs::path home_;
};

TEST_F(StoreFiles, NoFilesGiveTheDefaultsAndTheFolderIsCreated) {
  Settings expected = default_settings(UiLang::En);
  EXPECT_EQ(load_settings(), expected);
  EXPECT_TRUE(load_presets().empty());
  EXPECT_FALSE(load_last_state().has_value());
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_TRUE(entries().empty());

  ::setenv("LANG", "fr_FR.UTF-8", 1);
  ::setenv("LC_ALL", "en_US", 1);
  // No settings file was written by the first load, so the language is worked out afresh: with
  // LANG French and LC_ALL English, LANG wins.
  EXPECT_EQ(load_settings().lang, UiLang::Fr);
  ::unsetenv("LANG");
  EXPECT_EQ(default_settings().lang, UiLang::En);
}

TEST_F(StoreFiles, SettingsAreSavedAtomicallyAndReadBack) {
  Settings s = default_settings();
  s.theme = UiTheme::Light;
  s.recent = {"/images/a.png"};
  s.window_w = 1600.0f;
  save_settings(s);
  EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
  // Pins the written form: two-space indent, language before theme, enum values as bare names.
  EXPECT_TRUE(read(folder() / "settings.json").starts_with("{\n  \"lang\": \"En\",\n  \"theme\": \"Light\",\n"));
  EXPECT_EQ(load_settings(), s);
}

TEST_F(StoreFiles, SettingsFileWithByteOrderMarksAndEnumForms) {
  // Three accepted forms: repeated byte order marks before the text, an enum value as an object
  // with a null member, and the whole settings as an array read by position, language first and
  // theme second, as in the saved order.
  const struct {
    std::string_view text;
    UiTheme theme;
    UiLang lang;
  } cases[] = {{"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"theme\": \"Light\"}", UiTheme::Light, UiLang::En},
               {"{\"theme\": {\"Light\": null}, \"lang\": \"Fr\"}", UiTheme::Light, UiLang::Fr},
               {"[{\"Fr\": null}, \"Light\"]", UiTheme::Light, UiLang::Fr}};
  for (const auto& c : cases) {
    write(folder() / "settings.json", c.text);
    const Settings s = load_settings();
    EXPECT_EQ(s.theme, c.theme) << c.text;
    EXPECT_EQ(s.lang, c.lang) << c.text;
    // Fields absent from the text take their defaults.
    EXPECT_EQ(s.left_tab, "pat");
  }
}

TEST_F(StoreFiles, UnreadableSettingsGiveDefaultsAndAreKeptAside) {
  // This is well-formed JSON, but "light" is not the "Light" that saving writes. Nothing is taken
  // from the file, and it is moved whole.
  write(folder() / "settings.json", "{\"theme\": \"light\", \"rulers\": false}");
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(read(folder() / "settings.json.bad"), "{\"theme\": \"light\", \"rulers\": false}");
  EXPECT_FALSE(fs::exists(folder() / "settings.json"));
}

TEST_F(StoreFiles, UnreadablePresetsAreKeptAsideNotOverwritten) {
  // The closing "]}" is left off. The complete preset inside is not salvaged.
  const std::string damaged = "{\"app\": \"ondarine\", \"collection\": [{\"id\": \"1\", \"name\": \"mine\"}";
  write(folder() / "presets.json", damaged);
  EXPECT_TRUE(load_presets().empty());

  UserPreset p;
  p.id = "2";
  p.name = "new";
  // The load above has already moved the damaged file away, so this save starts a new presets.json
  // and cannot destroy the old text.
  ASSERT_TRUE(save_presets({p}));
  EXPECT_EQ(read(folder() / "presets.json.bad"), damaged);
  ASSERT_EQ(load_presets().size(), 1u);
  EXPECT_EQ(load_presets()[0].name, "new");

  // A second damaged file does not replace the first copy.
  write(folder() / "presets.json", "\xff\xfe");
  EXPECT_TRUE(load_presets().empty());
  EXPECT_EQ(read(folder() / "presets.json.bad"), damaged);
  // Numbering goes from ".bad" straight to ".bad-2".
  EXPECT_EQ(read(folder() / "presets.json.bad-2"), "\xff\xfe");
}

#if !defined(_WIN32)
// Files within their size limit whose few bytes stand for far more values than memory should
// hold for them: each is refused as unreadable, the stored ones kept aside as damaged ones are,
// and the program goes on.
TEST_F(StoreFiles, FilesThatAskMoreMemoryThanTheirSizeAllowsAreRefusedNotFatal) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // A sixteenth of the largest text, with room for all that its allowance lets it keep.
  const std::size_t size = max_json_text_bytes / 16;
  // Joins units with commas while one more still fits within size. With size 20, head "[", unit
  // "{}" and tail "]", the text grows 3, 6, up to 18, where another would need 22, and ends at 19
  // bytes.
  const auto repeated = [&](const std::string& head, const std::string& unit, const std::string& tail) {
    std::string text = head + unit;
    while (text.size() + unit.size() + 1 + tail.size() <= size) text += "," + unit;
    return text + tail;
  };
  // Each "{}" and its comma take three bytes of text but stand for a whole object with all its
  // fields. These two files are expected to be set aside, so their texts are kept for the
  // comparison at the end.
  const std::map<std::string, std::string> stored = {
      {"presets.json", repeated("{\"app\":\"ondarine\",\"collection\":[", "{}", "]}")},
      {"last-state.json", repeated("{\"img\":{\"platePat\":[", "{}", "]}}")},
  };
  for (const auto& [name, text] : stored) write(folder() / name, text);
  // Empty texts cost less than the allowance asks of each byte: the settings are read.
  write(folder() / "settings.json", repeated("{\"recent\":[", "\"\"", "]}"));
  const fs::path collection = home_ / "collection.json";
  write(collection, repeated("{\"collection\":[", "[]", "]}"));
  const fs::path project = home_ / "projet.json";
  write(project, repeated("{\"app\":\"ondarine\",\"img\":{\"platePat\":[", "null", "]}}"));
  // The reader's own allowance, a fixed floor plus a share per text byte, and 16 further bytes per
  // text byte on top. A reader that keeps to its allowance thus reports an error before address
  // space runs out.
  const std::uint64_t headroom =
      JsonReader::kept_bytes_floor + JsonReader::kept_bytes_per_text_byte * size + std::uint64_t{16} * size;
  // The outcomes come back as one string and are checked outside the bounded run.
  const std::string ended = test_support::under_address_limit(headroom, [&] {
    std::string seen;
    seen += load_presets().empty() ? "presets: none" : "presets: some";
    seen += load_settings() == default_settings() ? ", settings: defaults" : ", settings: read";
    seen += load_last_state() ? ", last state: read" : ", last state: none";
    std::vector<UserPreset> mine;
    const auto imported = import_collection_file(collection, mine);
    // Cuts the message before " at ", dropping the position. If that is not found, substr gets
    // npos and keeps the whole message.
    seen += ", import: " + (imported ? std::string("read") : imported.error().substr(0, imported.error().find(" at ")));
    const auto opened = read_project_file(project);
    seen += ", project: " + (opened ? std::string("read") : opened.error().substr(0, opened.error().find(" at ")));
    return seen;
  });
  EXPECT_EQ(ended,
            "presets: none, settings: read, last state: none, import: memory limit exceeded, "
            "project: memory limit exceeded");
  for (const auto& [name, text] : stored) {
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch does not print the huge
    // texts.
    EXPECT_TRUE(read(folder() / (name + ".bad")) == text) << name << " was not kept aside as it was";
    EXPECT_FALSE(fs::exists(folder() / name)) << name;
  }
}
#endif

TEST_F(StoreFiles, DamagedLastStateGivesNothingAndIsKeptAside) {
  State state;
  state.pat.mode = "sp";
  save_last_state(state);
  const std::string whole = read(folder() / "last-state.json");
  // An empty file counts as damage, unlike a missing one. In the UTF-8 case, C3 opens a two-byte
  // sequence that 28 cannot continue.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"one byte short", whole.substr(0, whole.size() - 1)},
      {"empty", ""},
      {"not UTF-8", "{\"pat\": {\"mode\": \"\xC3\x28\"}}"},
      {"wrong type", "{\"pat\": 12}"},
      {"too deep", std::string(500, '[') + std::string(500, ']')},
      {"trailing text", whole + "x"},
  };
  int copies = 0;
  for (const auto& c : cases) {
    write(folder() / "last-state.json", c.text);
    EXPECT_FALSE(load_last_state().has_value()) << c.what;
    ++copies;
    // Each case adds one copy: the first is ".bad", the sixth ".bad-6". The oversized file below
    // then becomes ".bad-7", and ".bad-8" must not appear.
    const fs::path aside = folder() / (copies == 1 ? std::string("last-state.json.bad")
                                                   : "last-state.json.bad-" + std::to_string(copies));
    EXPECT_EQ(read(aside), c.text) << c.what;
    EXPECT_FALSE(fs::exists(folder() / "last-state.json")) << c.what;
  }
  // Too large to be read at all: set aside as well (a sparse file, so the test stays light).
  write(folder() / "last-state.json", "{}");
  // One byte over the limit, the smallest size that is too large.
  fs::resize_file(folder() / "last-state.json", max_json_text_bytes + 1);
  EXPECT_FALSE(load_last_state().has_value());
  EXPECT_EQ(fs::file_size(folder() / ("last-state.json.bad-" + std::to_string(copies + 1))), max_json_text_bytes + 1);
  // A missing file is no damage: nothing to keep.
  EXPECT_FALSE(load_last_state().has_value());
  EXPECT_FALSE(fs::exists(folder() / ("last-state.json.bad-" + std::to_string(copies + 2))));
}

TEST_F(StoreFiles, PastAHundredCopiesTheOldestCopyMakesRoom) {
  const fs::path settings = folder() / "settings.json";
  const auto now = fs::file_time_type::clock::now();
  auto copy_path = [&](int n) {
    return folder() / (n == 1 ? std::string("settings.json.bad") : "settings.json.bad-" + std::to_string(n));
  };
  // A hundred copies, the 37th the oldest; the others a minute apart.
  for (int n = 1; n <= 100; ++n) {
    write(copy_path(n), "copy " + std::to_string(n));
    // Set after the write, which would otherwise leave a fresh time. Copy 1 is 199 minutes old,
    // copy 100 is 100 minutes old, and copy 37 is 1000.
    fs::last_write_time(copy_path(n), now - std::chrono::minutes(n == 37 ? 1000 : 200 - n));
  }
  write(settings, "{damaged");
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_FALSE(fs::exists(settings));
  // The new copy takes over the name of the oldest one instead of getting number 101.
  EXPECT_EQ(read(copy_path(37)), "{damaged");
  EXPECT_EQ(read(copy_path(36)), "copy 36");
  EXPECT_FALSE(fs::exists(folder() / "settings.json.bad-101"));

  // Next time the oldest is the first copy (199 minutes old).
  write(settings, "{damaged again");
  EXPECT_EQ(load_settings(), default_settings());
  // Copy 37 now holds a file written moments ago, so it is no longer the oldest.
  EXPECT_EQ(read(copy_path(1)), "{damaged again");
  EXPECT_EQ(read(copy_path(37)), "{damaged");
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder())) count += entry.path().filename().string().starts_with("settings.json");
  // settings.json itself has been moved away, so the prefix matches the copies alone.
  EXPECT_EQ(count, 100u);
}

TEST_F(StoreFiles, PresetsAndLastStateReadBack) {
  std::vector<UserPreset> presets(2);
  presets[0].id = "a";
  presets[0].img = ImgParams{};
  presets[1].id = "b";
  presets[1].scope = "pat";
  ASSERT_TRUE(save_presets(presets));
  EXPECT_EQ(load_presets(), presets);

  State state;
  state.pat.mode = "sp";
  state.batch.fps = 30.0f;
  save_last_state(state);
  EXPECT_EQ(load_last_state(), state);
  EXPECT_EQ(entries(), (std::vector<std::string>{"last-state.json", "presets.json"}));

  // A partial state is accepted, and all that it leaves out equals a default State. The same text
  // without its last brace, below, gives nothing at all, not a scale of 50.
  write(folder() / "last-state.json", "\xEF\xBB\xBF{\"img\": {\"scale\": 50}}");
  State only_img;
  only_img.img.scale = 50.0f;
  EXPECT_EQ(load_last_state(), only_img);
  write(folder() / "last-state.json", "{\"img\": {\"scale\": 50}");
  EXPECT_FALSE(load_last_state().has_value());
}

TEST_F(StoreFiles, CollectionFilesImportAndExport) {
  std::vector<UserPreset> mine(1);
  mine[0].id = "1";
  const fs::path file = home_ / "ondarine_collection.json";
  // The entry with an empty id is added under a new one; the entry with id "1" is already in the
  // list and is skipped. Hence one added, two in total.
  write(file, "\xEF\xBB\xBF[{\"id\": \"\", \"name\": \"fresh\"}, {\"id\": \"1\"}]");
  auto added = import_collection_file(file, mine);
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(*added, 1u);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_FALSE(mine[1].id.empty());
  EXPECT_NE(mine[1].id, "1");

  ASSERT_TRUE(export_collection_file(file, mine).has_value());
  std::vector<UserPreset> other;
  EXPECT_EQ(import_collection_file(file, other).value_or(0), 2u);
  // Ids survive the round trip: importing into an empty list does not renumber.
  EXPECT_EQ(other, mine);

  // The scope is a number where text belongs. The import fails as a whole and leaves the target
  // list as it was.
  write(file, "[{\"id\": \"9\", \"scope\": 1}]");
  EXPECT_FALSE(import_collection_file(file, other).has_value());
  EXPECT_EQ(other, mine);
  auto missing = import_collection_file(home_ / "none.json", other);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with((home_ / "none.json").string() + " : "));
}

TEST_F(StoreFiles, ProjectFilesWithTiles) {
  State state;
  state.pat.mode = "cu";
  const fs::path file = home_ / "ondarine_demo.json";
  ASSERT_TRUE(write_project_file(file, state, CustomTileValues{{0.0f, 0.5f, 1.0f, 0.25f}, "t.png", 2, 2}).has_value());
  // Tile values are stored as rounded bytes in base64: 0, 0.5, 1 and 0.25 become 0, 128, 255 and
  // 64, which encode to this text.
  EXPECT_NE(read(file).find("\"data\": \"AID/QA==\""), std::string::npos);
  auto load = read_project_file(file);
  ASSERT_TRUE(load.has_value()) << load.error();
  EXPECT_EQ(load->state, state);
  ASSERT_TRUE(load->custom_tile.has_value());
  // The round trip is not exact: 0.5 was stored as 128 and returns as about 0.502.
  EXPECT_EQ(load->custom_tile->values[1], 128.0f / 255.0f);

  // A project without an "app" entry is accepted, whereas the differently cased name below is
  // refused.
  write(file, "\xEF\xBB\xBF\xEF\xBB\xBF{\"pat\": {\"mode\": \"am\"}}");
  load = read_project_file(file);
  ASSERT_TRUE(load.has_value()) << load.error();
  EXPECT_EQ(load->state.pat.mode, "am");
  EXPECT_FALSE(load->custom_tile.has_value());

  write(file, "{\"app\": \"Ondarine\"}");
  EXPECT_FALSE(read_project_file(file).has_value());
  // The tile data lacks its "==" padding. Only the tile is dropped, with the reason in tile_error;
  // the project still loads.
  write(file, "{\"app\": \"ondarine\", \"customTile\": {\"w\": 2, \"h\": 2, \"data\": \"AID/QA\", \"name\": \"\"}}");
  load = read_project_file(file);
  ASSERT_TRUE(load.has_value());
  EXPECT_FALSE(load->custom_tile.has_value());
  EXPECT_FALSE(load->tile_error.empty());
}

TEST_F(StoreFiles, DataFolderFollowsXdgThenHomeAndIsCreated) {
  EXPECT_EQ(data_dir(), home_ / "data" / "Ondarine");
  EXPECT_TRUE(fs::is_directory(home_ / "data" / "Ondarine"));

  ::unsetenv("XDG_DATA_HOME");
  // The second call follows the changed environment, so the folder must not be cached between
  // calls.
  EXPECT_EQ(data_dir(), home_ / ".local" / "share" / "Ondarine");
  EXPECT_TRUE(fs::is_directory(home_ / ".local" / "share" / "Ondarine"));
}

TEST_F(StoreFiles, DataFolderFallsBackToTheCurrentFolder) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const fs::path previous = fs::current_path();
  // The fallback creates its folder in the current directory, so the test moves into the throwaway
  // home first.
  fs::current_path(home_);
  const fs::path dir = data_dir();
  const bool created = fs::is_directory(home_ / "Ondarine");
  // The current directory belongs to the whole process. It is restored before any check, and
  // before TearDown deletes the folder.
  fs::current_path(previous);
  EXPECT_EQ(dir, fs::path(".") / "Ondarine");
  EXPECT_TRUE(created);
}

TEST_F(StoreFiles, DataFolderThatCannotBeCreatedIsStillReturned) {
  // A file where the folder should be: no exception, no report, the same path.
  ASSERT_TRUE(platform::write_file_atomic(home_ / "data", std::string_view("x")).has_value());
  EXPECT_EQ(data_dir(), home_ / "data" / "Ondarine");
  EXPECT_FALSE(fs::is_directory(home_ / "data" / "Ondarine"));
}

TEST(PresetIds, ConsecutiveIdsAreDistinctAndDatesAreIsoForm) {
  const std::string a = new_preset_id();
  // Made back to back, so the ids must differ even when the clock has hardly moved.
  const std::string b = new_preset_id();
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 14u);
  const std::string today = today_string();
  // Fatal if wrong, because the next lines index into the string. Four digits, two, and two with
  // two dashes make 10.
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
}

}  // namespace
}  // namespace ondarine
