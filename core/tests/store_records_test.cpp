/*
 * Checks the JSON texts of settings, preset collections, the factory preset list and projects, in
 * both directions. Writers are compared with exact text or with its beginning and end, so key
 * order, two-space indentation and the lack of a final line break are part of the format. Readers
 * return either a value or an error text, and the tests fix what they tolerate, such as absent
 * keys, unknown keys and array forms, and what they refuse. Project tests also cover a tile that
 * cannot be used, which must not stop the rest from loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/record_json.hpp"
#include "store/project_text.hpp"
#include "store/settings.hpp"
#include "store/user_presets.hpp"

namespace ondarine {
namespace {

TEST(SettingsText, DefaultsAreWrittenWithFifteenKeysInOrder) {
  // Whole floats keep their ".0" and empty lists stay on one line. The text is compared as a
  // whole, so a new, renamed or moved key has to be changed here as well.
  const std::string expected =
      "{\n"
      "  \"lang\": \"En\",\n"
      "  \"theme\": \"Dark\",\n"
      "  \"rulers\": true,\n"
      "  \"minimap\": true,\n"
      "  \"hide_left\": false,\n"
      "  \"hide_right\": false,\n"
      "  \"left_tab\": \"pat\",\n"
      "  \"timeline\": true,\n"
      "  \"right_tab\": \"img\",\n"
      "  \"lib_tab\": \"factory\",\n"
      "  \"lib_scope\": \"all\",\n"
      "  \"recent\": [],\n"
      "  \"recent_presets\": [],\n"
      "  \"window_w\": 1360.0,\n"
      "  \"window_h\": 860.0\n"
      "}";
  EXPECT_EQ(settings_to_json(default_settings(UiLang::En)), expected);
}

TEST(SettingsText, EveryFieldReadsBack) {
  // The settings start in French while the reader below is given English as its fallback, so a
  // language that was not written or not read would show up as a difference.
  Settings s = default_settings(UiLang::Fr);
  s.theme = UiTheme::Light;
  s.rulers = false;
  s.hide_right = true;
  s.left_tab = "presets";
  s.lib_scope = "full";
  // The backslashes and quotes must be escaped in the text, while the accented letters are written
  // as they are.
  s.recent = {"C:\\images\\été.png", "/tmp/a \"b\".png"};
  s.recent_presets = {"am_round", "17092511990003"};
  s.window_w = 1500.5f;
  // 0.1 has no exact binary form, so the written digits must be enough to give back the very same
  // float.
  s.window_h = 0.1f;
  const std::string text = settings_to_json(s);
  EXPECT_NE(text.find("  \"recent\": [\n    \"C:\\\\images\\\\été.png\",\n"), std::string::npos) << text;
  auto back = parse_settings(text, UiLang::En);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SettingsText, MissingKeysTakeTheDefaultsAndTheGivenLanguage) {
  // The text names no language, so running both values shows that the result follows the argument
  // and not a fixed default.
  for (const UiLang lang : {UiLang::Fr, UiLang::En}) {
    auto s = parse_settings(R"({"theme": "Light"})", lang);
    ASSERT_TRUE(s.has_value()) << s.error();
    Settings expected = default_settings(lang);
    expected.theme = UiTheme::Light;
    EXPECT_EQ(*s, expected);
  }
}

TEST(SettingsText, ReaderCasesFromTheFileForms) {
  std::string many_recent = R"({"recent": [)";
  // Builds the entries p0 to p24, with a comma before each one except the first.
  for (int i = 0; i < 25; ++i) many_recent += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  many_recent += "]}";

  struct Case {
    std::string text;
    bool ok;
    UiLang lang;
    UiTheme theme;
    bool rulers;
  };
  // An enum may be a plain string or an object with its name as the single key and null as the
  // value. The array form fills fields by position: language, theme, rulers. Unknown keys are
  // skipped whatever they hold, but a repeated known key, a different letter case, a number for a
  // boolean or text after the end refuses the whole input. Refused rows leave the remaining
  // columns empty because those are not compared.
  const Case cases[] = {
      {R"({"theme": {"Light": null}})", true, UiLang::Fr, UiTheme::Light, true},
      {R"({"lang": {"En": null}, "theme": "Dark"})", true, UiLang::En, UiTheme::Dark, true},
      {R"(["En", "Light", false])", true, UiLang::En, UiTheme::Light, false},
      {R"({"rulers": false, "zoom": [1, {"x": null}]})", true, UiLang::Fr, UiTheme::Dark, false},
      {R"({"theme": "light"})", false, {}, {}, {}},
      {R"({"lang": "en"})", false, {}, {}, {}},
      {R"({"lang": "English"})", false, {}, {}, {}},
      {R"({"lang": null})", false, {}, {}, {}},
      {R"({"theme": {"Light": 0}})", false, {}, {}, {}},
      {R"({"theme": {"Light": null, "Dark": null}})", false, {}, {}, {}},
      {R"({"theme": {}})", false, {}, {}, {}},
      {R"({"theme": ["Light"]})", false, {}, {}, {}},
      {R"({"rulers": true, "rulers": false})", false, {}, {}, {}},
      {R"({"rulers": 0})", false, {}, {}, {}},
      {R"({"theme": "Light"} x)", false, {}, {}, {}},
      {R"("Light")", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    auto s = parse_settings(c.text, UiLang::Fr);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->lang, c.lang) << c.text;
    EXPECT_EQ(s->theme, c.theme) << c.text;
    EXPECT_EQ(s->rulers, c.rulers) << c.text;
    EXPECT_EQ(s->window_w, 1360.0f) << c.text;
  }
  auto long_list = parse_settings(many_recent, UiLang::Fr);
  ASSERT_TRUE(long_list.has_value());
  ASSERT_EQ(long_list->recent.size(), 25u);
  // The reader keeps a list of 25 whole and does not shorten it.
  EXPECT_EQ(long_list->recent[24], "p24");
}

// Leaves the other fields at their defaults, so comparing a parsed preset with this one also
// checks what absent keys turn into.
UserPreset preset(std::string id, std::string name) {
  UserPreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(Collections, PresetWithOnlyIdAndNameTakesDefaultsAndImgIsLeftOutWhenAbsent) {
  // The only difference from the accepted text below is the numeric "app", so the refusal cannot
  // come from the null image.
  auto c = parse_collection(R"({"collection": [{"id": "1", "name": "a", "img": null}], "app": 3.5e0})");
  EXPECT_FALSE(c.has_value()) << "app must be a string";
  c = parse_collection(R"({"collection": [{"id": "1", "name": "a", "img": null}]})");
  ASSERT_TRUE(c.has_value()) << c.error();
  ASSERT_EQ(c->collection.size(), 1u);
  EXPECT_EQ(c->collection[0], preset("1", "a"));

  const std::string text = collection_text(c->collection);
  EXPECT_TRUE(text.starts_with("{\n  \"app\": \"ondarine\",\n  \"collection\": [\n    {\n      \"id\": \"1\",\n"))
      << text;
  // An absent image is left out of the text instead of being written as null, though the reader
  // above accepts null.
  EXPECT_EQ(text.find("\"img\""), std::string::npos);
  EXPECT_NE(text.find("\"scope\": \"all\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n      \"created\": \"\"\n    }\n  ]\n}")) << text;
}

TEST(Collections, PresetsWithImageSettingsReadBackInOrder) {
  std::vector<UserPreset> list{preset("2", "with image"), preset("1", "pattern only")};
  // Only the first preset gets image settings, so the list comparison covers both the present and
  // the absent form, as well as the order.
  list[0].img = ImgParams{};
  list[0].img->scale = 50.0f;
  list[0].created = "2024-02-29";
  list[0].pat.mode = "am";
  list[1].scope = "pat";
  auto back = parse_collection(collection_text(list));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->app, "ondarine");
  EXPECT_EQ(back->collection, list);
  // The array form: the app text, then the list.
  auto array_form = parse_collection(R"(["other", [{"id": "9"}]])");
  // The entry has an id but no name, and that is enough for it to be read.
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_EQ(array_form->collection.size(), 1u);
}

TEST(Collections, ImportGivesEmptyIdsNewOnesAndSkipsIdsAlreadyPresent) {
  std::vector<UserPreset> list{preset("10", "kept")};
  int made = 0;
  // The counter is captured by reference and runs on across the merges, which makes the new ids
  // predictable: the first is "new0".
  const auto new_id = [&made] { return "new" + std::to_string(made++); };

  // A raw string does not process escapes, so the byte order mark is a separate literal joined in
  // front. The text is a bare list, without the object around it that collection_text writes.
  auto imported = read_import_text("\xEF\xBB\xBF" R"([{"id": "", "name": "fresh"}, {"id": "10", "name": "dup"}])");
  ASSERT_TRUE(imported.has_value()) << imported.error();
  // The return value counts the presets added: the one with the empty id gets a new id, and the
  // "dup" one is skipped because "10" is already in the list. The existing preset keeps its name.
  EXPECT_EQ(merge_imported_presets(*imported, list, new_id), 1u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "kept");
  EXPECT_EQ(list[1].id, "new0");
  EXPECT_EQ(list[1].name, "fresh");

  // Both entries share an id that the list does not hold yet. Once the first is added the second
  // counts as a duplicate, so "x" stays and "y" is dropped. The different app text does not stop
  // the import.
  imported = read_import_text(R"({"app": "gisbelt", "collection": [{"id": "7", "name": "x"}, {"id": "7", "name": "y"}]})");
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(merge_imported_presets(*imported, list, new_id), 1u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].name, "x");

  imported = read_import_text("[]");
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(merge_imported_presets(*imported, list, new_id), 0u);
  EXPECT_EQ(list.size(), 3u);

  // One wrong entry refuses the whole import, even when the entry before it is sound, and so does
  // anything after the end of the list.
  for (const char* bad : {R"([{"id": "1", "scope": 3}])", R"({"collection": [{"id": "1"}, 5]})", "{", "[] []"})
    EXPECT_FALSE(read_import_text(bad).has_value()) << bad;
}

TEST(Collections, FactoryPresetListNeedsEveryKeyAndNoByteOrderMark) {
  // Surrounding spaces, an unknown key and the array form are accepted. Here a null image counts
  // as given, while leaving the key out, as below, is an error.
  auto list = parse_factory_preset_list(R"(  [{"key": "a", "pat": {"mode": "am"}, "img": {}, "note": 1}, ["b", {}, null]] )");
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].key, "a");
  EXPECT_EQ((*list)[0].pat["mode"], "am");
  EXPECT_EQ((*list)[1].key, "b");

  auto missing = parse_factory_preset_list(R"([{"key": "a", "pat": {}}])");
  ASSERT_FALSE(missing.has_value());
  // Only the beginning is compared, so the column number is left open.
  EXPECT_TRUE(missing.error().starts_with("missing field `img` at line 1 column ")) << missing.error();
  auto short_array = parse_factory_preset_list(R"([["a", {}]])");
  ASSERT_FALSE(short_array.has_value());
  EXPECT_TRUE(short_array.error().starts_with("invalid length 2, expected struct FactoryPreset with 3 elements"))
      << short_array.error();
  // The mark that read_import_text accepts in front of a list is refused by this reader.
  EXPECT_FALSE(parse_factory_preset_list("\xEF\xBB\xBF[]").has_value());
}

TEST(ProjectText, CustomTileOfQuartersIsStoredAsBase64AndReadBack) {
  State state;
  state.pat.mode = "cu";
  const CustomTileValues tile{{0.0f, 0.5f, 1.0f, 0.25f}, "quarters.png", 2, 2};
  // The tile is passed beside the state, which does not carry its pixels.
  const std::string text = write_project_json(state, tile);
  EXPECT_TRUE(text.starts_with("{\n  \"app\": \"ondarine\",\n  \"version\": 2,\n  \"pat\": {\n")) << text;
  EXPECT_TRUE(text.ends_with(
      "  \"customTile\": {\n    \"w\": 2,\n    \"h\": 2,\n    \"data\": \"AID/QA==\",\n    \"name\": \"quarters.png\"\n  }\n}"))
      << text;
  auto load = parse_project(text);
  ASSERT_TRUE(load.has_value()) << load.error();
  EXPECT_EQ(load->state, state);
  ASSERT_TRUE(load->custom_tile.has_value());
  // The stored bytes hold steps of 1/255, so 0.5 comes back as 128/255 and the values cannot be
  // compared with the original tile.
  EXPECT_EQ(load->custom_tile->values, (std::vector<float>{0.0f, 128.0f / 255.0f, 1.0f, 64.0f / 255.0f}));
  EXPECT_EQ(load->custom_tile->name, "quarters.png");
  EXPECT_TRUE(load->tile_error.empty());

  // The mode is still "cu" here, so the key depends only on whether a tile is passed.
  const std::string without = write_project_json(state, std::nullopt);
  EXPECT_EQ(without.find("customTile"), std::string::npos);
  EXPECT_TRUE(without.ends_with("\n  }\n}"));
}

TEST(ProjectText, IdentifierIsCheckedAndVersionIgnored) {
  // The app text may be absent, but if given it must match an accepted name exactly, including
  // letter case and spaces. The version may be any whole number from 0 to 4294967295 and has no
  // influence on the reading. A tile object without its name is malformed and refuses the whole
  // project, unlike the tiles in the next test.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({})", true},
      {R"({"version": 7, "pat": {"mode": "am"}})", true},
      {R"({"app": "ondarine", "version": 4294967295})", true},
      {R"({"app": "gisbelt"})", true},
      {R"({"app": "vantorelo", "customTile": null})", true},
      {R"(["ondarine", 2, {"mode": "am"}])", true},
      {R"({"app": "Ondarine"})", false},
      {R"({"app": "ondarine "})", false},
      {R"({"app": ""})", false},
      {R"({"version": 2.5})", false},
      {R"({"version": -1})", false},
      {R"({"app": "ondarine", "app": "ondarine"})", false},
      {R"({"customTile": {"w": 1, "h": 1, "data": "AA=="}})", false},
      {R"({} {})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_project(c.text).has_value(), c.ok) << c.text;
  auto seven = parse_project(R"({"version": 7, "pat": {"mode": "am"}})");
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(seven->state.pat.mode, "am");
  EXPECT_EQ(seven->state.img, ImgParams{});
}

TEST(ProjectText, UnusableTileIsDroppedAndSaidSoWhileTheRestLoads) {
  // These tiles have all four keys with the right types, so the JSON itself is sound and only the
  // content fails. "AID/QA==" holds 4 bytes where 3 x 2 needs 6. The "\n" in the last row becomes
  // a real line break when the JSON is read, and base64 refuses it.
  for (const char* tile : {R"({"w": 2, "h": 2, "data": "AID/QA", "name": "no padding"})",
                           R"({"w": 3, "h": 2, "data": "AID/QA==", "name": "short"})",
                           R"({"w": 0, "h": 0, "data": "", "name": "empty"})",
                           R"({"w": 2, "h": 2, "data": "AID/QA==\n", "name": "white space"})"}) {
    const std::string text = std::string(R"({"pat": {"mode": "cu"}, "customTile": )") + tile + "}";
    auto load = parse_project(text);
    ASSERT_TRUE(load.has_value()) << text;
    EXPECT_EQ(load->state.pat.mode, "cu");
    EXPECT_FALSE(load->custom_tile.has_value()) << tile;
    EXPECT_FALSE(load->tile_error.empty()) << tile;
  }
}

}  // namespace
}  // namespace ondarine
