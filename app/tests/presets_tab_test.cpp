// The presets library: cards built, searched and scoped, recent ones ordered, the details of a
// picked preset, and the card grid and save row in a headless toolkit context.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui_harness.hpp"

#include "chrome/quick_menu.hpp"
#include "panels/library_cards.hpp"
#include "panels/library_tab.hpp"
#include "presets/factory_presets.hpp"
#include "thumbs/thumb_cache.hpp"
#include "ui/kit/text_case.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

using testing::ImGuiHarness;

UserPreset user(std::string id, std::string name, std::string scope) {
  UserPreset preset;
  preset.id = std::move(id);
  preset.name = std::move(name);
  preset.scope = std::move(scope);
  return preset;
}

std::vector<std::string> ids(const std::vector<LibraryCard>& cards) {
  std::vector<std::string> list;
  for (const LibraryCard& card : cards) list.push_back(card.id);
  return list;
}

struct Library {
  UiTexts texts = UiTexts::create(UiLang::En);
  std::vector<FactoryPreset> factory = load_factory_presets();
  std::vector<UserPreset> users{user("u1", "\xC3\xA9t\xC3\xA9 doux", "all"),       // "été doux"
                                user("u2", "Trame Fine", "pat"),
                                user("u3", "\xC3\x89" "CLAT", "pat")};               // "ÉCLAT"
  std::vector<std::string> recent;

  std::vector<LibraryCard> shown(const std::string& tab, const std::string& search, const std::string& scope) {
    std::vector<LibraryCard> cards = library_cards(tab, factory, users, recent, texts);
    filter_preset_list(cards, to_lower(search), scope);
    return cards;
  }
};

TEST(LibraryCards, SearchAndScope) {
  Library lib;
  ASSERT_EQ(lib.factory.size(), 20u);
  const std::string stipple_title = factory_title(lib.texts, "stipple");
  const struct {
    const char* tab;
    std::string search;
    const char* scope;
    std::vector<std::string> ids;
  } cases[] = {
      // Both sides are lower-cased, across accents: "É" finds "é" and "é" finds "É".
      {"user", "\xC3\x89T\xC3\x89", "all", {"u1"}},
      {"user", "\xC3\xA9" "clat", "all", {"u3"}},
      {"user", "TRAME", "all", {"u2"}},
      {"user", "", "all", {"u1", "u2", "u3"}},
      {"user", "", "pat", {"u2", "u3"}},
      {"user", "", "full", {"u1"}},
      {"user", "fine", "full", {}},
      {"user", "zzz", "all", {}},
      // Factory presets are all pattern and image: scope "pat" leaves none.
      {"factory", "", "pat", {}},
      {"factory", to_upper(stipple_title), "all", {"stipple"}},
      {"elsewhere", "", "all", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(lib.shown(c.tab, c.search, c.scope)), c.ids) << c.tab << " / " << c.search << " / " << c.scope;
  }
  const std::vector<LibraryCard> factory = lib.shown("factory", "", "full");
  ASSERT_EQ(factory.size(), 20u);
  EXPECT_EQ(factory.front().id, "textile_worms");
  EXPECT_EQ(factory.back().id, "riso_kraft");
  EXPECT_EQ(factory[1].title, stipple_title);
  EXPECT_NE(stipple_title, "factoryNames.stipple");
  // A factory card's pattern is the preset's "pat" over the defaults.
  EXPECT_EQ(factory[1].pat.mode, lib.factory[1].pat.value("mode", std::string("rd")));
}

TEST(LibraryCards, RecentFollowTheListNotTheGrouping) {
  Library lib;
  // A user preset first, a factory one second, a deleted preset skipped.
  lib.recent = {"u2", "gone", "riso_2", "u1"};
  EXPECT_EQ(ids(lib.shown("recent", "", "all")), (std::vector<std::string>{"u2", "riso_2", "u1"}));
}

TEST(LibraryCards, TheCacheBuildsAgainOnlyWhenItsSourceChanges) {
  Library lib;
  LibraryCardCache cache;
  LibraryCardSource source{"user", "", "all", 0};
  auto titles = [&] {
    std::vector<std::string> list;
    for (const LibraryCard& card : cache.cards(source, lib.factory, lib.users, lib.recent, lib.texts))
      list.push_back(card.title);
    return list;
  };
  EXPECT_EQ(titles().size(), 3u);
  // An edit the revision does not announce is not seen: nothing is rebuilt.
  lib.users[1].name = "Renamed";
  EXPECT_EQ(titles()[1], "Trame Fine");
  source.presets_revision = 1;
  EXPECT_EQ(titles()[1], "Renamed");
  source.search = "renamed";
  EXPECT_EQ(titles(), std::vector<std::string>{"Renamed"});
  source.search.clear();
  lib.users.push_back(user("u4", "Fourth", "pat"));
  EXPECT_EQ(titles().size(), 4u);
  source.lib_tab = "recent";
  EXPECT_TRUE(titles().empty());
  lib.recent = {"u4"};
  EXPECT_EQ(titles(), std::vector<std::string>{"Fourth"});
}

TEST(LibraryCards, RecentOrderOfSixtyThousandCards) {
  // Every third card is listed, latest first, among keys of presets that are gone; one key is
  // listed twice and keeps its first place. The rest follow in their own order.
  constexpr int count = 60000;
  std::vector<LibraryCard> cards;
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) cards.push_back(LibraryCard{"c" + std::to_string(i), "", "full", {}, false});
  for (int i = count - 1; i >= 0; --i) {
    if (i % 3 == 0) keys.push_back("c" + std::to_string(i));
    if (i % 7 == 0) keys.push_back("gone" + std::to_string(i));
  }
  keys.push_back("c0");
  keys.insert(keys.begin(), "c3");
  std::vector<std::string> expected{"c3"};
  for (int i = count - 1; i >= 0; --i) {
    if (i % 3 == 0 && i != 3) expected.push_back("c" + std::to_string(i));
  }
  for (int i = 0; i < count; ++i) {
    if (i % 3 != 0) expected.push_back("c" + std::to_string(i));
  }
  sort_cards_by_key_order(cards, keys);
  EXPECT_EQ(ids(cards), expected);
}

TEST(LibraryDetails, FactoryUserAndUnknown) {
  Library lib;
  const PresetDetails riso = preset_details("riso_2", lib.users, lib.factory, lib.texts);
  EXPECT_FALSE(riso.is_user);
  EXPECT_EQ(riso.kind_label, lib.texts.get("libFactory"));
  EXPECT_EQ(riso.info, std::string(lib.texts.get("modeRD")) +
                           " \xC2\xB7 300 dpi \xC2\xB7 \xE2\x89\x88 15 lpi \xC2\xB7 Fluorescent Pink 45\xC2\xB0 \xC2\xB7 Blue 75\xC2\xB0");

  const PresetDetails mine = preset_details("u2", lib.users, lib.factory, lib.texts);
  EXPECT_TRUE(mine.is_user);
  EXPECT_EQ(mine.title, "Trame Fine");
  EXPECT_EQ(mine.info, std::string(lib.texts.get("modeRD")) + " \xC2\xB7 " + std::string(lib.texts.get("scopePat")));

  const PresetDetails unknown = preset_details("nowhere", lib.users, lib.factory, lib.texts);
  EXPECT_EQ(unknown.title, "factoryNames.nowhere");
  EXPECT_EQ(unknown.info, std::string(lib.texts.get("modeRD")) + " \xC2\xB7 72 dpi \xC2\xB7 \xE2\x89\x88 9 lpi");

  const struct {
    const char* mode;
    const char* key;
  } modes[] = {{"rd", "modeRD"}, {"bn", "modeBlue"}, {"ln", "modeLines"}, {"bc", "modeRocker"},
               {"cu", "modeCustom"}, {"", "modeRD"}, {"zz", "modeRD"}};
  for (const auto& m : modes) EXPECT_EQ(mode_text_key(m.mode), m.key) << m.mode;

  EXPECT_EQ(ink_summary(JsonValue::parse(R"({"name": "Blue", "angle": 22.5})")), "Blue 22.5\xC2\xB0");
  EXPECT_EQ(ink_summary(JsonValue::parse(R"({"name": "Blue", "angle": 45})")), "Blue 45\xC2\xB0");
  EXPECT_EQ(ink_summary(JsonValue::parse(R"({"name": 3, "angle": 45})")), std::nullopt);
  EXPECT_EQ(ink_summary(JsonValue::parse(R"({"name": "Blue"})")), std::nullopt);
  EXPECT_EQ(ink_summary(JsonValue::parse(R"("Blue")")), std::nullopt);
}

// The card grid and the library panel in a 296-point column, as inside the left panel's frame.
struct PanelRig {
  ImGuiHarness ui;
  Library lib;
  UiPalette palette = ui_palette(UiTheme::Dark);
  ThumbCache thumbs{ThumbCache::Renderer([](const PatParams&) { return std::optional<RgbaImage>(); })};
  std::vector<LibraryCard> cards;
  std::optional<std::string> selection;
  std::vector<Action> actions;
  std::string lib_scope = "all";
  std::string save_name;
  bool save_scope_all = true;
  std::optional<std::string> picked_in_frame;

  PanelRig() {
    ui.use_window({0, 0}, {296, 800});
    cards = lib.shown("user", "", "all");
  }
  void body() {
    picked_in_frame = preset_cards(palette, cards, lib.texts, thumbs, selection, actions);
    if (picked_in_frame) selection = picked_in_frame;
    library_panel(palette, lib.texts, {lib_scope, lib.users, save_name, save_scope_all, selection, lib.factory},
                  actions);
  }
  void click(ImVec2 at) {
    ui.click(at, [&] { body(); });
  }
  void step() {
    ui.frame_in_window([&] { body(); });
  }
};

// Cards are (296 - 6) / 2 = 145 wide and 104 high, 6 apart.
const ImVec2 kSecondCard{145.0f + 6.0f + 70.0f, 50.0f};

TEST(LibraryPanel, OneClickPicksADoubleClickApplies) {
  PanelRig rig;
  rig.click(kSecondCard);
  EXPECT_EQ(rig.selection, "u2");
  EXPECT_TRUE(rig.actions.empty());

  // The second click of a double click applies the card, pattern and image, and picks nothing
  // new in that frame.
  rig.ui.press();
  rig.step();
  EXPECT_FALSE(rig.picked_in_frame);
  rig.ui.release();
  rig.step();
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::ApplyUserPreset);
  EXPECT_EQ(rig.actions[0].param, 0);
  ASSERT_NE(rig.actions[0].text(), nullptr);
  EXPECT_EQ(*rig.actions[0].text(), "u2");
  EXPECT_EQ(rig.selection, "u2");
}

TEST(LibraryPanel, SaveRowNeedsANameAndFollowsTheScope) {
  // The save row alone: a 260-point name field, then the 30-point "+" button.
  ImGuiHarness ui;
  ui.use_window({0, 0}, {296, 100});
  const UiTexts texts = UiTexts::create(UiLang::En);
  const UiPalette palette = ui_palette(UiTheme::Dark);
  std::string lib_scope = "all";
  std::string name;
  bool scope_all = true;
  std::vector<Action> actions;
  const auto body = [&] { save_preset_row(palette, texts, lib_scope, name, scope_all, actions); };
  const ImVec2 plus(281.0f, 15.0f);

  name = "   ";
  ui.click(plus, body);
  EXPECT_TRUE(actions.empty());

  name = " Trame ";
  lib_scope = "pat";
  ui.click(plus, body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ActionKind::SaveUserPreset);
  EXPECT_FALSE(scope_all);

  lib_scope = "full";
  ui.click(plus, body);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_TRUE(scope_all);
  EXPECT_EQ(name, " Trame ");  // the row leaves the name as it is

  // Enter in the field asks too; with a blank name it does nothing.
  for (const char* typed : {"  ", "Grain"}) {
    actions.clear();
    name.clear();
    ui.click(ImVec2(100.0f, 14.0f), body);
    ui.type_text(typed);
    ui.step(body);
    ui.key_down(ImGuiKey_Enter);
    ui.step(body);
    ui.key_up(ImGuiKey_Enter);
    ui.step(body);
    EXPECT_EQ(name, typed);
    EXPECT_EQ(actions.size(), std::string(typed) == "Grain" ? 1u : 0u) << typed;
  }
}

TEST(LibraryColumn, ListsFactoryCardsUnlessOnMineAndAppliesWithOneClick) {
  ImGuiHarness ui;
  ui.use_window({0, 0}, {400, 800});
  Library lib;
  const UiPalette palette = ui_palette(UiTheme::Dark);
  ThumbCache thumbs{ThumbCache::Renderer([](const PatParams&) { return std::optional<RgbaImage>(); })};
  std::string lib_tab = "recent";
  bool dirty = false;
  std::string search;
  bool open = true;
  const std::optional<std::string> selected;
  std::vector<Action> actions;
  LibraryCardCache cards;
  ImRect drawn;
  const auto body = [&] {
    library_column(palette, lib_tab, dirty, lib.texts, lib.users, cards, 0, search, open, selected, thumbs, actions);
    drawn = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  ui.step(body);
  EXPECT_FLOAT_EQ(drawn.GetWidth(), 340.0f);
  // "recent" lists the factory presets; the second card (under the 45-point search frame and
  // rule, 36 points a card) is stipple.
  ui.click(ImVec2(170.0f, 45.0f + 36.0f + 18.0f), body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ActionKind::ApplyFactoryPreset);
  EXPECT_EQ(*actions[0].text(), "stipple");
  EXPECT_EQ(lib_tab, "recent");
  EXPECT_FALSE(dirty);

  // A search without a match leaves the area empty: the column is its two framed rows only.
  search = "zzz";
  ui.step(body);
  EXPECT_FLOAT_EQ(drawn.GetHeight(), 45.0f + 1.0f + 44.0f);

  // The Mine segment (the second of two 70-point segments after the 192-point field).
  search.clear();
  ui.click(ImVec2(8.0f + 192.0f + 6.0f + 1.0f + 70.0f + 35.0f, 21.0f), body);
  EXPECT_EQ(lib_tab, "user");
  EXPECT_TRUE(dirty);
  actions.clear();
  ui.click(ImVec2(170.0f, 45.0f + 36.0f * 2.0f + 18.0f), body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ActionKind::ApplyUserPreset);
  EXPECT_EQ(*actions[0].text(), "u3");

  // See all asks for the presets tab and closes the menu.
  actions.clear();
  ui.click(ImVec2(340.0f - 8.0f - 45.0f, drawn.Max.y - 8.0f - 14.0f), body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ActionKind::ShowPresets);
  EXPECT_FALSE(open);
}

}  // namespace
}  // namespace ondarine
