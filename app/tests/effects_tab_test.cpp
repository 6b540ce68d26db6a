// The effects tab's stack and add-effect menu: summaries, on/off, reordering with the stored
// order kept as read, and clicks on rows and arrows in the headless widget harness.
#include <gtest/gtest.h>

#include "imgui_harness.hpp"

#include "panels/fx_stack.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

using Names = std::vector<std::string>;

UiTexts english() { return UiTexts::create(UiLang::En); }
UiTexts french() { return UiTexts::create(UiLang::Fr); }

struct Row {
  std::string key;
  std::string title;
  std::string summary;
};

std::vector<Row> rows(const ImgParams& img, std::string_view target, FxHints hints, const UiTexts& texts) {
  std::vector<Row> out;
  for (const StackEntry& e : fx_stack_entries(img, target, hints, texts)) out.push_back({e.key, e.title, e.summary});
  return out;
}

// Five warp rows that can be reordered come first, then echoes, slit-scan, second pattern and
// press in a fixed place. Rows with numeric settings show their values even while switched off:
// cells reads "1 × 12 · REPEAT" with enabled false.
TEST(FxStack, DefaultRecordReadsTopToBottom) {
  const ImgParams img;
  const std::vector<StackEntry> entries = fx_stack_entries(img, "none", {}, english());
  // The escapes are UTF-8 bytes: C3 97 is ×, C2 B7 is ·, C2 B0 is °. A hex escape takes in every
  // hex digit after it, so a digit or a letter from A to F must not follow one directly; end the
  // literal and open a new one there.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Mirror, kaleidoscope", "OFF"},
      {"Polar", "OFF"},
      {"Cells", "1 \xC3\x97 12 \xC2\xB7 REPEAT"},
      {"Slices", "12 % \xC2\xB7 24 PX"},
      {"Flowing noise", "4 % \xC2\xB7 120 PX"},
      {"Echoes", "8 \xC3\x97 \xC2\xB7 0.90 \xC2\xB7 4\xC2\xB0"},
      {"Slit-scan", "24 I \xC2\xB7 V"},
      {"Second pattern", "OFF"},
      {"Press simulation", "0.0 PX \xC2\xB7 0 %"},
  };
  // This must stop the test on a mismatch, since the loop indexes expected with the position from
  // entries.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].title, expected[i].first) << i;
    EXPECT_EQ(entries[i].summary, expected[i].second) << i;
    // The press row shows off although pressOn is true: both amounts are 0.
    EXPECT_FALSE(entries[i].enabled) << i;
  }
}

TEST(FxStack, SummariesFollowTheSettings) {
  struct Case {
    std::string key;
    std::function<void(ImgParams&)> set;
    std::string english;
    std::string french;
  };
  // Settings a case leaves alone keep their defaults, which is where "0.00" for the twist and "24
  // I" for slit-scan come from. The cells case fixes the rounding: 2.6 and 3.2 both read 3, so
  // cutting off (2) or rounding up (4) would fail. The unknown zone mode "odd" falls back to the
  // text for no zones yet still lists its pattern.
  const std::vector<Case> cases = {
      {"mirror", [](ImgParams& i) { i.mirror_mode = "kaleido"; i.kaleido_n = 6; i.geom_angle = 30; },
       "KALEIDOSCOPE \xC2\xB7 6 \xC2\xB7 30\xC2\xB0", "KAL\xC3\x89IDOSCOPE \xC2\xB7 6 \xC2\xB7 30\xC2\xB0"},
      {"mirror", [](ImgParams& i) { i.mirror_mode = "xy"; }, "XY \xC2\xB7 0\xC2\xB0", "XY \xC2\xB7 0\xC2\xB0"},
      {"polar", [](ImgParams& i) { i.polar_mode = "wrap"; i.polar_twist = 0.5f; },
       "ENROUL\xC3\x89 \xC2\xB7 0.50", "ENROUL\xC3\x89 \xC2\xB7 0.50"},
      {"polar", [](ImgParams& i) { i.polar_mode = "spin"; }, "D\xC3\x89ROUL\xC3\x89 \xC2\xB7 0.00",
       "D\xC3\x89ROUL\xC3\x89 \xC2\xB7 0.00"},
      {"cells", [](ImgParams& i) { i.cell_cols = 2.6f; i.cell_rows = 3.2f; i.cell_content = "piece"; },
       "3 \xC3\x97 3 \xC2\xB7 MOSAIC", "3 \xC3\x97 3 \xC2\xB7 MOSA\xC3\x8FQUE"},
      {"slit", [](ImgParams& i) { i.slit_dir = "radial"; }, "24 I \xC2\xB7 RADIAL", "24 I \xC2\xB7 RADIAL"},
      // Without a second pattern the style stands alone, with no separator after it.
      {"zone", [](ImgParams& i) { i.zone_mode = "radial"; }, "Circle", "Cercle"},
      {"zone", [](ImgParams& i) { i.zone_mode = "odd"; i.zone_pat = PatParams{}; i.zone_pat->preset = "spots"; },
       "None: a single pattern \xC2\xB7 Spots (serpentines)", "Aucune : un seul motif \xC2\xB7 Taches (serpentins)"},
      {"zone", [](ImgParams& i) { i.zone_mode = "bands"; i.zone_pat = PatParams{}; i.zone_pat->preset = "chaos"; },
       "Bands \xC2\xB7 Worms (serpentines)", "Bandes \xC2\xB7 Vers (serpentins)"},
      {"zone", [](ImgParams& i) { i.zone_mode = "split"; i.zone_pat = PatParams{}; i.zone_pat->mode = "sp"; },
       "Split \xC2\xB7 Spiral", "Coupure \xC2\xB7 Spiral"},
      {"press", [](ImgParams& i) { i.misreg = 2.5f; i.grain = 30; }, "2.5 PX \xC2\xB7 30 %", "2.5 PX \xC2\xB7 30 %"},
  };
  for (const Case& c : cases) {
    // A new record for each case, so that one case's settings can't leak into the next summary.
    ImgParams img;
    c.set(img);
    EXPECT_EQ(fx_summary(img, c.key, "none", {}, english()), c.english) << c.english;
    EXPECT_EQ(fx_summary(img, c.key, "none", {}, french()), c.french) << c.french;
  }
}

TEST(FxStack, AnimationTargetsMarkTheirRows) {
  const BatchParams defaults;
  struct Case {
    std::string target;
    float stagger;
    bool slices;
    bool zones;
  };
  // A target can mark more than its own row: "wave" marks slices and zones, while "flow" marks
  // slices here because its stagger is 0.3. The last case, with no target and no stagger, marks
  // neither.
  for (const Case& c : {Case{"wave", 0, true, true}, Case{"slices", 0, true, false},
                        Case{"stagger", 0, true, false}, Case{"zone", 0, false, true},
                        Case{"flow", 0.3f, true, false}, Case{"none", 0, false, false}}) {
    BatchParams batch = defaults;
    batch.anim_target = c.target;
    batch.anim_stagger = c.stagger;
    const FxHints hints = fx_hints(batch);
    EXPECT_EQ(hints.slices_animated, c.slices) << c.target;
    EXPECT_EQ(hints.zones_animated, c.zones) << c.target;
  }
  ImgParams img;
  // The zones get a mode but no pattern of their own, so their summary below is the style followed
  // straight by the diamond.
  img.zone_mode = "wave";
  img.mirror_mode = "x";
  const UiTexts texts = english();
  const FxHints wave{true, true};
  // E2 97 86 is the diamond ◆. The slices row adds the word ANIMATED to it, while the zone and
  // flow rows show the diamond alone.
  EXPECT_EQ(fx_summary(img, "slices", "wave", wave, texts), "12 % \xC2\xB7 24 PX \xC2\xB7 \xE2\x97\x86 ANIMATED");
  EXPECT_EQ(fx_summary(img, "zone", "wave", wave, texts), "Wave \xC2\xB7 \xE2\x97\x86");
  // The hints are empty here, so the mark on flow comes from the target name itself.
  EXPECT_EQ(fx_summary(img, "flow", "flow", {}, texts), "4 % \xC2\xB7 120 PX \xC2\xB7 \xE2\x97\x86");
  // Enabled and animated are tested as a pair: a row may be animated while off, or on while still,
  // as long as mirror alone is both. Mirror counts as on because its mode was set to "x" above.
  for (const StackEntry& e : fx_stack_entries(img, "rotate", {}, texts)) {
    EXPECT_EQ(e.enabled && e.animated, e.key == "mirror") << e.key;
  }
}

// ---- Order ----

TEST(FxStack, ReorderingTable) {
  // A move works on a tidied copy of the stored list: each warp name once at its first place,
  // unknown names dropped, missing ones added in default order. {"flow", "mirror"} becomes flow,
  // mirror, polar, cells, slices, and moving polar up then gives flow, polar, mirror, cells,
  // slices. Names outside the five, such as "echo", can't move.
  struct Case {
    Names stored;
    std::string key;
    int step;
    std::optional<Names> after;  // none: nothing moves and the stored list stays as it was
  };
  const Names defaults{"mirror", "polar", "cells", "slices", "flow"};
  const std::vector<Case> cases = {
      {defaults, "mirror", -1, std::nullopt},
      {defaults, "flow", +1, std::nullopt},
      {defaults, "mirror", +1, Names{"polar", "mirror", "cells", "slices", "flow"}},
      {defaults, "flow", -1, Names{"mirror", "polar", "cells", "flow", "slices"}},
      {{"flow", "mirror"}, "polar", -1, Names{"flow", "polar", "mirror", "cells", "slices"}},
      {{"flow", "mirror"}, "flow", -1, std::nullopt},
      // Repeats: each name once at its first place, so the moved list holds five names.
      {{"cells", "flow", "cells", "cells", "zz", "flow"}, "flow", -1,
       Names{"flow", "cells", "mirror", "polar", "slices"}},
      {{"slices", "slices", "slices"}, "slices", +1, Names{"mirror", "slices", "polar", "cells", "flow"}},
      {{"slices", "slices", "slices"}, "echo", -1, std::nullopt},
  };
  for (const Case& c : cases) {
    ImgParams img;
    img.warp_order = c.stored;
    const bool moved = move_warp_effect(img, c.key, c.step);
    EXPECT_EQ(moved, c.after.has_value()) << c.key << c.step;
    // A refused move must not write back the tidied list either: {"flow", "mirror"} with flow
    // moved up stays at two names.
    EXPECT_EQ(img.warp_order, c.after.value_or(c.stored)) << c.key << c.step;
  }
}

TEST(FxStack, StoredOrderWithRepeatsShowsFiveMovingRowsAndStaysAsRead) {
  ImgParams img;
  // The first places give flow, cells, mirror. The missing polar and slices follow in default
  // order, and "zone" is ignored here because it is no warp effect; its row keeps its fixed place
  // after slit.
  img.warp_order = {"flow", "flow", "cells", "flow", "mirror", "cells", "zone"};
  const Names stored = img.warp_order;
  const std::vector<StackEntry> entries = fx_stack_entries(img, "none", {}, english());
  Names keys;
  for (const StackEntry& e : entries) keys.push_back(e.key);
  EXPECT_EQ(keys, (Names{"flow", "cells", "mirror", "polar", "slices", "echo", "slit", "zone", "press"}));
  // Listing the rows leaves the record alone. The tidied order is stored when a move succeeds.
  EXPECT_EQ(img.warp_order, stored);
}

// ---- On/off and the add menu ----

TEST(FxStack, ToggleTable) {
  // Each of these effects is off in a default record, so the first toggle turns it on and the
  // second turns it off again. The predicates also fix which mode a mode-based effect starts with:
  // "kaleido", "wrap" and "wave". Press is tested apart, because its first toggle also sets
  // amounts.
  struct Case {
    std::string key;
    FxChange change;
    std::function<bool(const ImgParams&)> on;
  };
  const std::vector<Case> cases = {
      {"mirror", FxChange::Image, [](const ImgParams& i) { return i.mirror_mode == "kaleido"; }},
      {"polar", FxChange::Image, [](const ImgParams& i) { return i.polar_mode == "wrap"; }},
      {"cells", FxChange::Image, [](const ImgParams& i) { return i.cells; }},
      {"slices", FxChange::Image, [](const ImgParams& i) { return i.slices; }},
      {"flow", FxChange::Image, [](const ImgParams& i) { return i.flow_on; }},
      {"echo", FxChange::Image, [](const ImgParams& i) { return i.echo_on; }},
      {"slit", FxChange::History, [](const ImgParams& i) { return i.slit_on; }},
      {"zone", FxChange::Image, [](const ImgParams& i) { return i.zone_mode == "wave"; }},
  };
  for (const Case& c : cases) {
    ImgParams img;
    EXPECT_EQ(toggle_effect(img, c.key), c.change) << c.key;
    EXPECT_TRUE(c.on(img)) << c.key;
    // Switching off must report the same kind of change as switching on, or the caller would treat
    // the two directions differently.
    EXPECT_EQ(toggle_effect(img, c.key), c.change) << c.key;
    EXPECT_FALSE(c.on(img)) << c.key;
  }
}

TEST(FxStack, ZonesSwitchedOnGetLinesWithSeedOneAndKeepThemWhenOff) {
  ImgParams img;
  toggle_effect(img, "zone");
  // The pattern is optional and is read on the next lines, so the test has to stop here if it was
  // not created.
  ASSERT_TRUE(img.zone_pat);
  EXPECT_EQ(img.zone_pat->seed, 1);
  EXPECT_EQ(img.zone_pat->quick_preset, "am_line");
  EXPECT_EQ(fx_summary(img, "zone", "none", {}, english()), "Wave \xC2\xB7 Lines (classic)");
  // Switching off resets the mode alone. The pattern stays in the record, so its settings are not
  // lost.
  toggle_effect(img, "zone");
  EXPECT_EQ(img.zone_mode, "off");
  EXPECT_TRUE(img.zone_pat);
}

TEST(FxStack, PressBoxStartsWithUsableAmountsThenFlips) {
  ImgParams img;
  // In a default record press_on is already true but both amounts are 0, which reads as off. The
  // first toggle therefore raises the amounts to 2 and 30 and leaves the flag true; flipping the
  // flag would have switched the row off.
  EXPECT_EQ(toggle_effect(img, "press"), FxChange::History);
  EXPECT_EQ(img.misreg, 2.0f);
  EXPECT_EQ(img.grain, 30.0f);
  EXPECT_TRUE(img.press_on);
  // With amounts above 0 a toggle flips press_on and keeps the amounts for the next time.
  toggle_effect(img, "press");
  EXPECT_FALSE(img.press_on);
  EXPECT_EQ(img.misreg, 2.0f);
  // Any unknown key counts as the press row.
  toggle_effect(img, "other");
  EXPECT_TRUE(img.press_on);
}

TEST(FxStack, AddMenuTable) {
  // A menu code need not be a row key: "zone:bands" opens zone, and "misreg" and "grain" both open
  // press. The open column is the row that must be unfolded after the choice.
  struct Case {
    std::string code;
    std::string open;
    FxChange change;
  };
  const std::vector<Case> cases = {
      {"cells", "cells", FxChange::Image},   {"slices", "slices", FxChange::Image},
      {"mirror", "mirror", FxChange::Image}, {"polar", "polar", FxChange::Image},
      {"flow", "flow", FxChange::Image},     {"zone:bands", "zone", FxChange::Image},
      {"echo", "echo", FxChange::Image},     {"slit", "slit", FxChange::History},
      {"misreg", "press", FxChange::History}, {"grain", "press", FxChange::History},
  };
  for (const Case& c : cases) {
    ImgParams img;
    // Press starts switched off, so adding either of its two effects has to set the flag as well
    // as an amount before the row counts as enabled.
    img.press_on = false;
    std::string open = "slices";
    EXPECT_EQ(add_effect(img, c.code, open), c.change) << c.code;
    EXPECT_EQ(open, c.open) << c.code;
    const std::vector<StackEntry> entries = fx_stack_entries(img, "none", {}, english());
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const StackEntry& e) { return e.key == c.open; });
    // The iterator is dereferenced next, which is not allowed at the end of the list.
    ASSERT_NE(entry, entries.end());
    EXPECT_TRUE(entry->enabled) << c.code;
  }
  ImgParams img;
  // Adding an effect that already has settings must not reset them: the mirror stays "x" instead
  // of turning to "kaleido", and misreg stays 5 instead of a starting amount. Adding misreg also
  // leaves grain at 0, unlike the press box, which sets both.
  img.mirror_mode = "x";
  img.misreg = 5.0f;
  std::string open;
  add_effect(img, "mirror", open);
  add_effect(img, "misreg", open);
  EXPECT_EQ(img.mirror_mode, "x");
  EXPECT_EQ(img.misreg, 5.0f);
  EXPECT_EQ(img.grain, 0.0f);
}

TEST(FxStack, FlagsMarkTheDocument) {
  const MonotonicTime now = MonotonicClock::now();
  struct Case {
    FxFlags flags;
    bool render;
    bool history;
  };
  // The first flag is the image change, the second the history change. An image change asks for a
  // render and a history entry even when the history flag is false; a history change alone asks
  // for no render.
  for (const Case& c : {Case{{true, false}, true, true}, Case{{true, true}, true, true},
                        Case{{false, true}, false, true}, Case{{false, false}, false, false}}) {
    Doc doc(State{}, "demo.png", now);
    // Both marks are cleared first, so one that is true afterwards was set by apply_fx_flags.
    doc.image_dirty = false;
    doc.history_pending = false;
    apply_fx_flags(doc, c.flags, now);
    EXPECT_EQ(doc.image_dirty, c.render);
    EXPECT_EQ(doc.history_pending, c.history);
  }
}

// ---- Clicks in the harness ----

class FxStackPanel : public ::testing::Test {
 protected:
  // The arrows are placed from the right edge: "up" is clicked at 300 - 41 = 259 and "down" at 300
  // - 17 = 283.
  static constexpr float kWidth = 300.0f;
  testing::ImGuiHarness ui;
  UiPalette palette = ui_palette(UiTheme::Dark);
  UiTexts texts = english();
  ImgParams img;
  // Starts on a real row, so a test can tell whether a click opened another one.
  std::string open = "slices";
  // The fixture does not clear this between clicks, so the tests check that nothing changed before
  // they make the click that changes something.
  FxFlags flags;

  void SetUp() override { ui.use_window({0, 0}, {kWidth, 860}); }

  std::function<void()> body() {
    // The function works on the fixture's own members, so what one frame changes is what the next
    // one draws. It holds a plain this pointer and must not outlive the fixture.
    return [this] {
      // The vertical spacing of 4 is the gap that row_top counts on. If it changes, the click
      // positions of the lower rows drift. The pop below has to match this push in every frame.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
      fx_stack_panel(palette, texts, img, "none", {}, open, flags);
      ImGui::PopStyleVar();
    };
  }
  // Warp row i sits at 44 * i (40 high, 4 apart).
  static float row_top(int i) { return 44.0f * static_cast<float>(i); }
  void click(ImVec2 pos) { ui.click(pos, body()); }
};

TEST_F(FxStackPanel, ArrowsMoveWithoutOpeningAndStopAtTheEnds) {
  click({kWidth - 41.0f, row_top(0) + 20.0f});  // "up" on the first row
  EXPECT_EQ(img.warp_order, (Names{"mirror", "polar", "cells", "slices", "flow"}));
  EXPECT_FALSE(flags.image_changed);
  click({kWidth - 17.0f, row_top(4) + 20.0f});  // "down" on the last
  EXPECT_FALSE(flags.image_changed);

  click({kWidth - 17.0f, row_top(1) + 20.0f});  // "down" on polar
  EXPECT_EQ(img.warp_order, (Names{"mirror", "cells", "polar", "slices", "flow"}));
  EXPECT_TRUE(flags.image_changed);
  EXPECT_FALSE(flags.history_changed);
  // An arrow lies inside its row, yet its click must not count as a click on the row too.
  EXPECT_EQ(open, "slices");
}

TEST_F(FxStackPanel, RepeatedStoredOrderReordersToFiveNames) {
  img.warp_order = {"cells", "cells", "flow", "cells"};
  // One frame without a click: drawing alone must leave the repeats in the stored list.
  ui.step(body());
  EXPECT_EQ(img.warp_order, (Names{"cells", "cells", "flow", "cells"}));
  click({kWidth - 41.0f, row_top(1) + 20.0f});  // "up" on flow, the second row
  EXPECT_EQ(img.warp_order, (Names{"flow", "cells", "mirror", "polar", "slices"}));
}

TEST_F(FxStackPanel, TitleOpensAndBoxToggles) {
  // At y = 2 * 44 + 13 = 101, within the third row. A title click unfolds the row without
  // switching the effect or raising a flag.
  click({120.0f, row_top(2) + 13.0f});  // the title of cells
  EXPECT_EQ(open, "cells");
  EXPECT_FALSE(img.cells);
  EXPECT_FALSE(flags.image_changed);

  // The box does both: it switches the effect and opens its row.
  click({17.0f, row_top(4) + 20.0f});  // the box of flow
  EXPECT_EQ(open, "flow");
  EXPECT_TRUE(img.flow_on);
  EXPECT_TRUE(flags.image_changed);
}

TEST_F(FxStackPanel, SlitBoxOnlyRecordsHistory) {
  // Below the fixed-after label: find the slit row by opening rows (which raises no flag).
  float slit_y = -1.0f;
  // Starts below the five warp rows, at 5 * 44 = 220, and goes down 4 pixels at a time until a
  // click opens slit. The y that worked is then used again for the box in the same row.
  for (float y = row_top(5); y < 500.0f && slit_y < 0.0f; y += 4.0f) {
    click({120.0f, y});
    if (open == "slit") slit_y = y;
  }
  // The value is still -1 if no click opened the row, and the box click would then miss.
  ASSERT_GT(slit_y, 0.0f);
  EXPECT_FALSE(flags.image_changed || flags.history_changed);
  click({17.0f, slit_y});
  EXPECT_TRUE(img.slit_on);
  EXPECT_TRUE(flags.history_changed);
  EXPECT_FALSE(flags.image_changed);
}

}  // namespace
}  // namespace ondarine
